// The statement cursor: order of tokens, taking nothing on a mismatch, names spelt like
// reserved words, leftover tokens and the once-only warnings.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "assembler/script_hooks.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/test_collect.hpp"
#include "core_fixture.hpp"
#include "lex/token_reader.hpp"

namespace morvane {
namespace {

using core_test::assembler_in_file;
using core_test::begin_statement;

// Reading an assembler as const cannot move its cursor: the cursor is no `mutable` member.
static_assert(std::is_const_v<std::remove_reference_t<decltype((std::declval<const Assembler&>().statement))>>);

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
  EXPECT_EQ(stmt_tokens_left(a), 4u);
  EXPECT_EQ(stmt_taken_count(a), 0);
}

// More put back than was taken: the tokens go in front of the statement, in order.
TEST(StatementCursor, PutBackInFrontOfAnUntouchedStatement) {
  Assembler a = assembler_in_file();
  begin_statement(a, "  x y");
  stmt_put_back(a, Token::identifier("w"), LexToken{"w", Token::identifier("w"), 0});
  stmt_put_back(a, Token::num(1));
  const std::span<const LexToken> rest = stmt_rest_entries(a);
  ASSERT_EQ(rest.size(), 4u);
  EXPECT_EQ(rest[0].token, Token::num(1));
  EXPECT_EQ(rest[0].text, "");  // no spelling of its own: shown as the token
  EXPECT_EQ(rest[1].text, "w");
  EXPECT_EQ(rest[2].text, "x");
  EXPECT_EQ(stmt_taken_count(a), -2);
  stmt_reject_trailing_tokens(a);
  ASSERT_EQ(a.warnings.size(), 1u);
  EXPECT_EQ(a.warnings[0].message, "extra characters at end of line: `1 w x y`");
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
  EXPECT_EQ(stmt_tokens_left(a), 3u);
  // Taken again, the same entry moves the column.
  (void)stmt_next_token(a);
  EXPECT_EQ(a.ctx.session.column, 3);
}

TEST(StatementCursor, MarkedPutBackDoesNotRestoreAnEntryOverwrittenSinceTheTake) {
  Assembler a = assembler_in_file();
  begin_statement(a, "x y");
  const TakeMark mark = stmt_mark_next(a);
  Token x = stmt_next_token(a).value();
  // Another token put back and taken again fills the entry that x was taken from.
  stmt_put_back(a, Token::identifier("z"), LexToken{"z", Token::identifier("z"), 7});
  (void)stmt_next_token(a);
  EXPECT_FALSE(stmt_undo_take(a, mark));
  stmt_put_back_marked(a, x, mark);
  EXPECT_TRUE(stmt_peek_token_is(a, Token::identifier("x")));
  // x goes back without a spelling, at the column the take of z left.
  ASSERT_NE(stmt_peek_entry(a), nullptr);
  EXPECT_EQ(stmt_peek_entry(a)->text, "");
  EXPECT_EQ(stmt_peek_entry(a)->column, 7u);
  ASSERT_EQ(stmt_tokens_left(a), 2u);
  EXPECT_EQ(stmt_rest_entries(a)[1].text, "y");
}

TEST(StatementCursor, UndoTakeOnlyForTheTokenTakenLast) {
  Assembler a = assembler_in_file();
  begin_statement(a, "x y z");
  const TakeMark first = stmt_mark_next(a);
  (void)stmt_take(a);
  const TakeMark second = stmt_mark_next(a);
  (void)stmt_take(a);
  EXPECT_FALSE(stmt_undo_take(a, first));
  EXPECT_TRUE(stmt_undo_take(a, second));
  EXPECT_FALSE(stmt_undo_take(a, second));
  EXPECT_TRUE(stmt_undo_take(a, first));
  EXPECT_TRUE(stmt_peek_token_is(a, Token::identifier("x")));
  EXPECT_EQ(stmt_taken_count(a), 0);
  // Taken before the statement was replaced, a mark is out of date.
  (void)stmt_take(a);
  begin_statement(a, "x y z");
  (void)stmt_take(a);
  EXPECT_FALSE(stmt_undo_take(a, first));
}

// A statement of plain tokens has no spellings and no columns: taking a token leaves the
// column where it was, and leftovers are shown as tokens.
TEST(StatementCursor, PlainTokensHaveNoEntries) {
  Assembler a = assembler_in_file();
  a.ctx.session.column = 9;
  const std::vector<Token> tokens = {Token::identifier("x"), Token::punct(Punct::Comma), Token::num(5)};
  stmt_begin_tokens(a, tokens);
  EXPECT_FALSE(stmt_in_place(a));
  EXPECT_EQ(stmt_peek_entry(a), nullptr);
  EXPECT_EQ(*stmt_peek_last(a), Token::num(5));
  (void)stmt_take(a);
  EXPECT_EQ(a.ctx.session.column, 9);
  EXPECT_EQ(stmt_rest_tokens(a), (std::vector<Token>{Token::punct(Punct::Comma), Token::num(5)}));
  EXPECT_EQ(stmt_rest_entries(a)[1].text, "");
  stmt_reject_trailing_tokens(a);
  ASSERT_EQ(a.warnings.size(), 1u);
  EXPECT_EQ(a.warnings[0].message, "extra characters at end of line: `, 5`");
  EXPECT_EQ(a.ctx.session.column, 9);
}

TEST(StatementCursor, DropsTheLastTokenOnlyWhenItMatches) {
  Assembler a = assembler_in_file();
  begin_statement(a, "if x {");
  EXPECT_FALSE(stmt_drop_last_if(a, Token::identifier("x")));
  EXPECT_TRUE(stmt_drop_last_if(a, Token::punct(Punct::LBrace)));
  EXPECT_EQ(*stmt_peek_last(a), Token::identifier("x"));
  EXPECT_EQ(stmt_tokens_left(a), 2u);
}

// A statement set aside comes back where it was, also one read in place, while another
// statement is processed in its place.
TEST(StatementCursor, SetAsideAndResume) {
  for (const bool in_place : {false, true}) {
    TokenReader reader("ld a, b\n");
    auto line = reader.read_view();
    ASSERT_TRUE(line.ok());
    Assembler a = assembler_in_file();
    if (in_place)
      stmt_begin_view(a, *line);
    else
      stmt_begin(a, *line);
    (void)stmt_take(a);
    const TakeMark mark = stmt_mark_next(a);
    (void)stmt_take(a);
    StatementCursor aside = stmt_set_aside(a);
    EXPECT_FALSE(stmt_has_tokens(a));
    stmt_begin_tokens(a, std::vector<Token>{Token::num(1)});
    EXPECT_FALSE(stmt_undo_take(a, mark)) << in_place;
    EXPECT_EQ(*stmt_peek(a), Token::num(1));
    stmt_resume(a, std::move(aside));
    EXPECT_EQ(stmt_in_place(a), in_place);
    EXPECT_EQ(stmt_taken_count(a), 2);
    EXPECT_TRUE(stmt_undo_take(a, mark)) << in_place;
    EXPECT_EQ(*stmt_peek(a), Token::reg8(Reg8::A));
    EXPECT_EQ(stmt_tokens_left(a), 3u);
  }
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
    EXPECT_EQ(stmt_tokens_left(a), c.left) << c.line;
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
  EXPECT_EQ(stmt_tokens_left(a), 0u);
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

TEST(StatementWords, TestStepsAndTheVeskBlockLocation) {
  Assembler a = assembler_in_file();
  EXPECT_EQ(vesk_block_location(a.ctx.session, 7), "the !vesk block at main.asm:7");
  const Token step = Token::directive(DirectiveKind::AssertReg);
  const Token org = Token::directive(DirectiveKind::Org);
  EXPECT_TRUE(is_test_step_directive(&step));
  EXPECT_FALSE(is_test_step_directive(&org));
  EXPECT_FALSE(is_test_step_directive(nullptr));
}

// --- Statements read in place ------------------------------------------------------------

// A statement read in place must behave exactly as the same statement copied.
struct Snapshot {
  std::vector<LexToken> rest;  // the entries left
  std::int64_t column = 0;
  std::int64_t taken = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(Assembler& a) {
  const std::span<const LexToken> rest = stmt_rest_entries(a);
  return Snapshot{std::vector<LexToken>(rest.begin(), rest.end()), a.ctx.session.column, stmt_taken_count(a)};
}

TokenLine read_line(const std::string& line) {
  TokenReader reader(line + "\n");
  auto read = reader.read();
  EXPECT_TRUE(read);
  return read ? read.value() : TokenLine{};
}

// Runs `steps` on the line begun both ways; gives both snapshots.
template <class Steps>
std::pair<Snapshot, Snapshot> both_ways(const std::string& line, Steps steps) {
  const TokenLine entries = read_line(line);
  Assembler copied = assembler_in_file();
  stmt_begin(copied, entries);
  steps(copied);
  Assembler in_place = assembler_in_file();
  stmt_begin_view(in_place, entries);
  EXPECT_TRUE(stmt_in_place(in_place)) << line;
  steps(in_place);
  return {snapshot(copied), snapshot(in_place)};
}

TEST(StatementCursorInPlace, BehavesAsTheCopiedStatement) {
  struct Case {
    const char* name;
    const char* line;
    void (*steps)(Assembler&);
  };
  const Case cases[] = {
      {"take two", "ld a, (ix+5)",
       [](Assembler& a) {
         (void)stmt_next_token(a);
         (void)stmt_take(a);
       }},
      {"unchanged put back", "cp 7",
       [](Assembler& a) {
         const TakeMark mark = stmt_mark_next(a);
         Token seven = stmt_next_token(a).value();
         stmt_put_back_marked(a, seven, mark);
       }},
      // A changed token goes back over the entry of the one taken.
      {"changed put back", "x y",
       [](Assembler& a) {
         const TakeMark mark = stmt_mark_next(a);
         (void)stmt_next_token(a);
         stmt_put_back_marked(a, Token::identifier("z"), mark);
       }},
      // One token standing for several taken ones goes back with the entry of the first.
      {"put back after two takes", "(5) , b",
       [](Assembler& a) {
         const TakeMark mark = stmt_mark_next(a);
         (void)stmt_next_token(a);
         (void)stmt_next_token(a);
         stmt_put_back_marked(a, Token::num(5), mark);
       }},
      {"unmarked put back", "a b",
       [](Assembler& a) {
         const LexToken entry = *stmt_peek_entry(a);
         Token taken = stmt_next_token(a).value();
         stmt_put_back(a, taken, entry);
       }},
      {"put back more than taken", "a b",
       [](Assembler& a) {
         stmt_put_back(a, Token::num(1), LexToken{"1", Token::num(1), 0});
       }},
      {"last token dropped", "x {",
       [](Assembler& a) { EXPECT_TRUE(stmt_drop_last_if(a, Token::punct(Punct::LBrace))); }},
      {"all taken", "nop",
       [](Assembler& a) {
         (void)stmt_next_token(a);
         EXPECT_FALSE(stmt_has_tokens(a));
         EXPECT_EQ(stmt_take(a), nullptr);
         EXPECT_FALSE(stmt_next_token(a));
       }},
  };
  for (const Case& c : cases) {
    auto [copied, in_place] = both_ways(c.line, c.steps);
    EXPECT_EQ(copied, in_place) << c.name;
  }
}

TEST(StatementCursorInPlace, PeeksAsTheCopiedStatement) {
  const TokenLine entries = read_line("  add a, 5");
  Assembler a = assembler_in_file();
  stmt_begin_view(a, entries);
  EXPECT_TRUE(stmt_peek(a)->is_mnemonic(Mnemonic::Add));
  EXPECT_EQ(*stmt_peek(a, 3), Token::num(5));
  EXPECT_EQ(stmt_peek(a, 4), nullptr);  // the EOL entry is no token
  EXPECT_EQ(*stmt_peek_last(a), Token::num(5));
  EXPECT_EQ(stmt_peek_entry(a)->column, 2u);
  (void)stmt_take(a);
  (void)stmt_take(a);
  EXPECT_EQ(a.ctx.session.column, 6);
  EXPECT_TRUE(stmt_accept_comma(a));
  stmt_discard_rest(a);
  EXPECT_FALSE(stmt_has_tokens(a));
  EXPECT_EQ(stmt_peek_last(a), nullptr);
  EXPECT_EQ(stmt_peek_entry(a), nullptr);
}

TEST(StatementCursorInPlace, TrailingTokensWarnAsWhenCopied) {
  const TokenLine entries = read_line("nop x  y");
  Assembler a = assembler_in_file();
  stmt_begin_view(a, entries);
  (void)stmt_next_token(a);
  stmt_reject_trailing_tokens(a);
  ASSERT_EQ(a.warnings.size(), 1u);
  EXPECT_EQ(a.warnings[0].message, "extra characters at end of line: `x y`");
  EXPECT_EQ(a.warnings[0].column, 4u);
  EXPECT_FALSE(stmt_has_tokens(a));
}

TEST(StatementCursorInPlace, ALineWithAnEndBeforeItsLastTokenIsCopied) {
  TokenLine entries = read_line("x y");
  entries.insert(entries.begin() + 1, LexToken{"", Token::eol(), 1});
  Assembler a = assembler_in_file();
  stmt_begin_view(a, entries);
  EXPECT_FALSE(stmt_in_place(a));
  EXPECT_EQ(stmt_rest_tokens(a), (std::vector<Token>{Token::identifier("x"), Token::identifier("y")}));
}

// A long line read in parts (here cut after every comma): the statement goes on from part to
// part as it is taken or looked at, and gives the tokens, columns and end of the whole line,
// also when a look far ahead, a put back or a look at the rest takes the rest of the line at
// once.
TEST(StatementCursorInParts, ReadsAsTheWholeLine) {
  const std::string line = "db 1, 2, (3), 4, 5";
  const TokenLine whole = read_line(line);
  std::vector<std::string> expected;
  for (const LexToken& e : whole)
    if (!e.token.is(TokenKind::Eol)) expected.push_back(token_display(e.token) + "@" + std::to_string(e.column));

  struct Case {
    const char* name;
    std::size_t taken_before;  // tokens taken before the step
    void (*step)(Assembler&);
  };
  const Case cases[] = {
      {"takes only", 0, [](Assembler&) {}},
      {"a look across parts", 1, [](Assembler& a) { EXPECT_EQ(*stmt_peek(a, 6), Token::num(4)); }},
      {"the rest midway", 4,
       [](Assembler& a) {
         EXPECT_EQ(stmt_rest_entries(a).size(), 6u);
         EXPECT_FALSE(stmt_in_place(a));
       }},
      {"an undone take", 3,
       [](Assembler& a) {
         const TakeMark mark = stmt_mark_next(a);
         EXPECT_EQ(*stmt_take(a), Token::num(2));
         EXPECT_TRUE(stmt_undo_take(a, mark));
       }},
      // The comma ends a part: once the look ahead has moved on, it goes back in front of the
      // next part, with the column its take left.
      {"a put back across parts", 2,
       [](Assembler& a) {
         const TakeMark mark = stmt_mark_next(a);
         EXPECT_TRUE(stmt_take(a)->is_punct(Punct::Comma));
         EXPECT_EQ(*stmt_peek(a), Token::num(2));
         EXPECT_FALSE(stmt_undo_take(a, mark));
         stmt_put_back_marked(a, Token::punct(Punct::Comma), mark);
       }},
      {"changed and put back", 3,
       [](Assembler& a) {
         TakeMark mark = stmt_mark_next(a);
         (void)stmt_take(a);
         stmt_put_back_marked(a, Token::num(7), mark);
         mark = stmt_mark_next(a);
         EXPECT_EQ(*stmt_take(a), Token::num(7));
         stmt_put_back_marked(a, Token::num(2), mark);
       }},
      {"the last token", 2, [](Assembler& a) { EXPECT_EQ(*stmt_peek_last(a), Token::num(5)); }},
  };
  for (const Case& c : cases) {
    TokenReader reader(line + "\n");
    reader.set_part_size(1);
    auto first = reader.read_view();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(reader.line_has_more());
    Assembler a = assembler_in_file();
    stmt_begin_view(a, *first);
    stmt_continue_in_parts(a, *first, reader);
    std::vector<std::string> got;
    for (std::size_t taken = 0;; ++taken) {
      if (taken == c.taken_before) c.step(a);
      EXPECT_EQ(stmt_taken_count(a), static_cast<std::int64_t>(taken)) << c.name;
      EXPECT_EQ(stmt_has_tokens(a), taken < expected.size()) << c.name;
      const Token* token = stmt_take(a);
      if (token == nullptr) break;
      got.push_back(token_display(*token) + "@" + std::to_string(a.ctx.session.column));
    }
    EXPECT_EQ(got, expected) << c.name;
  }
}

}  // namespace
}  // namespace morvane
