// The statement cursor: order of tokens, taking nothing on a mismatch, names spelt like
// reserved words, leftover tokens and the once-only warnings.
#include <gtest/gtest.h>

#include "assembler/statement_cursor.hpp"
#include "core_fixture.hpp"

namespace morvane {
namespace {

using core_test::assembler_in_file;
using core_test::begin_statement;

TEST(StatementCursor, TakesTokensInSourceOrderAndMovesTheColumn) {
  Assembler a = assembler_in_file();
  begin_statement(a, "  foo bar, 5");
  auto first = stmt_next_token(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value(), Token::identifier("foo"));
  EXPECT_EQ(a.ctx.session.column, 2);
  EXPECT_TRUE(stmt_peek_token_is(a, Token::identifier("bar")));
  ASSERT_NE(stmt_peek(a, 1), nullptr);
  EXPECT_TRUE(stmt_peek(a, 1)->is_punct(Punct::Comma));
  (void)stmt_next_token(a);
  EXPECT_EQ(a.ctx.session.column, 6);
  EXPECT_TRUE(stmt_accept_comma(a));
  auto five = stmt_next_token(a);
  ASSERT_TRUE(five);
  EXPECT_EQ(five.value(), Token::num(5));
  auto end = stmt_next_token(a);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().code, 1014u);  // unexpected end of line
}

TEST(StatementCursor, ExpectTakesNothingOnAMismatch) {
  Assembler a = assembler_in_file();
  begin_statement(a, "x , y");
  auto wrong = stmt_expect_token(a, Token::punct(Punct::Comma));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "syntax error");
  EXPECT_TRUE(stmt_peek_token_is(a, Token::identifier("x")));
  (void)stmt_next_token(a);
  EXPECT_TRUE(stmt_expect_token(a, Token::punct(Punct::Comma)));
  EXPECT_TRUE(stmt_peek_token_is(a, Token::identifier("y")));
}

TEST(StatementCursor, PutBackRestoresTokenAndEntry) {
  Assembler a = assembler_in_file();
  begin_statement(a, "ld a, b");
  const LexToken entry = *stmt_peek_entry(a);
  Token taken = stmt_next_token(a).value();
  stmt_put_back(a, taken, entry);
  EXPECT_TRUE(stmt_peek_token_is(a, taken));
  ASSERT_NE(stmt_peek_entry(a), nullptr);
  EXPECT_EQ(stmt_peek_entry(a)->column, entry.column);
  EXPECT_EQ(a.statement_tokens.size(), a.ctx.session.line_tokens.size());
}

TEST(StatementCursor, MarkedPutBackBringsTheEntryBackFromItsSlot) {
  Assembler a = assembler_in_file();
  begin_statement(a, "ld a, b");
  (void)stmt_next_token(a);
  const TakeMark mark = stmt_mark_next(a);
  Token taken = stmt_next_token(a).value();
  stmt_put_back_marked(a, taken, mark);
  EXPECT_TRUE(stmt_peek_token_is(a, Token::reg8(Reg8::A)));
  ASSERT_NE(stmt_peek_entry(a), nullptr);
  EXPECT_EQ(stmt_peek_entry(a)->text, "a");
  EXPECT_EQ(stmt_peek_entry(a)->column, 3u);
  EXPECT_EQ(a.statement_tokens.size(), a.ctx.session.line_tokens.size());
  // Taken again, the same entry moves the column.
  (void)stmt_next_token(a);
  EXPECT_EQ(a.ctx.session.column, 3);
}

TEST(StatementCursor, MarkedPutBackDoesNotRestoreAnEntryOverwrittenSinceTheTake) {
  Assembler a = assembler_in_file();
  begin_statement(a, "x y");
  const TakeMark mark = stmt_mark_next(a);
  Token x = stmt_next_token(a).value();
  // Another token put back and taken again fills the slot that x's entry was in.
  stmt_put_back(a, Token::identifier("z"), LexToken{"z", Token::identifier("z"), 7});
  (void)stmt_next_token(a);
  stmt_put_back_marked(a, x, mark);
  EXPECT_TRUE(stmt_peek_token_is(a, Token::identifier("x")));
  ASSERT_EQ(a.ctx.session.line_tokens.size(), 1u);
  EXPECT_EQ(a.ctx.session.line_tokens.back().text, "y");
}

TEST(StatementCursor, NameOrTextGivesReservedWordsAsWritten) {
  struct Case {
    const char* line;
    std::optional<std::string> name;
    std::size_t left;  // tokens left afterwards
  };
  const Case cases[] = {
      {"counter", "counter", 0},
      {"LD", "LD", 0},        // a mnemonic
      {"Page", "Page", 0},    // a directive word
      {"a", "a", 0},          // an 8-bit register
      {"5", std::nullopt, 1}, // a number is no name
      {"= 3", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    Assembler a = assembler_in_file();
    begin_statement(a, c.line);
    EXPECT_EQ(stmt_next_name_or_text(a), c.name) << c.line;
    EXPECT_EQ(a.statement_tokens.size(), c.left) << c.line;
  }
}

TEST(StatementCursor, TrailingTokensGiveOneWarningWithTheirSpellings) {
  Assembler a = assembler_in_file();
  begin_statement(a, "nop x  y");
  (void)stmt_next_token(a);
  stmt_reject_trailing_tokens(a);
  ASSERT_EQ(a.warnings.size(), 1u);
  EXPECT_EQ(a.warnings[0].message, "extra characters at end of line: `x y`");
  EXPECT_EQ(a.warnings[0].code, 1025u);
  EXPECT_EQ(a.warnings[0].column, 4u);
  EXPECT_FALSE(stmt_has_tokens(a));
  EXPECT_TRUE(a.ctx.session.line_tokens.empty());
}

TEST(StatementCursor, WarningsAreGivenOnlyBeforeTheEmitPass) {
  Assembler a = assembler_in_file();
  begin_statement(a, "nop");
  asm_warn(a, AsmError::make(AsmErrorKind::ValueTruncated8, 300), std::string("a help"));
  ASSERT_EQ(a.warnings.size(), 1u);
  EXPECT_EQ(a.warnings[0].severity, Severity::Warning);
  EXPECT_EQ(a.warnings[0].line, 1);
  EXPECT_EQ(a.warnings[0].help, std::optional<std::string>("a help"));
  a.ctx.session.pass = 2;
  asm_warn_plain(a, AsmError::make(AsmErrorKind::ValueTruncated8, 300));
  EXPECT_EQ(a.warnings.size(), 1u);
}

TEST(StatementCursor, SmallSharedHelpers) {
  Assembler a = assembler_in_file();
  EXPECT_EQ(module_qualify_name(a.ctx.session, "x"), "x");
  a.ctx.session.scope.module_path = "a.b";
  EXPECT_EQ(module_qualify_name(a.ctx.session, "x"), "a.b.x");
  EXPECT_EQ(name_list_last_or_none({}), "<none>");
  EXPECT_EQ(vesk_block_location(a), "the !vesk block at main.asm:1");
  const Token step = Token::directive(DirectiveKind::AssertReg);
  const Token org = Token::directive(DirectiveKind::Org);
  EXPECT_TRUE(is_test_step_directive(&step));
  EXPECT_FALSE(is_test_step_directive(&org));
  EXPECT_FALSE(is_test_step_directive(nullptr));
}

}  // namespace
}  // namespace morvane
