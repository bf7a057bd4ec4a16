/*
 * Checks how a signature text is split into operands, and how a text with a cursor position
 * becomes a list of signatures with one active operand. The split is tested alone on literal
 * signatures. The lookup is then driven by a table of cases, each of which gives either no help at
 * all or the first label, the signature count and the active operand. A last test checks the
 * description and operand texts carried by single signatures.
 */
#include "lsp/signature_help.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvane::lsp {
namespace {

using Strings = std::vector<std::string>;

// The first word is dropped as the mnemonic and the rest is cut at commas, with blanks around each
// part removed.
TEST(SignatureHelp, OperandTextsOfASignature) {
  EXPECT_EQ(signature_operands("LD r, (IX+d)"), (Strings{"r", "(IX+d)"}));
  EXPECT_EQ(signature_operands("EX AF, AF'"), (Strings{"AF", "AF'"}));
  EXPECT_EQ(signature_operands("IM 0"), (Strings{"0"}));
  EXPECT_EQ(signature_operands("NOP"), Strings{});
  EXPECT_EQ(signature_operands("NEXTREG n, A"), (Strings{"n", "A"}));
  // Commas inside parentheses do not split; an empty part before a comma is kept, a
  // trailing one is not.
  EXPECT_EQ(signature_operands("X (a, b) ,c"), (Strings{"(a, b)", "c"}));
  EXPECT_EQ(signature_operands("X , a,"), (Strings{"", "a"}));
}

// The mnemonic alone picks the list: `add hl, de` still starts with `ADD A, r` and gives all 8
// entries. The active operand is the number of commas between mnemonic and cursor, so `ld a, b`
// gives 0 at column 5.
TEST(SignatureHelp, MnemonicAndActiveParameterFromTheTypedText) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t line;
    std::uint32_t character;
    std::optional<std::string> first_label;  // none: no help
    std::size_t signatures;
    // Not limited to the operands a signature has: in `cp a, ','` the quoted comma counts too,
    // which gives 2 although `CP r` has one operand.
    std::uint32_t active;
  };
  const Case cases[] = {
      {"after the comma", "  ld a, ", 0, 8, "LD r, r'", 35, 1},
      {"after the mnemonic", "  ld ", 0, 5, "LD r, r'", 35, 0},
      {"label with colon", "loop: djnz ", 0, 11, "DJNZ d", 1, 0},
      {"label without colon", "loop djnz ", 0, 10, std::nullopt, 0, 0},
      {"label alone", "start:", 0, 6, std::nullopt, 0, 0},
      {"upper case", "\tJP ", 0, 4, "JP nn", 5, 0},
      {"mixed case", "\tJp (hl)", 0, 8, "JP nn", 5, 0},
      {"comma in a character literal", "  cp a, ','", 0, 11, "CP r", 5, 2},
      {"undocumented mnemonic", "  otir", 0, 6, std::nullopt, 0, 0},
      {"Z80N mnemonic the table lacks", "  ldirscale", 0, 11, std::nullopt, 0, 0},
      {"directive", "  db 1, ", 0, 8, std::nullopt, 0, 0},
      {"macro name", "  mymacro 1, ", 0, 13, std::nullopt, 0, 0},
      {"tabs before the mnemonic", "\t\tout (c), a", 0, 12, "OUT (C), r", 2, 1},
      {"cursor beyond the line", "  add hl, de", 0, 99, "ADD A, r", 8, 1},
      {"cursor before the comma", "  ld a, b", 0, 5, "LD r, r'", 35, 0},
      {"nothing typed", "    ", 0, 4, std::nullopt, 0, 0},
      {"second line", "nop\n  res 3, ", 1, 9, "RES b, r", 4, 1},
      {"line past the end", "nop\n", 1, 0, std::nullopt, 0, 0},
      // The mnemonic is first found inside the label; the label holds no comma.
      {"label holding the mnemonic", "sld: ld a, ", 0, 11, "LD r, r'", 35, 1},
      // U+1F600 before the cursor counts two UTF-16 units.
      {"astral character", "x\xF0\x9F\x98\x80: ld a,", 0, 10, "LD r, r'", 35, 1},
  };
  for (const Case& c : cases) {
    const auto help = signature_help_at(c.text, c.line, c.character);
    // Must stop the test on a mismatch, because the label is dereferenced below whenever help is
    // present.
    ASSERT_EQ(help.has_value(), c.first_label.has_value()) << c.name;
    if (!help) continue;
    ASSERT_EQ(help->signatures.size(), c.signatures) << c.name;
    EXPECT_EQ(help->signatures.front().label, *c.first_label) << c.name;
    EXPECT_EQ(help->active_signature, 0u) << c.name;
    EXPECT_EQ(help->active_parameter, c.active) << c.name;
    for (const SignatureInformation& s : help->signatures) EXPECT_EQ(s.active_parameter, c.active) << c.name;
  }
}

TEST(SignatureHelp, EachSignatureCarriesItsDescriptionAndOperands) {
  const auto help = signature_help_at("  djnz ", 0, 7);
  ASSERT_TRUE(help.has_value());
  ASSERT_EQ(help->signatures.size(), 1u);
  EXPECT_EQ(help->signatures[0].label, "DJNZ d");
  EXPECT_EQ(help->signatures[0].documentation, "Decrement B and Jump if Not Zero.");
  EXPECT_EQ(help->signatures[0].parameters, (Strings{"d"}));

  // The form without operands comes first and must give an empty list, not a list with one empty
  // text.
  const auto ret = signature_help_at("  ret ", 0, 6);
  ASSERT_TRUE(ret.has_value());
  EXPECT_EQ(ret->signatures[0].parameters, Strings{});
  EXPECT_EQ(ret->signatures[1].parameters, (Strings{"cc"}));
}

}  // namespace
}  // namespace morvane::lsp
