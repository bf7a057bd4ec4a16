// Word classification in its order of precedence, and its predicates.
#include <gtest/gtest.h>

#include "lex/classify.hpp"
#include "lex/number.hpp"
#include "lex/zx_char.hpp"
#include "lex_test_util.hpp"

namespace morvane {
namespace {

using test::describe;

TEST(ClassifyWord, OrderOfPrecedence) {
  struct Case {
    std::string_view word;
    std::string_view expected;
  } cases[] = {
      // 1-2: character literals and strings.
      {"'A'", "Number:65"},
      {"'''", "Number:39"},
      {"'\xC2\xA3'", "Number:96"},          // pound sign
      {"'\xE2\x96\x88'", "Number:143"},     // full block U+2588
      {"'\xE2\x96\x81'", "Number:129"},     // U+2581 has no code: low byte of the code point
      {"'\xE2\x82\xAC'", "Number:172"},     // euro sign U+20AC keeps its low byte
      {"'a'", "Number:97"},
      {"'AB'", "Str:\"AB\""},
      {"''", "Str:\"\""},
      {"\"\"", "Str:\"\""},
      {"\"x;y\"", "Str:\"x;y\""},
      {"\"", "Invalid:Invalid"},
      {"'", "Invalid:Invalid"},
      {"'ab", "Invalid:Invalid"},
      // 3: mnemonics, but not with `!`.
      {"test", "Mnemonic:test"},
      {"TEST", "Mnemonic:test"},
      {"LdirScale", "Mnemonic:ldirscale"},
      {"and", "Mnemonic:and"},
      // 4: directives, with or without one `!`, in any case.
      {"!test", "Directive:!test"},
      {"org", "Directive:ORG"},
      {"!Org", "Directive:ORG"},
      {"#define", "Directive:DEFINE"},
      {"!#define", "Directive:DEFINE"},
      {"device", "Directive:!device"},
      {"TARGET", "Directive:!target"},
      {"format", "Directive:!format"},
      {"hex", "Directive:DH"},
      {"byte", "Directive:DB"},
      {"Slot", "Directive:page"},
      {"vesk", "Directive:!vesk"},
      // 5-6: `!` and other `!` words.
      {"!", "Operator:!"},
      {"!foo", "BangWord:!foo"},
      {"!!org", "BangWord:!!org"},
      {"!=", "BangWord:!="},
      {"!5", "BangWord:!5"},
      // 7: numbers before registers and names.
      {"$12", "Number:18"},
      {"0bh", "Number:11"},
      {"10b", "Number:2"},
      // 8-10: registers.
      {"AF'", "RegPair:af'"},
      {"af", "RegPair:af"},
      {"SP", "RegPair:sp"},
      {"c", "Reg8:c"},
      {"C", "Reg8:c"},
      {"A", "Reg8:a"},
      {"i", "SpecialReg:I"},
      {"R", "SpecialReg:R"},
      // 11-12: punctuation and operators.
      {",", "Punct:,"},
      {"{", "Punct:{"},
      {"(", "Operator:("},
      {"EQU", "Operator:="},
      {"==", "Operator:="},
      {"asmpc", "Operator:$"},
      {"$", "Operator:$"},
      {"<=", "Operator:<="},
      {"&&", "Operator:&&"},
      // 13-14: index halves and conditions.
      {"IXH", "IxHalf:ixh"},
      {"iyl", "IyHalf:iyl"},
      {"nz", "Condition:nz"},
      {"PE", "Condition:pe"},
      {"m", "Condition:m"},
      // 15-16: option names and booleans.
      {"z80n", "OptionName:z80n"},
      {"Case_Insensitive", "OptionName:case-insensitive"},
      {"Yes", "Bool:true"},
      {"ON", "Bool:true"},
      {"no", "Bool:false"},
      {"false", "Bool:false"},
      // 17-20: global references, `?`, identifiers, the rest.
      {"@main.loop", "GlobalRef:@main.loop"},
      {"@Loop:", "GlobalRef:@Loop:"},
      {"@", "Invalid:Invalid"},
      {"@1x", "Invalid:Invalid"},
      {"?", "Question:?"},
      {".local", "Identifier:.local"},
      {"_tmp", "Identifier:_tmp"},
      {"label:", "Identifier:label:"},
      {"FFh", "Identifier:FFh"},
      {"ld.a", "Identifier:ld.a"},
      {"ca", "Identifier:ca"},
      {"b\xC3\xA4r", "Identifier:b\xC3\xA4r"},  // bär
      {"label::", "Invalid:Invalid"},
      {"1abc", "Invalid:Invalid"},
      {"a%b", "Invalid:Invalid"},
      {"%", "Invalid:Invalid"},
      {"\xC3\xA4x", "Invalid:Invalid"},  // a name must begin with an ASCII letter, `_` or `.`
      {":", "Invalid:Invalid"},
      // Words are matched after Unicode lower-casing: the Kelvin sign lower-cases to k.
      {"\xE2\x84\xAA" "eep", "Directive:KEEP"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(classify_word(c.word)), c.expected) << c.word;
}

TEST(ClassifyWord, ReservedWordsNeverBecomeNames) {
  for (std::string_view w : {"b", "c", "d", "e", "h", "l", "a", "i", "r", "z", "p", "m", "nz", "nc",
                             "po", "pe", "on", "off", "yes", "no", "true", "false", "verbose",
                             "cspect", "maxcodesize"}) {
    std::string upper(w);
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    EXPECT_NE(classify_word(w).kind, TokenKind::Identifier) << w;
    EXPECT_NE(classify_word(upper).kind, TokenKind::Identifier) << upper;
  }
}

// The classifier takes fixed words (registers, conditions, operators, options, booleans) before
// trying a number, which is only right while none of them reads as a number.
TEST(ClassifyWord, NoFixedWordReadsAsANumber) {
  std::vector<std::string_view> fixed = {"i", "r", "==", "equ", "asmpc", "ixh", "ixl", "iyh", "iyl",
                                         "on", "true", "yes", "off", "false", "no"};
  for (auto n : kRegPairNames) fixed.push_back(n);
  for (auto n : kReg8Names) fixed.push_back(n);
  for (auto n : kConditionNames) fixed.push_back(n);
  for (auto n : kPunctNames) fixed.push_back(n);
  for (auto n : kOperatorNames) fixed.push_back(n);
  for (auto n : kOptionSpellings) fixed.push_back(n);
  for (std::string_view w : fixed) {
    std::string upper(w);
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    EXPECT_FALSE(parse_number(w)) << w;
    EXPECT_FALSE(parse_number(upper)) << upper;
  }
}

TEST(OptionNameIndex, CodesAndCase) {
  EXPECT_EQ(option_name_index("VERBOSE"), OptionName::Verbose);
  EXPECT_EQ(option_name_index("maxcodesize"), OptionName::MaxCodeSize);
  EXPECT_EQ(option_name_index("case_insensitive"), OptionName::CaseInsensitive);
  EXPECT_EQ(option_name_index("device"), OptionName::Device);
  EXPECT_EQ(option_name_index("Format"), OptionName::Format);
  EXPECT_FALSE(option_name_index("case-insensitive"));
  EXPECT_FALSE(option_name_index("!device"));
}

TEST(IsIdentifier, Pattern) {
  struct Case {
    std::string_view name;
    bool ok;
  } cases[] = {
      {"a", true}, {"A1", true}, {"_", true}, {".", true}, {"..x", true}, {"x.y.z", true},
      {"lbl:", true}, {".:", true}, {"a\xCC\x81", true},      // a + combining acute (a mark)
      {"x\xE2\x80\xBF", true},                                 // undertie: connector punctuation
      {"x\xD9\xA3", true},                                     // Arabic-Indic digit three
      {"x\xC2\xB2", false},                                    // superscript two: not a decimal digit
      {"", false}, {":", false}, {"1a", false}, {"a::", false}, {"a:b", false}, {"a-b", false},
      {"a b", false}, {"a\n", false}, {"\xC3\xA9t\xC3\xA9", false}, {"a\xFF", false}, {"@a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_identifier(c.name), c.ok) << c.name;
}

TEST(ZxChar, SpectrumCodes) {
  struct Case {
    char32_t c;
    char32_t code;
  } cases[] = {
      {0xA3, 0x60},   {0xA9, 0x7F},   {0x2191, 0x5E}, {0x2580, 0x83}, {0x2584, 0x8C},
      {0x2588, 0x8F}, {0x258C, 0x8A}, {0x2590, 0x85}, {0x2596, 0x88}, {0x2597, 0x84},
      {0x2598, 0x82}, {0x2599, 0x8E}, {0x259A, 0x86}, {0x259B, 0x8B}, {0x259C, 0x87},
      {0x259D, 0x81}, {0x259E, 0x89}, {0x259F, 0x8D},
      // No mapping: the character's own code.
      {0x2581, 0x2581}, {' ', ' '}, {'A', 'A'}, {0x20AC, 0x20AC},
  };
  for (const Case& c : cases) EXPECT_EQ(zx_char_or_same(c.c), c.code) << std::hex << static_cast<uint32_t>(c.c);
  EXPECT_FALSE(zx_char_from_unicode(0x2581));
  // The block codes follow the quarter rule: 1 upper right, 2 upper left, 4 lower right, 8 lower left.
  EXPECT_EQ(*zx_char_from_unicode(0x259D), 0x80 + 1);
  EXPECT_EQ(*zx_char_from_unicode(0x2598), 0x80 + 2);
  EXPECT_EQ(*zx_char_from_unicode(0x2597), 0x80 + 4);
  EXPECT_EQ(*zx_char_from_unicode(0x2596), 0x80 + 8);
}

}  // namespace
}  // namespace morvane
