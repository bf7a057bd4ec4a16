/*
 * Pins the texts that the language server shows for instructions, script API members and
 * directives. The first two tables are checked by size, by rows at fixed positions and by rules
 * that hold for each row, so adding or moving a row means updating the numbers here. Instruction
 * lookup gives null for an unknown name, while directive help falls back to a generic text. The
 * tests share no state and can run in any order.
 */
#include "lsp/doc_tables.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lex/names.hpp"

namespace morvane::lsp {
namespace {

TEST(InstructionDocTable, RowsInTheirFixedOrderWithExactTexts) {
  const auto table = instruction_doc_table();
  // Asserted first, because the fixed indices below need the full table.
  ASSERT_EQ(table.size(), 80u);
  EXPECT_EQ(table.front().mnemonic, "ADC");
  EXPECT_EQ(table[25].mnemonic, "LD");
  EXPECT_EQ(table[31].mnemonic, "NOP");
  EXPECT_EQ(table[60].mnemonic, "LDDX");
  EXPECT_EQ(table.back().mnemonic, "BRLC");
  EXPECT_EQ(table.back().description, "Z80N Barrel Rotate Left Circular.");

  // Every description is one sentence and every signature begins with its mnemonic.
  std::set<std::string> seen;
  for (const InstructionDoc& row : table) {
    // insert() reports false for a mnemonic already seen, so a duplicate row fails here.
    EXPECT_TRUE(seen.insert(row.mnemonic).second) << row.mnemonic;
    EXPECT_TRUE(row.description.ends_with('.')) << row.mnemonic;
    // Without this, a row with no signatures would pass the loop below unchecked.
    ASSERT_FALSE(row.signatures.empty()) << row.mnemonic;
    for (std::string_view s : row.signatures) {
      // The space after the mnemonic matters: in the `LD` row it accepts `LD r, r'` but rejects a
      // signature that starts with `LDDX`.
      EXPECT_TRUE(s == row.mnemonic || s.starts_with(row.mnemonic + " ")) << s;
      EXPECT_EQ(s.find(';'), std::string_view::npos) << s;
    }
  }

  const InstructionDoc* ld = find_instruction_doc("LD");
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ld->signatures.size(), 35u);
  EXPECT_EQ(ld->signatures.front(), "LD r, r'");
  EXPECT_EQ(ld->signatures.back(), "LD SP, IY");
  const InstructionDoc* ex = find_instruction_doc("EX");
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->signatures[3], "EX AF, AF'");
  EXPECT_EQ(find_instruction_doc("RET")->signatures.front(), "RET");
}

TEST(InstructionDocTable, LookupIsExactAndCaseSensitive) {
  // `LD` is in the table, so only the case differs.
  EXPECT_EQ(find_instruction_doc("ld"), nullptr);
  EXPECT_EQ(find_instruction_doc("OTIR"), nullptr);  // a mnemonic the table does not document
  // Begins with the documented `LD`, so a lookup by prefix would wrongly find a row.
  EXPECT_EQ(find_instruction_doc("LDIRSCALE"), nullptr);
  EXPECT_EQ(find_instruction_doc("DB"), nullptr);
}

TEST(ScriptApiDocTable, RowsInTheirFixedOrderWithExactTexts) {
  const auto table = script_api_doc_table();
  ASSERT_EQ(table.size(), 22u);
  EXPECT_EQ(table[0].name, "pass");
  EXPECT_EQ(table[0].description, "Current assembly pass (1 inside a block).");
  EXPECT_EQ(table[2].description, "Current bank (assignable: `ctx.bank = n`).");
  EXPECT_EQ(table[9].signature, "ctx.define_constant(name, value)");
  EXPECT_EQ(table[21].name, "to_hex");
  EXPECT_EQ(table[21].signature, "to_hex(v)");
  EXPECT_EQ(table[21].description, "Format an int as \"0x...\" (free function).");
  // first(21) leaves out the last row, `to_hex`, which is a free function and has no `ctx.`
  // prefix.
  for (const ScriptApiDoc& row : table.first(21)) EXPECT_TRUE(row.signature.starts_with("ctx.")) << row.name;
}

TEST(DirectiveHelpTable, KnownNamesAndTheFallback) {
  struct Case {
    const char* name;
    const char* help;
  };
  // The fallback does not tell a directive without its own text from a name that is no directive:
  // `section` and `nonsense` get the same answer.
  const Case cases[] = {
      {"org", "Set the origin."},
      {"binary", "Copy a file's bytes into the image."},
      {"incbin", "Copy a file's bytes into the image."},
      {"block", "Reserve a run of bytes."},
      {"end", "Stop reading this file."},
      {"endm", "End a macro definition."},  // the same directive kind as end, its own text
      {"endvirtual", "End a virtual block, returning labels to the image address."},
      {"tlx", "Directive."},
      {"vesk", "Directive."},
      {"section", "Directive."},
      {"#if", "Directive."},
      {"assert_reg", "Directive."},
      {"ORG", "Directive."},  // compared exactly
      {"nonsense", "Directive."},
  };
  for (const Case& c : cases) EXPECT_EQ(directive_help_table(c.name), c.help) << c.name;

  // Every directive spelling has a text: 44 names have their own.
  std::size_t own = 0;
  // Each comparison adds 0 or 1 per spelling, so spellings that share a text, as `binary` and
  // `incbin` do, count separately. Giving another listed spelling its own text raises the total.
  for (const DirectiveSpelling& s : kDirectiveSpellings)
    own += directive_help_table(s.spelling) != "Directive.";
  EXPECT_EQ(own, 44u);
}

}  // namespace
}  // namespace morvane::lsp
