// The hand-written matchers against the patterns they stand for, compiled with PCRE2.
//
// The patterns are compiled with PCRE2_UTF | PCRE2_UCP and PCRE2_DOLLAR_ENDONLY: `$` means the
// end of the word (not "before a final newline"), which is what an anchored word pattern means.
// The installed PCRE2 (10.42) gives `\w` under UCP the classes L and N plus `_`, while our word
// characters are letters, marks, decimal digits and connector punctuation. So the identifier
// pattern is checked twice: verbatim on words outside the classes where the two differ, and with
// `\w` spelled out as [\p{L}\p{M}\p{Nd}\p{Pc}] over every code point.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lex/classify.hpp"
#include "lex/number.hpp"
#include "support/utf8.hpp"

namespace morvane {
namespace {

constexpr const char* kIdentifierPattern = R"(^[a-zA-Z_.][\w.]*[:]?$)";
constexpr const char* kIdentifierPatternSpelledOut = R"(^[a-zA-Z_.][\p{L}\p{M}\p{Nd}\p{Pc}.]*[:]?$)";
constexpr const char* kHexPattern =
    R"(^(?P<h1>[0-9](?:[0-9a-fA-F_]*[0-9a-fA-F])?)[hH]$|^0x(?P<h2>[0-9a-fA-F](?:[0-9a-fA-F_]*[0-9a-fA-F])?)$|^\$(?P<h3>[0-9a-fA-F](?:[0-9a-fA-F_]*[0-9a-fA-F])?)$)";
constexpr const char* kBinaryPattern = R"(^(?P<b1>[01](?:[01_]*[01])?)[bB]$|^(?:0b|%)(?P<b2>[01](?:[01_]*[01])?)$)";
constexpr const char* kDecimalPattern = R"(^(?P<d1>[0-9](?:[0-9_]*[0-9])?)$)";

class Pattern {
 public:
  explicit Pattern(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    if (code_ == nullptr) throw std::runtime_error("pattern does not compile");
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Pattern() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The text of the first named group that took part, or "" for a pattern without groups;
  // none when the pattern does not match.
  std::optional<std::string> match(std::string_view s) {
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, data_, nullptr);
    if (rc < 0) return std::nullopt;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    for (int g = 1; g < rc; ++g)
      if (ov[2 * g] != PCRE2_UNSET) return std::string(s.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    return std::string();
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

std::optional<std::string> as_string(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

// Every word of up to `max_len` characters over the alphabet, plus the extra words.
std::vector<std::string> words_over(std::string_view alphabet, int max_len) {
  std::vector<std::string> words = {""};
  std::vector<std::string> frontier = {""};
  for (int len = 1; len <= max_len; ++len) {
    std::vector<std::string> next;
    for (const std::string& w : frontier)
      for (char c : alphabet) next.push_back(w + c);
    words.insert(words.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  return words;
}

TEST(PatternOracle, NumberMatchersAgreeWithThePatterns) {
  Pattern hex(kHexPattern), bin(kBinaryPattern), dec(kDecimalPattern);
  std::vector<std::string> words = words_over("019afAFgbBhHx_$%", 5);
  for (std::string extra : {"0b1h", "0bh", "0b", "$7FFFFFFFFFFFFFFF", "12\n", "0x1f\n", "1_000_000",
                            "-5", " 1", "0o7", "1.5", "\xD9\xA3", "0x\xD9\xA3"})
    words.push_back(extra);
  for (const std::string& w : words) {
    ASSERT_EQ(as_string(match_hex_number(w)), hex.match(w)) << "hex '" << w << "'";
    ASSERT_EQ(as_string(match_binary_number(w)), bin.match(w)) << "binary '" << w << "'";
    ASSERT_EQ(as_string(match_decimal_number(w)), dec.match(w)) << "decimal '" << w << "'";
  }
}

TEST(PatternOracle, IdentifierMatcherAgreesWithThePatternOnAsciiAndCommonWords) {
  Pattern id(kIdentifierPattern);
  std::vector<std::string> words = words_over("aZ_.0:@-$ ", 4);
  for (std::string extra :
       {"b\xC3\xA4r", "\xC3\xA4x", "x\xCE\xB1\xCE\xB2", "x\xD9\xA3", "x\xE4\xB8\xAD\xE6\x96\x87",
        "x\xE2\x82\xAC", "x\xF0\x9F\x98\x80", "abc\n", "a:\n", "_\xC3\x9F:", "x\xC2\xA0"})
    words.push_back(extra);
  for (const std::string& w : words)
    ASSERT_EQ(is_identifier(w), id.match(w).has_value()) << "'" << w << "'";
}

TEST(PatternOracle, IdentifierWordCharactersOverEveryCodePoint) {
  Pattern spelled(kIdentifierPatternSpelledOut);
  Pattern unassigned(R"(^\p{Cn}$)");
  int differences = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string ch = utf8_encode(c);
    // Characters that this PCRE2's Unicode tables do not know yet can differ from ICU's.
    if (unassigned.match(ch)) continue;
    const std::string word = "x" + ch;
    if (is_identifier(word) != spelled.match(word).has_value()) {
      ++differences;
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
      if (differences > 10) return;
    }
  }
}

}  // namespace
}  // namespace morvane
