// Name tables and the small lookups over them.
#include <gtest/gtest.h>

#include <set>

#include "lex/names.hpp"

namespace morvane {
namespace {

TEST(Names, DirectiveSpellingsAreUniqueAndCoverEveryKind) {
  std::set<std::string_view> spellings;
  std::set<DirectiveKind> kinds;
  // A repeated spelling makes insert return false in `second`, so the failure names that spelling.
  // Kinds may repeat, since several spellings can share one.
  for (const DirectiveSpelling& s : kDirectiveSpellings) {
    EXPECT_TRUE(spellings.insert(s.spelling).second) << s.spelling;
    kinds.insert(s.kind);
  }
  // The set holds just the kinds the table reaches, so a kind left without a spelling would give a
  // smaller number here than kDirectiveKindCount.
  EXPECT_EQ(kinds.size(), 62u);
  EXPECT_EQ(kDirectiveKindCount, 62u);
}

TEST(Names, DirectiveKindsByNumberAndSpelling) {
  struct Case {
    std::string_view spelling;
    int id;
    std::string_view display;
  } cases[] = {
      {"org", 0, "ORG"},          {"binary", 3, "INCBIN"},        {"#pragma", 5, "!opt"},
      {"byte", 6, "DB"},          {"word", 7, "DW"},              {"block", 8, "DS"},
      {"hex", 11, "DH"},          {"#define", 12, "DEFINE"},      {"endm", 14, "END"},
      {"#endif", 20, "ENDIF"},    {"slot", 29, "page"},           {"device", 32, "!device"},
      {"format", 34, "!format"},  {"test", 41, "!test"},          {"static_assert", 44, "!static_assert"},
      {"init_cycle_limit", 50, "init_cycle_limit"},               {"vesk", 52, "!vesk"},
      {"endr", 57, "ENDR"},       {"endvirtual", 60, "!endvirtual"}, {"region", 61, "REGION"},
  };
  for (const Case& c : cases) {
    auto kind = directive_kind_from_spelling(c.spelling);
    // Stops the test when the lookup finds nothing, because the lines below dereference the
    // result.
    ASSERT_TRUE(kind) << c.spelling;
    // Pins the numeric value of the enumerator, so inserting or reordering kinds shifts the ids
    // after that point and fails here.
    EXPECT_EQ(static_cast<int>(*kind), c.id) << c.spelling;
    EXPECT_EQ(directive_kind_to_string(*kind), c.display);
  }
  EXPECT_FALSE(directive_kind_from_spelling("define"));  // only #define
  EXPECT_FALSE(directive_kind_from_spelling("ORG"));     // callers lower-case first
}

TEST(Names, MnemonicLookup) {
  EXPECT_EQ(kMnemonicCount, 91u);
  EXPECT_EQ(mnemonic_id("NOP"), 0);
  EXPECT_EQ(mnemonic_id("LdirScale"), 71);
  EXPECT_EQ(mnemonic_id("xor"), 67);
  EXPECT_EQ(mnemonic_id("ldix"), 68);
  EXPECT_EQ(mnemonic_id("brlc"), 88);
  EXPECT_EQ(mnemonic_id("break"), 89);
  EXPECT_EQ(mnemonic_id("exit"), 90);
  EXPECT_EQ(mnemonic_id("sll"), 63);
  // The whole word must match: a prefix such as "l" or a trailing space as in "ldi " gives
  // kNoMnemonic.
  for (std::string_view no : {"ld.a", "", "sli", "sl1", "ldi ", "l"}) EXPECT_EQ(mnemonic_id(no), kNoMnemonic) << no;
  EXPECT_EQ(mnemonic_to_string(45), "ret");
  // Ids run from 0 to 90, so 91 is the first one past the end and yields an empty string.
  EXPECT_EQ(mnemonic_to_string(91), "");
}

TEST(Names, SuffixNames) {
  EXPECT_EQ(suffix_kind_from_name("_window"), PseudoSuffix::Window);
  EXPECT_EQ(suffix_kind_from_name("_size"), PseudoSuffix::Size);
  EXPECT_FALSE(suffix_kind_from_name("_PAGE"));  // exact comparison
  EXPECT_FALSE(suffix_kind_from_name("page"));
  EXPECT_EQ(suffix_kind_name(3), "_window");
  // A number outside the known suffixes falls back to "_page".
  EXPECT_EQ(suffix_kind_name(200), "_page");
}

TEST(Names, NexBankOrder) {
  std::vector<uint8_t> banks = {0, 1, 2, 5, 7, 9};
  std::sort(banks.begin(), banks.end(),
            [](uint8_t a, uint8_t b) { return nex_bank_order(a) < nex_bank_order(b); });
  // The sort keys are 5→0, 2→1, 0→2, 1→3, 7→7 and 9→9.
  EXPECT_EQ(banks, (std::vector<uint8_t>{5, 2, 0, 1, 7, 9}));
  // Indexed by bank: keys[5] is 0, so bank 5 comes first. The eight keys are a permutation of 0 to
  // 7, so no two banks tie.
  const uint8_t keys[8] = {2, 3, 1, 4, 5, 0, 6, 7};
  for (uint8_t b = 0; b < 8; ++b) EXPECT_EQ(nex_bank_order(b), keys[b]);
  // From 8 up a bank is its own key, which keeps it behind the reordered first eight.
  EXPECT_EQ(nex_bank_order(8), 8);
  EXPECT_EQ(nex_bank_order(255), 255);
}

TEST(Names, ByteOrBytes) {
  EXPECT_EQ(byte_or_bytes(1), "1 byte");
  // Zero takes the plural.
  EXPECT_EQ(byte_or_bytes(0), "0 bytes");
  EXPECT_EQ(byte_or_bytes(2), "2 bytes");
}

}  // namespace
}  // namespace morvane
