// The token reader and line folding: source lines to entries, columns and reader diagnostics.
#include <gtest/gtest.h>

#include "lex/token_reader.hpp"
#include "lex_test_util.hpp"

namespace morvane {
namespace {

using test::describe;

// The one line of `source`, described, or the message of its diagnostic.
std::string read_one(std::string source) {
  // A single read() is made, so a case shows one line of its source; an empty source gives the EOF
  // line instead of an EOL.
  TokenReader reader(std::move(source));
  auto line = reader.read();
  // A refused line comes back as text, so check_lines reports it as an ordinary mismatch with the
  // reader's message instead of dereferencing a result that holds no line.
  if (!line.ok()) return "error: " + line.error().message;
  return describe(*line);
}

// The expected text lists the entries in order as kind, token text and `@` column, then `=` and
// the source spelling where that differs from the token text. So `$12` at column 5 is written
// Number:18@5="$12", and a merged or folded entry, which keeps no spelling, ends in ="".
struct LineCase {
  const char* source;
  const char* expected;
};

// EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed source tells which
// case failed.
void check_lines(std::initializer_list<LineCase> cases) {
  for (const LineCase& c : cases) EXPECT_EQ(read_one(c.source), c.expected) << c.source;
}

// Operator characters pair up from the left, even across blanks, and the pair stands at the column
// of its first character: `u<<<v` gives `<<` at 1 and `<` at 3, and `< =` at column 6 gives `<=`
// there. `<>` stays two operators and `==` becomes one `=`. EOL's number is the byte length of the
// whole line with its comment and line ending, so `nop;comment` gives 11 and "nop\r\n" gives 5.
TEST(TokenReader, WordsSeparatorsAndOperators) {
  check_lines({
      {"label: ld a,b",
       "Identifier:label:@0 Mnemonic:ld@7 Reg8:a@10 Punct:,@11 Reg8:b@12 EOL:EOL@13=\"\""},
      {"ld a,b : ld c,d",
       "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Reg8:b@5 Mnemonic:ld@9 Reg8:c@12 Punct:,@13 Reg8:d@14 "
       "EOL:EOL@15=\"\""},
      {"a: b: c", "Identifier:a:@0 Reg8:b@3 Reg8:c@6 EOL:EOL@7=\"\""},
      {"ex af,af'", "Mnemonic:ex@0 RegPair:af@3 Punct:,@5 RegPair:af'@6 EOL:EOL@9=\"\""},
      {"x leaf\"", "Identifier:x@0 Invalid:Invalid@2=\"leaf\"\" EOL:EOL@7=\"\""},
      {"ld a,'x'", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Number:120@5=\"'x'\" EOL:EOL@8=\"\""},
      {"db \"a;b\",'AB'",
       "Directive:DB@0=\"db\" Str:\"a;b\"@3 Punct:,@8 Str:\"AB\"@9=\"'AB'\" EOL:EOL@13=\"\""},
      {"db 'it''s'", "Directive:DB@0=\"db\" Str:\"it\"@3=\"'it'\" Number:115@7=\"'s'\" EOL:EOL@10=\"\""},
      {"x = u < = v",
       "Identifier:x@0 Operator:=@2 Identifier:u@4 Operator:<=@6=\"\" Identifier:v@10 EOL:EOL@11=\"\""},
      {"u <> v", "Identifier:u@0 Operator:<@2 Operator:>@3 Identifier:v@5 EOL:EOL@6=\"\""},
      {"u == v", "Identifier:u@0 Operator:=@2=\"\" Identifier:v@5 EOL:EOL@6=\"\""},
      {"u!=v", "Identifier:u@0 Operator:!=@1=\"\" Identifier:v@3 EOL:EOL@4=\"\""},
      {"u ! = v", "Identifier:u@0 Operator:!=@2=\"\" Identifier:v@6 EOL:EOL@7=\"\""},
      {"x<<2||y&&w>=1",
       "Identifier:x@0 Operator:<<@1=\"\" Number:2@3 Operator:||@4=\"\" Identifier:y@6 "
       "Operator:&&@7=\"\" Identifier:w@9 Operator:>=@10=\"\" Number:1@12 EOL:EOL@13=\"\""},
      {"u<<<v", "Identifier:u@0 Operator:<<@1=\"\" Operator:<@3 Identifier:v@4 EOL:EOL@5=\"\""},
      {"x = 1_000", "Identifier:x@0 Operator:=@2 Number:1000@4=\"1_000\" EOL:EOL@9=\"\""},
      {"x = !y", "Identifier:x@0 Operator:=@2 BangWord:!y@4 EOL:EOL@6=\"\""},
      {"ld a,$12", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Number:18@5=\"$12\" EOL:EOL@8=\"\""},
      {"dw $+2", "Directive:DW@0=\"dw\" Operator:$@3 Operator:+@4 Number:2@5 EOL:EOL@6=\"\""},
      {"} else {", "Punct:}@0 Directive:ELSE@2=\"else\" Punct:{@7 EOL:EOL@8=\"\""},
      {"nop;comment", "Mnemonic:nop@0 EOL:EOL@11=\"\""},
      {"nop\r\n", "Mnemonic:nop@0 EOL:EOL@5=\"\""},
      {"", "EOF:EOF@0=\"\""},
      {"\n", "EOL:EOL@1=\"\""},
      {"  ; only a comment\n", "EOL:EOL@19=\"\""},
      // Columns count characters, EOL counts bytes.
      {"b\xC3\xA4r: nop", "Identifier:b\xC3\xA4r:@0 Mnemonic:nop@5 EOL:EOL@9=\"\""},
      {"\xEF\xBB\xBFnop", "Mnemonic:nop@1 EOL:EOL@6=\"\""},
  });
}

TEST(TokenReader, QuotationsAndEscapes) {
  TokenReader reader("  db \"a\\\"b\\\\c\\n\\t\\0\\'\",1\n");
  auto line = reader.read();
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(line->size(), 5u);
  // The length 9 is passed because the expected text holds a NUL before its last character; built
  // from the bare literal, the string would stop there.
  EXPECT_EQ((*line)[1].token, Token::str(std::string("a\"b\\c\n\t\0'", 9)));
  EXPECT_EQ((*line)[1].column, 5u);  // the opening quote
  // Columns follow the source and not the decoded text, so an escape counts as two: the quotation
  // opens at 5, its 15 source characters fill 6 to 20, it closes at 21 and the comma stands at 22.
  EXPECT_EQ((*line)[2].column, 22u);
  EXPECT_FALSE(reader.line_ended_in_quotation());

  // A quotation never continues on the next line: the unfinished word is Invalid.
  TokenReader open("db \"abc\nnop\n");
  auto first = open.read();
  ASSERT_TRUE(first.ok());
  // The unfinished word runs to the end of the line and takes the newline into its text; EOL still
  // follows it, so the line has the usual shape.
  EXPECT_EQ(describe(*first), "Directive:DB@0=\"db\" Invalid:Invalid@3=\"\"abc\n\" EOL:EOL@8=\"\"");
  EXPECT_TRUE(open.line_ended_in_quotation());
  auto second = open.read();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(describe(*second), "Mnemonic:nop@0 EOL:EOL@4=\"\"");
  // The flag describes the latest line read, so a properly ended line clears it.
  EXPECT_FALSE(open.line_ended_in_quotation());
}

TEST(TokenReader, LineFlagsAndCommentColumn) {
  struct Case {
    const char* source;
    bool white_start;
    // Column of the `;` that opens the comment, or nullopt on a line without one. A `;` inside a
    // quotation does not count: `db ";" ; real` gives 7, not 4.
    std::optional<uint64_t> comment;
  } cases[] = {
      {" nop", true, std::nullopt},
      {"\tnop ; x", true, 5},
      {"nop;comment", false, 3},
      {"db \";\" ; real", false, 7},
      {"\xEF\xBB\xBF nop", false, std::nullopt},  // the space after a BOM is at column 1
      {"\xC2\xA0nop", true, std::nullopt},         // no-break space is white space
  };
  for (const Case& c : cases) {
    TokenReader reader(c.source);
    // The flags below belong to the line read last, so the read has to come first and has to
    // succeed.
    ASSERT_TRUE(reader.read().ok()) << c.source;
    EXPECT_EQ(reader.line_begins_with_white_space(), c.white_start) << c.source;
    EXPECT_EQ(reader.comment_column(), c.comment) << c.source;
  }
}

// A folded entry stands at the column just after its `(`: in `ld a,(ix+5)` the parenthesis is at 5
// and the entry at 6. An Indexed list begins with 0, so `(ix)` becomes `ix 0` and `(iy-3)` becomes
// `iy 0 - 3`. A Group is described with its items in reverse, `(label+1)` as `(1 + label)`. In
// these cases a range that begins with a name or a number becomes a Group, while one that is empty
// or begins with `(` or `-` keeps its parentheses as Operator entries.
TEST(LineFolding, ParenthesisedOperands) {
  check_lines({
      {"ld a,(ix+5)", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Indexed:(ix 0 + 5)@6=\"\" EOL:EOL@11=\"\""},
      {"ld (iy-3),a", "Mnemonic:ld@0 Indexed:(iy 0 - 3)@4=\"\" Punct:,@9 Reg8:a@10 EOL:EOL@11=\"\""},
      {"ld a,(ix)", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Indexed:(ix 0)@6=\"\" EOL:EOL@9=\"\""},
      {"ld (ix+dis+1),0",
       "Mnemonic:ld@0 Indexed:(ix 0 + dis + 1)@4=\"\" Punct:,@13 Number:0@14 EOL:EOL@15=\"\""},
      {"jp (hl)", "Mnemonic:jp@0 Reg8:(hl)@4=\"\" EOL:EOL@7=\"\""},
      {"ld a,(bc)", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 IndirectReg:(bc)@6=\"\" EOL:EOL@9=\"\""},
      {"ld (de),a", "Mnemonic:ld@0 IndirectReg:(de)@4=\"\" Punct:,@7 Reg8:a@8 EOL:EOL@9=\"\""},
      {"ex (sp),hl", "Mnemonic:ex@0 IndirectReg:(sp)@4=\"\" Punct:,@7 RegPair:hl@8 EOL:EOL@10=\"\""},
      {"out (c),a", "Mnemonic:out@0 IndirectReg:(c)@5=\"\" Punct:,@7 Reg8:a@8 EOL:EOL@9=\"\""},
      {"ld hl,(label+1)", "Mnemonic:ld@0 RegPair:hl@3 Punct:,@5 Group:(1 + label)@7=\"\" EOL:EOL@15=\"\""},
      {"ld a,(5)", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Group:(5)@6=\"\" EOL:EOL@8=\"\""},
      {"ld a,(@g)", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Group:(@g)@6=\"\" EOL:EOL@9=\"\""},
      {"dw (x+end)", "Directive:DW@0=\"dw\" Group:(end + x)@4=\"\" EOL:EOL@10=\"\""},
      {"ld a,(x*(y+1))",
       "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Group:((1 + y) * x)@6=\"\" EOL:EOL@14=\"\""},
      // Not folded: the parentheses and the inner entries stay.
      {"ld a,((1+2)*3)",
       "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Operator:(@5 Group:(2 + 1)@7=\"\" Operator:*@11 "
       "Number:3@12 Operator:)@13 EOL:EOL@14=\"\""},
      {"push (af)", "Mnemonic:push@0 Operator:(@5 RegPair:af@6 Operator:)@8 EOL:EOL@9=\"\""},
      {"ld a,(b)", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Operator:(@5 Reg8:b@6 Operator:)@7 EOL:EOL@8=\"\""},
      {"ld a,(bc+1)",
       "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 Operator:(@5 RegPair:bc@6 Operator:+@8 Number:1@9 "
       "Operator:)@10 EOL:EOL@11=\"\""},
      {"x = (-1)", "Identifier:x@0 Operator:=@2 Operator:(@4 Operator:-@5 Number:1@6 Operator:)@7 EOL:EOL@8=\"\""},
      {"x = ()", "Identifier:x@0 Operator:=@2 Operator:(@4 Operator:)@5 EOL:EOL@6=\"\""},
  });
}

// A line folds the same whatever comes after a range: more ranges, a pseudo-call (whose
// arguments do not take the condition rule), nesting, merged operators, the condition rule
// inside a range that stays unfolded.
TEST(LineFolding, RangesFoldTheSameWhateverFollows) {
  // The arguments of a pseudo-call stay a flat list: `(1)` inside `vesk(...)` is kept as `(`, `1`,
  // `)` and not folded to a Group. The call is a single entry for what follows, and the `c` after
  // `vesk.f(ret c),` is a Reg8 because a comma stands before it.
  check_lines({
      {"ld (ix+1),(iy-2),(hl),(5),(c)",
       "Mnemonic:ld@0 Indexed:(ix 0 + 1)@4=\"\" Punct:,@9 Indexed:(iy 0 - 2)@11=\"\" Punct:,@16 "
       "Reg8:(hl)@18=\"\" Punct:,@21 Group:(5)@23=\"\" Punct:,@25 IndirectReg:(c)@27=\"\" "
       "EOL:EOL@29=\"\""},
      {"ld (ix+1),sizeof(x)",
       "Mnemonic:ld@0 Indexed:(ix 0 + 1)@4=\"\" Punct:,@9 PseudoCall:sizeof(x)@10=\"\" EOL:EOL@19=\"\""},
      {"ld (ix+1),vesk(\"f\", jp c, (1))",
       "Mnemonic:ld@0 Indexed:(ix 0 + 1)@4=\"\" Punct:,@9 PseudoCall:vesk(\"f\", jp, c, (, 1, "
       "))@10=\"\" EOL:EOL@30=\"\""},
      {"jp (hl),vesk.f(ret c),c",
       "Mnemonic:jp@0 Reg8:(hl)@4=\"\" Punct:,@7 PseudoCall:vesk(\"f\", ret, c)@8=\"\" Punct:,@21 "
       "Reg8:c@22 EOL:EOL@23=\"\""},
      {"ld (ix+1),((2)+1)",
       "Mnemonic:ld@0 Indexed:(ix 0 + 1)@4=\"\" Punct:,@9 Operator:(@10 Group:(2)@12=\"\" "
       "Operator:+@14 Number:1@15 Operator:)@16 EOL:EOL@17=\"\""},
      {"x = (call c),c",
       "Identifier:x@0 Operator:=@2 Operator:(@4 Mnemonic:call@5 Condition:c@10 Operator:)@11 "
       "Punct:,@12 Reg8:c@13 EOL:EOL@14=\"\""},
      {"x = (1<<2)<=(3)>>2",
       "Identifier:x@0 Operator:=@2 Group:(2 << 1)@5=\"\" Operator:<=@10=\"\" Group:(3)@13=\"\" "
       "Operator:>>@15=\"\" Number:2@17 EOL:EOL@18=\"\""},
      {"x = (a)!=(b)",
       "Identifier:x@0 Operator:=@2 Operator:(@4 Reg8:a@5 Operator:)@6 Operator:!=@7=\"\" "
       "Operator:(@9 Reg8:b@10 Operator:)@11 EOL:EOL@12=\"\""},
  });
}

// The word `c` names both a register and a condition, and the entry directly before it decides:
// after jp, jr, call or ret it is a Condition, after ld or djnz a Reg8. Its token text is in lower
// case, so an upper-case `C` shows its spelling behind the `=`.
TEST(LineFolding, ConditionsAfterJumpsAndReturns) {
  check_lines({
      {"jp c,x", "Mnemonic:jp@0 Condition:c@3 Punct:,@4 Identifier:x@5 EOL:EOL@6=\"\""},
      {"jr C,x", "Mnemonic:jr@0 Condition:c@3=\"C\" Punct:,@4 Identifier:x@5 EOL:EOL@6=\"\""},
      {"call c,x", "Mnemonic:call@0 Condition:c@5 Punct:,@6 Identifier:x@7 EOL:EOL@8=\"\""},
      {"ret c", "Mnemonic:ret@0 Condition:c@4 EOL:EOL@5=\"\""},
      {"ld c,a", "Mnemonic:ld@0 Reg8:c@3 Punct:,@4 Reg8:a@5 EOL:EOL@6=\"\""},
      {"djnz c", "Mnemonic:djnz@0 Reg8:c@5 EOL:EOL@6=\"\""},
      {"ret nz", "Mnemonic:ret@0 Condition:nz@4 EOL:EOL@6=\"\""},
  });
  // The previous token carries over: a line that begins with c after a line ending in ret.
  TokenReader reader("ret\nc\n");
  ASSERT_TRUE(reader.read().ok());
  auto second = reader.read();
  ASSERT_TRUE(second.ok());
  // EOL does not count as a previous token. If it did, `ret` would be forgotten at the line end
  // and `c` would read as Reg8.
  EXPECT_EQ(describe(*second), "Condition:c@0 EOL:EOL@2=\"\"");
}

// The previous token is the last entry walked; lines that walk none (empty, comment only) keep
// the one from before, a failed line leaves its own, and all three reading forms agree.
TEST(LineFolding, PreviousTokenCarriesOverLines) {
  const std::string source = "ld a,(ix+5)\njp label\n\nld a,(1\n\nret\n  ; note\nc\n";
  // One entry for each of the eight source lines. The first is `)` and not the Indexed token,
  // since the walk sees the entries before they are folded. The unclosed fourth line leaves the
  // `1` it broke off at, and the last `c` is a Condition because `ret` is still the previous token
  // across the comment line.
  const std::vector<std::string> expected = {
      "Operator:)", "Identifier:label", "Identifier:label", "Number:1",
      "Number:1",   "Mnemonic:ret",     "Mnemonic:ret",     "Condition:c"};
  std::vector<std::string> by_read, by_view, by_first_pass;
  // Each reading form gets a reader of its own, since a reader carries its position and its
  // previous token along.
  TokenReader reader(source), viewer(source), first_pass(source);
  // The results are dropped on purpose: the fourth line fails, and what counts is the previous
  // token left after it.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    (void)reader.read();
    by_read.push_back(describe(reader.previous_token()));
    (void)viewer.read_view();
    by_view.push_back(describe(viewer.previous_token()));
  }
  for (;;) {
    auto entry = first_pass.read_first_pass();
    // The end is a successful result that holds no entry; a failed result is a refused line, and
    // reading goes on after it.
    if (entry.ok() && !*entry) break;
    // Entries arrive one by one, so a line is over at its EOL, or at its error when it fails and
    // hands out no EOL. That records one token per line, eight in all, to match the other two
    // forms. The check for failure must come first, because the entry can be looked at only when
    // the result is ok.
    if (!entry.ok() || (*entry)->token.kind == TokenKind::Eol)
      by_first_pass.push_back(describe(first_pass.previous_token()));
  }
  EXPECT_EQ(by_read, expected);
  EXPECT_EQ(by_view, expected);
  EXPECT_EQ(by_first_pass, expected);
}

// True when only tokens whose kind has a list carry one, at any depth.
bool lists_only_where_kinds_have_them(const Token& t) {
  const bool has_list = t.kind == TokenKind::Indexed || t.kind == TokenKind::Group ||
                        t.kind == TokenKind::PseudoCall;
  // Catches a list left over from an earlier line, such as a Mnemonic in an entry that held an
  // Indexed before.
  if (!has_list && !t.list.empty()) return false;
  // Lists nest, as in `(x*(y+1))`, where a Group sits inside a Group, so the items are checked the
  // same way.
  for (const Token& item : t.list)
    if (!lists_only_where_kinds_have_them(item)) return false;
  return true;
}

// A reader reuses its entries, their texts and the item lists of folded tokens from line to
// line: whatever came before, each line reads exactly as it does in a fresh reader. The lines
// change shape (longer and shorter words, lists that grow, shrink, nest and vanish).
TEST(LineFolding, ReusedEntriesLeaveNoTrace) {
  // A line added here must read without error, and must not depend on the line before it: one that
  // begins with `c` after one that ends in `ret` would become a Condition here but a Reg8 in a
  // fresh reader, and the comparison would fail for a reason that has nothing to do with reuse.
  const char* const lines[] = {
      "ld a,(ix+1)",
      "ld a,(iy-2*(3+4))",
      "ld (hl),a",
      "ld a,(ix)",
      "ld bc,(a_rather_long_label_name+1)",
      "db \"t\\n\",((1)),sizeof(x),\"\"",
      "",
      "x = vesk(\"f\", (1+2), 3) + (4)",
      "ld a,(ix+1) ; again",
      "  ; comment only",
      "jp (hl)",
      "ld (ix+-96),h",
      "ld a,(ix+1+2+3)",
      "out (c),a",
      "a_rather_long_label_name: add a,b",
      "b",
      "ld (ix+1),(iy-2),(hl),(label+2),sizeof(x)",
  };
  // Each line after each other one: the lines in every rotation of the list, forwards and
  // backwards.
  const std::size_t n = std::size(lines);
  std::vector<const char*> order;
  // A step of n - 1 modulo n goes back by one without a negative index: with 17 lines, start 0
  // visits 0, 16, 15 and so on. The two directions with 17 starts each make 2 * 17 * 17 = 578
  // lines.
  for (std::size_t step : {std::size_t{1}, n - 1})
    for (std::size_t start = 0; start < n; ++start)
      for (std::size_t k = 0; k < n; ++k) order.push_back(lines[(start + k * step) % n]);
  std::string source;
  for (const char* line : order) source += std::string(line) + "\n";
  // This one reader goes through the whole sequence, so its entries carry whatever the earlier
  // lines left in them.
  TokenReader reader(source);
  for (const char* line : order) {
    auto got = reader.read_view();
    TokenReader fresh(std::string(line) + "\n");
    auto want = fresh.read_view();
    ASSERT_TRUE(got.ok() && want.ok()) << line;
    // The views are copied into lines of their own before the next read, which reuses the entries
    // behind them.
    const TokenLine got_line(got->begin(), got->end());
    const TokenLine want_line(want->begin(), want->end());
    EXPECT_EQ(describe(got_line), describe(want_line)) << line;
    // The entries are also compared directly, so the check does not rest on what their
    // descriptions print.
    EXPECT_TRUE(got_line == want_line) << line;
    for (const LexToken& e : got_line) EXPECT_TRUE(lists_only_where_kinds_have_them(e.token)) << line;
  }
}

// The call names match in either case and are described in lower case, while the function name
// after `vesk.` keeps its own: `vesk.Calc(a, b)` lists "Calc" first, just as `vesk("Calc", ...)`
// would. sizeof takes a single name, so `sizeof(n+1)` falls back to an Identifier and a Group. The
// name must be a whole word, so `label_page(y)` is no call. A `vesk(` call may run to the line end
// without its `)`, whereas an unclosed `sizeof (` is an error.
TEST(LineFolding, PseudoCalls) {
  check_lines({
      {"dw sizeof(Point)", "Directive:DW@0=\"dw\" PseudoCall:sizeof(Point)@3=\"\" EOL:EOL@16=\"\""},
      {"dw SIZEOF ( @P )", "Directive:DW@0=\"dw\" PseudoCall:sizeof(@P)@3=\"\" EOL:EOL@16=\"\""},
      {"ld a,_page(@x)", "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 PseudoCall:_page(@x)@5=\"\" EOL:EOL@14=\"\""},
      {"db _Size(buf)+1",
       "Directive:DB@0=\"db\" PseudoCall:_size(buf)@3=\"\" Operator:+@13 Number:1@14 EOL:EOL@15=\"\""},
      {"x = label_page(y)",
       "Identifier:x@0 Operator:=@2 Identifier:label_page@4 Group:(y)@15=\"\" EOL:EOL@17=\"\""},
      // The pattern breaks off: what was taken stays, and the rest folds as usual.
      {"dw sizeof(1)", "Directive:DW@0=\"dw\" Identifier:sizeof@3 Group:(1)@10=\"\" EOL:EOL@12=\"\""},
      {"dw sizeof x", "Directive:DW@0=\"dw\" Identifier:sizeof@3 Identifier:x@10 EOL:EOL@11=\"\""},
      {"dw sizeof(n+1)",
       "Directive:DW@0=\"dw\" Identifier:sizeof@3 Group:(1 + n)@10=\"\" EOL:EOL@14=\"\""},
      {"ld a,vesk(\"f\", 1, (2+3))",
       "Mnemonic:ld@0 Reg8:a@3 Punct:,@4 PseudoCall:vesk(\"f\", 1, (, 2, +, 3, ))@5=\"\" EOL:EOL@24=\"\""},
      {"x = vesk.Calc(a, b)", "Identifier:x@0 Operator:=@2 PseudoCall:vesk(\"Calc\", a, b)@4=\"\" EOL:EOL@19=\"\""},
      {"x = VESK.f()", "Identifier:x@0 Operator:=@2 PseudoCall:vesk(\"f\")@4=\"\" EOL:EOL@12=\"\""},
      {"x = vesk(\"f\", 1", "Identifier:x@0 Operator:=@2 PseudoCall:vesk(\"f\", 1)@4=\"\" EOL:EOL@15=\"\""},
      {"vesk(1)", "Directive:!vesk@0=\"vesk\" Group:(1)@5=\"\" EOL:EOL@7=\"\""},
      {"!vesk {", "Directive:!vesk@0 Punct:{@6 EOL:EOL@7=\"\""},
  });
}

TEST(TokenReader, Diagnostics) {
  struct Case {
    const char* source;
    // Counted from 0, like the columns of entries. For an unclosed range it is the `(` left open,
    // so `ld a,((1)` gives the outer one at 5. For a bad index expression it is the entry inside
    // the parenthesis, `ix` at 6 in `ld a,(ix*2)`, and for an unknown escape the character after
    // the backslash.
    uint64_t column;
    uint32_t code;
    const char* message;
  } cases[] = {
      {"ld a,(1", 5, 1018, "unclosed `(`"},
      {"ld a,((1)", 5, 1018, "unclosed `(`"},
      {"ld a,1)", 6, 1017, "unmatched `)`"},
      {"dw sizeof ( x", 10, 1018, "unclosed `(`"},
      {"ld a,(ix*2)", 6, 0, "expected `+` or `-`"},
      {"ld (ix+1),(ix*2)", 11, 0, "expected `+` or `-`"},
      {"ld (ix+1))", 9, 1017, "unmatched `)`"},
      // A reading error comes before a folding one, wherever each stands.
      {"ld a,1) \"\\q\"", 10, 1072, "unknown escape sequence `\\q`"},
      {"db \"a\\qb\"", 6, 1072, "unknown escape sequence `\\q`"},
      {"x = 1'000", 5, 1076, "invalid digit separator `'` after `1`"},
      {"x = $ff'", 7, 1076, "invalid digit separator `'` after `$ff`"},
  };
  for (const Case& c : cases) {
    TokenReader reader(c.source);
    // The name has to be set before the read, since the diagnostic made there carries it.
    reader.set_file_name("main.asm");
    auto line = reader.read();
    ASSERT_FALSE(line.ok()) << c.source;
    const AsmDiagnostic& d = line.error();
    EXPECT_EQ(d.severity, Severity::FatalError) << c.source;
    EXPECT_EQ(d.file, "main.asm");
    // Lines count from 1, while columns count from 0.
    EXPECT_EQ(d.line, 1);
    EXPECT_EQ(d.column, c.column) << c.source;
    EXPECT_EQ(d.code, c.code) << c.source;
    EXPECT_EQ(d.message, c.message) << c.source;
    // The diagnostic carries the text of the whole line; the sources here have no line ending, so
    // it equals the source.
    EXPECT_EQ(d.source_line, c.source);
  }
  TokenReader digit("x = 1'000");
  EXPECT_EQ(digit.read().error().help, std::optional<std::string>("use `_`"));
}

TEST(TokenReader, NestingOfParenthesesIsBounded) {
  std::string deep = "x = ";
  // Exactly 256 ranges inside one another, the deepest nesting that still reads; one more level
  // would be refused.
  for (int i = 0; i < 256; ++i) deep += "a+(";
  deep += "1";
  for (int i = 0; i < 256; ++i) deep += ")";
  TokenReader ok(deep);
  ASSERT_TRUE(ok.read().ok());

  std::string deeper = "x = ";
  // None of these 300 parentheses is closed, yet the depth is what gets reported, so the limit is
  // met before the missing `)`.
  for (int i = 0; i < 300; ++i) deeper += "(";
  TokenReader too_deep(deeper);
  auto line = too_deep.read();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().message, "parentheses nested more than 256 deep");
  // "x = " fills columns 0 to 3, so the first `(` stands at 4 and the 257th, the first beyond the
  // limit, at 4 + 256 = 260.
  EXPECT_EQ(line.error().column, 4u + 256u);
  EXPECT_EQ(line.error().severity, Severity::FatalError);
}

// Arbitrary input never crashes the reader: every line is either a diagnostic or ends in EOL,
// and reading ends with the EOF line.
TEST(TokenReader, ArbitraryInputReadsToTheEnd) {
  // Whole words such as `sizeof` and `vesk.f` let random text get into pseudo-calls and folding,
  // which single characters would rarely reach. The lone "\xFF" is not valid UTF-8 and makes its
  // line fail.
  const std::string_view pieces[] = {"(", ")", "ix", "+", "-", "\"", "'", "\\", "n", "q", ";",
                                     ":", "=", "!", "<", ">", "&", "|", ",", "{", "}", " ", "\t",
                                     "\n", "\r\n", "sizeof", "_page", "vesk", "vesk.f", "@",
                                     "$", "%", "1", "0x", "af", "c", "ret", "hl", "\xEF\xBB\xBF",
                                     "\xC3\xA4", "\xFF", "db", "a"};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // The unsigned arithmetic wraps modulo 2^32, which is well defined. The low bits of such a
    // generator repeat after short cycles, so the result is taken from bits 16 to 30 and ranges
    // from 0 to 32767.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(next() % 80);
    for (int i = 0; i < n; ++i) text += pieces[next() % std::size(pieces)];
    TokenReader reader(text);
    int lines = 0;
    for (;; ++lines) {
      // Turns a reader that stops advancing into a failure instead of a hang. A text has at most
      // 79 pieces with one newline each, so 1000 lines are far out of reach.
      ASSERT_LT(lines, 1000);
      auto line = reader.read();
      // A refused line does not end the text; the loop still counts it and reads on.
      if (!line.ok()) continue;
      ASSERT_FALSE(line->empty());
      // EOF has to be tested before the EOL check, since the last line ends in Eof and would fail
      // it.
      if (line->back().token.kind == TokenKind::Eof) break;
      ASSERT_EQ(line->back().token.kind, TokenKind::Eol) << text;
    }
    TokenReader first_pass(text);
    for (int entries = 0;; ++entries) {
      ASSERT_LT(entries, 100000);
      auto entry = first_pass.read_first_pass();
      // Errors fall through to the next round, so this loop too passes the refused lines and stops
      // at the empty result.
      if (entry.ok() && !*entry) break;
    }
  }
}

// The space after each entry, the last one included, lets the descriptions of successive parts be
// joined with += and equal the description of the whole line.
std::string describe_part(std::span<const LexToken> part) {
  std::string s;
  for (const LexToken& e : part) s += describe(e) + ' ';
  return s;
}

// A long line read in parts holds, part after part, what it holds in one piece; a line the
// reader refuses fails the same way before any part is handed out; and the next line reads
// the same (the previous token included) whether the parts were all read, the rest was taken
// at once, or the rest was left.
TEST(TokenReader, LongLinesInPartsReadAsInOnePiece) {
  // The comma is listed four times among 32 pieces, which makes it an eighth of the draws, because
  // parts are cut after commas.
  const std::string_view pieces[] = {"(", ")", "ix", "+", "\"", "'", "\\", "n", "q", ";", ":", ",", ",",
                                     ",", ",", " ", "\n", "sizeof", "_page", "vesk", "ret", "c", "1",
                                     "22", "x", "db", "\xC3\xA4", "{", "jp", "=", "<", "!"};
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // What the caller does with a line after its first part: fetch part after part, take the
  // remainder in one call, or drop it and read the next line.
  enum class Rest { Parts, AtOnce, Left };
  int parted_lines = 0, failed_lines = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int n = static_cast<int>(next() % 160);
    for (int i = 0; i < n; ++i) text += pieces[next() % std::size(pieces)];
    for (const std::size_t part_size : {1u, 2u, 5u}) {
      for (const Rest rest : {Rest::Parts, Rest::AtOnce, Rest::Left}) {
        // Both readers start afresh for each part size and way of reading, so they begin with the
        // same state and differ in nothing but the parts.
        TokenReader whole(text), parted(text);
        parted.set_part_size(part_size);
        for (int lines = 0;; ++lines) {
          ASSERT_LT(lines, 1000);
          auto one = whole.read_view();
          auto first = parted.read_view();
          ASSERT_EQ(one.ok(), first.ok()) << text;
          if (!one.ok()) {
            EXPECT_EQ(one.error().message, first.error().message) << text;
            EXPECT_EQ(one.error().column, first.error().column) << text;
            EXPECT_FALSE(parted.line_has_more());
            ++failed_lines;
            // Reading goes on after a failed line, and the EOF line further down is what ends the
            // loop.
            continue;
          }
          const std::string expected = describe_part(*one);
          std::string got = describe_part(*first);
          // Counted before the rest is fetched, since afterwards line_has_more() is false.
          if (parted.line_has_more()) ++parted_lines;
          if (rest == Rest::Parts) {
            while (parted.line_has_more()) {
              const std::span<const LexToken> part = parted.next_part();
              ASSERT_FALSE(part.empty()) << text;
              got += describe_part(part);
            }
          } else if (rest == Rest::AtOnce) {
            // Called for lines without further parts as well; it must then add nothing, or the
            // comparison with the whole line fails.
            got += describe_part(parted.rest_of_line());
            EXPECT_FALSE(parted.line_has_more());
          }
          if (rest == Rest::Left) {
            // With the rest dropped, the parts seen must still be the beginning of the line.
            EXPECT_EQ(expected.substr(0, got.size()), got) << text;
          } else {
            EXPECT_EQ(got, expected) << text;
            EXPECT_EQ(describe(parted.previous_token()), describe(whole.previous_token())) << text;
          }
          // These line facts hold from the first part on, so they are compared in all three ways
          // of reading, even when the rest was left.
          EXPECT_EQ(parted.comment_column(), whole.comment_column()) << text;
          EXPECT_EQ(parted.line_ended_in_quotation(), whole.line_ended_in_quotation()) << text;
          EXPECT_EQ(parted.line_begins_with_white_space(), whole.line_begins_with_white_space()) << text;
          if (one->size() == 1 && one->front().token.is(TokenKind::Eof)) break;
        }
        // The EOF line walks no entry, so this is the last entry of the text's earlier lines. It
        // checks that a rest that was left still counted towards the previous token.
        EXPECT_EQ(describe(parted.previous_token()), describe(whole.previous_token())) << text;
      }
    }
  }
  // The inputs make lines in parts, and lines that fail, in plenty.
  EXPECT_GT(parted_lines, 100);
  // Both counters add up over nine readings of each text, three part sizes times three ways to
  // take the rest.
  EXPECT_GT(failed_lines, 100);
}

// A part ends after a comma outside parentheses once it holds the part size: a line of
// operands is handed out a few entries at a time, and only its last part ends with EOL.
TEST(TokenReader, PartsEndAfterCommasOutsideParentheses) {
  // With a part size of 2 the first part has three entries, as it runs on to the comma after `1`.
  // The comma inside `(2,3)` and the one in the comment cut nothing.
  TokenReader reader("db 1,(2,3),4,5 ; 6,7\nnop\n");
  reader.set_part_size(2);
  std::vector<std::string> parts;
  auto first = reader.read_view();
  ASSERT_TRUE(first.ok());
  parts.push_back(describe_part(*first));
  while (reader.line_has_more()) parts.push_back(describe_part(reader.next_part()));
  EXPECT_EQ(parts, (std::vector<std::string>{"Directive:DB@0=\"db\" Number:1@3 Punct:,@4 ",
                                             "Group:(3 , 2)@6=\"\" Punct:,@10 ", "Number:4@11 Punct:,@12 ",
                                             "Number:5@13 EOL:EOL@21=\"\" "}));
  // Asking again after the last part gives an empty part and does not move on to the next line.
  EXPECT_TRUE(reader.next_part().empty());
  auto after = reader.read_view();
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(describe_part(*after), "Mnemonic:nop@0 EOL:EOL@4=\"\" ");
  EXPECT_FALSE(reader.line_has_more());
}

TEST(TokenReader, InvalidUtf8NamesNoLineAndReadingGoesOn) {
  TokenReader reader("nop\nld a,\xFF\nret\n");
  ASSERT_TRUE(reader.read().ok());
  auto bad = reader.read();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(bad.error().file, "Morvane");
  EXPECT_FALSE(bad.error().has_line());
  EXPECT_EQ(bad.error().severity, Severity::FatalError);
  // The bad line is consumed but not counted, so `ret`, the third line of the text, gets number 2
  // below.
  EXPECT_EQ(reader.line_number(), 1u);  // not advanced by the bad line
  auto next = reader.read();
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(describe(*next), "Mnemonic:ret@0 EOL:EOL@4=\"\"");
  EXPECT_EQ(reader.line_number(), 2u);
}

TEST(TokenReader, LineFormsEndWithTheEofLine) {
  // The last line has no newline and still ends in EOL, whose 3 is the bare length of `ret`. Reads
  // past the end keep giving the EOF line, which does not raise the line number: five reads leave
  // it at 3.
  TokenReader reader("nop\n\nret");
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i) {
    auto line = reader.read();
    ASSERT_TRUE(line.ok());
    lines.push_back(describe(*line));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Mnemonic:nop@0 EOL:EOL@4=\"\"", "EOL:EOL@1=\"\"",
                                             "Mnemonic:ret@0 EOL:EOL@3=\"\"", "EOF:EOF@0=\"\"",
                                             "EOF:EOF@0=\"\""}));
  EXPECT_EQ(describe(reader.last_line()), "EOF:EOF@0=\"\"");
  EXPECT_EQ(reader.line_number(), 3u);

  TokenReader memory("nop");
  // The result is checked for success alone; the entries are fetched from last_line().
  ASSERT_TRUE(memory.read_in_memory().ok());
  EXPECT_EQ(describe(memory.last_line()), "Mnemonic:nop@0 EOL:EOL@3=\"\"");
}

TEST(TokenReader, FirstPassHandsOutEntriesThenNothing) {
  // The second line is refused before an entry of it goes out: "error@2" follows the first EOL
  // directly, with no `ld` or `a` in between.
  TokenReader reader("  nop\nld a,(1\nret c\n", 0);
  std::vector<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto entry = reader.read_first_pass();
    if (!entry.ok()) {
      seen.push_back("error@" + std::to_string(entry.error().line));
      continue;
    }
    if (!*entry) {
      seen.push_back("end");
      continue;
    }
    seen.push_back(describe(**entry));
    if (i == 0) {
      // The flag is already set when the first entry of the line is handed out.
      EXPECT_TRUE(reader.line_begins_with_white_space());
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Mnemonic:nop@2", "EOL:EOL@6=\"\"", "error@2",
                                            "Mnemonic:ret@0", "Condition:c@4", "EOL:EOL@6=\"\"",
                                            "end", "end"}));
  // The first pass has no EOF entry: an empty text gives a successful but empty result at once,
  // where read() gives the EOF line.
  TokenReader empty("");
  auto none = empty.read_first_pass();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
}

TEST(TokenReader, StartPositionAndCharacterSets) {
  TokenReader reader("skipped\nnop\n", 8);
  EXPECT_EQ(describe(*reader.read()), "Mnemonic:nop@0 EOL:EOL@4=\"\"");
  EXPECT_EQ(reader.line_number(), 1u);

  // Without `{` and `}` as separators a brace is part of a word.
  TokenReader custom("{x},y");
  // With the braces gone from the set, `{x}` stays one word, and it is Invalid because an
  // identifier cannot hold a brace.
  custom.set_separators(",");
  EXPECT_EQ(describe(*custom.read()), "Invalid:Invalid@0=\"{x}\" Punct:,@3 Identifier:y@4 EOL:EOL@5=\"\"");

  // Changing the sets between lines takes effect at once, and setting a set it has changes nothing.
  TokenReader switching("{x},y\n{x},y\nx+1\n");
  switching.set_separators(",");
  switching.set_separators(",");
  EXPECT_EQ(describe(*switching.read()), "Invalid:Invalid@0=\"{x}\" Punct:,@3 Identifier:y@4 EOL:EOL@6=\"\"");
  // Bringing back the default set splits the same text at the braces again, which shows that
  // nothing of the earlier set is kept.
  switching.set_separators(kDefaultSeparators);
  EXPECT_EQ(describe(*switching.read()),
            "Punct:{@0 Identifier:x@1 Punct:}@2 Punct:,@3 Identifier:y@4 EOL:EOL@6=\"\"");
  switching.set_operator_chars("-");  // `+` joins the word
  EXPECT_EQ(describe(*switching.read()), "Invalid:Invalid@0=\"x+1\" EOL:EOL@4=\"\"");
}

// The ending is the whole run of carriage returns and newlines at the end of the text, not just
// one line break: "x\n\n" gives "x" and "\n\n". Text without such a run has an empty ending.
TEST(ScanNextLine, ContentAndEnding) {
  using P = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(scan_next_line("ld a,b\r\n"), (P{"ld a,b", "\r\n"}));
  EXPECT_EQ(scan_next_line("ld a,b\n"), (P{"ld a,b", "\n"}));
  EXPECT_EQ(scan_next_line("\n"), (P{"", "\n"}));
  EXPECT_EQ(scan_next_line("nop"), (P{"nop", ""}));
  EXPECT_EQ(scan_next_line("x\n\n"), (P{"x", "\n\n"}));
  EXPECT_EQ(scan_next_line("x\r\r\n"), (P{"x", "\r\r\n"}));
  EXPECT_EQ(scan_next_line(""), (P{"", ""}));
}

}  // namespace
}  // namespace morvane
