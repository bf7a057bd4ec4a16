// The reader's word memo gives exactly what classification gives, however words share slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lex/classify.hpp"
#include "lex/word_memo.hpp"
#include "lex_test_util.hpp"

namespace morvane {
namespace {

using test::describe;

TEST(WordMemo, GivesWhatClassificationGives) {
  // Keywords in both cases, numbers, names (never kept), quoted words, words at the 8-byte limit
  // and past it, bytes that pack alike but differ in length, and a non-ASCII word.
  std::vector<std::string> words = {
      "ld",   "LD",     "a",       "A",         "c",        "hl",       "af'",       "ixh",
      "nz",   "equ",    "!test",   "test",      "!",        "!foo",     "on",        "No",
      "0",    "255",    "$ff",     "0FFh",      "%1_0",     "'a'",      "\"x\"",     "''",
      "l1_4711", "loop", "@glob",  "?",         "ldirscal", "ldirscale", "12345678", "123456789",
      std::string("\0a", 2), std::string("a\0", 2), "\xE2\x84\xAA" "eep", "1abc", "label:",
  };
  // Many distinct short words, so that slots are taken over again and again.
  for (int i = 0; i < 3000; ++i) words.push_back(std::to_string(i * 7919 % 100003));
  WordMemo memo;
  Token token = Token::identifier("left over");  // the buffers of a reused token
  for (int round = 0; round < 3; ++round) {
    for (const std::string& w : words) {
      // Twice in a row, so that the second time is taken from the memo when it kept the word.
      for (int again = 0; again < 2; ++again) {
        memo.classify_into(w, token);
        ASSERT_EQ(describe(token), describe(classify_word(w))) << "'" << w << "' round " << round;
        ASSERT_EQ(token, classify_word(w)) << "'" << w << "' round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace morvane
