// The parser: precedence and associativity of every level, the primaries, what is
// refused, and the limits that keep bad input from exhausting the stack.
#include "expr/parse_expression.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_test_util.hpp"
#include "lex/token_reader.hpp"

namespace morvane {
namespace {

using testing::operand_tokens;
using testing::print_expr;

std::string parsed(const std::vector<Token>& tokens) {
  auto r = parse_expression(tokens);
  if (!r) return "error " + std::to_string(asm_error_code(r.error()));
  return print_expr(*r);
}

TEST(ParseExpression, FollowsPrecedenceAndAssociativity) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"1+2*3", "(1 + (2 * 3))"},
      {"1*2+3", "((1 * 2) + 3)"},
      {"1-2-3", "((1 - 2) - 3)"},
      {"8/4/2", "((8 / 4) / 2)"},
      {"1<<2+1", "(1 << (2 + 1))"},
      {"1>>2<<3", "((1 >> 2) << 3)"},
      {"1 <= 2 << 3", "(1 <= (2 << 3))"},
      {"1 < 2 = 3 >= 4", "((1 < 2) = (3 >= 4))"},
      {"x=y&&w", "((x = y) && w)"},
      {"x == 1 || y != 2", "((x = 1) || (y != 2))"},
      {"x equ 1", "(x = 1)"},
      {"1|2^3&4", "(1 | (2 ^ (3 & 4)))"},
      {"1&2^3|4", "(((1 & 2) ^ 3) | 4)"},
      {"1 & 2 = 3", "(1 & (2 = 3))"},
      {"1 && 2 || 3 && 4", "((1 && 2) || (3 && 4))"},
      {"1 || 2 || 3", "((1 || 2) || 3)"},
      {"-x*2", "((-x) * 2)"},
      {"--x", "(-(-x))"},
      {"-! x", "(-(!x))"},
      {"+x", "(+x)"},
      {"(1+2)*3", "((1 + 2) * 3)"},
      {"((((5))))", "5"},
      {"2*(x-(y+1))", "(2 * (x - (y + 1)))"},
      {"$+2", "($ + 2)"},
      {"asmpc-1", "($ - 1)"},
      {"$10 + 0x10 + 10h", "((16 + 16) + 16)"},
      {"\"ab\" + \"cd\"", "(\"ab\" + \"cd\")"},
      {"@g + sizeof(@p) + sizeof(q)", "((@g + sizeof(@p)) + sizeof(q))"},
      {"_bank(x) + _PAGE(@y) + _size(w)", "((_bank(x) + _page(@y)) + _size(w))"},
      {"vesk(\"f\", 1, x) + 1", "(vesk(\"f\", 1, x) + 1)"},
      {"vesk.f(2)", "vesk(\"f\", 2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(operand_tokens(c.text)), c.tree) << c.text;
  }
}

TEST(ParseExpression, KeepsScriptArgumentsAsTokens) {
  auto r = parse_expression(operand_tokens("vesk(\"f\", n, (2, 3))"));
  ASSERT_TRUE(r);
  const auto* call = r->as<ExprScriptCall>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->function, "f");
  std::vector<Token> expected = {Token::identifier("n"), Token::op(Operator::LParen),
                                 Token::num(2),          Token::punct(Punct::Comma),
                                 Token::num(3),          Token::op(Operator::RParen)};
  EXPECT_EQ(call->args, expected);
}

TEST(ParseExpression, RefusesWhatIsNoExpression) {
  // Texts the reader accepts but that are no expression.
  const char* texts[] = {
      "",   "1 2", "x y",  "1 +", "* 2", "1 + * 2", "hl + 1", "1 + a",     "true", "(ix+2)", "1,2",
      "!5", "nop", "db 1", "?",   "()",  "1 + ()",  "x + nz", "(1 + 2) 3", "$ $",  "1 + {",
  };
  for (const char* text : texts) {
    EXPECT_EQ(parsed(operand_tokens(text)), "error 1021") << text;
  }
  // Unbalanced parentheses, which the reader itself would refuse.
  const Token open = Token::op(Operator::LParen);
  const Token close = Token::op(Operator::RParen);
  const Token one = Token::num(1);
  const std::vector<std::vector<Token>> lists = {
      {open},
      {open, one},
      {one, close},
      {close},
      {open, one, close, close},
      {Token::op(Operator::Not)},
      {Token::group({one})},
      {Token::eol()},
  };
  for (const auto& list : lists) EXPECT_EQ(parsed(list), "error 1021");
}

TEST(ParseExpression, ReadsTheEntriesOfATokenisedLine) {
  TokenReader reader{std::string("1 + 2*x")};
  auto line = reader.read();
  ASSERT_TRUE(line);
  ASSERT_EQ(line->back().token.kind, TokenKind::Eol);
  std::span<const LexToken> entries(line->data(), line->size() - 1);
  auto r = parse_expression(entries);
  ASSERT_TRUE(r);
  EXPECT_EQ(print_expr(*r), "(1 + (2 * x))");
}

// Input built to nest without end must fail cleanly, not overflow the stack.
TEST(ParseExpression, RefusesNestingBeyondTheLimits) {
  auto nested = [](int parens) {
    std::vector<Token> t(parens, Token::op(Operator::LParen));
    t.push_back(Token::num(7));
    t.insert(t.end(), parens, Token::op(Operator::RParen));
    return t;
  };
  EXPECT_EQ(parsed(nested(kMaxExprNesting)), "7");
  EXPECT_EQ(parsed(nested(kMaxExprNesting + 1)), "error 1021");
  EXPECT_EQ(parsed(nested(100000)), "error 1021");

  std::vector<Token> signs(100000, Token::op(Operator::Minus));
  signs.push_back(Token::num(1));
  EXPECT_EQ(parsed(signs), "error 1021");

  auto chain = [](int terms) {
    std::vector<Token> t{Token::num(1)};
    for (int i = 1; i < terms; ++i) {
      t.push_back(Token::op(Operator::Plus));
      t.push_back(Token::num(1));
    }
    return t;
  };
  EXPECT_TRUE(parse_expression(chain(kMaxExprDepth)));
  EXPECT_EQ(parsed(chain(kMaxExprDepth + 1)), "error 1021");
  EXPECT_EQ(parsed(chain(200000)), "error 1021");
}

}  // namespace
}  // namespace morvane
