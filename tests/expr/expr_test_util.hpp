// Helpers for the expression tests: source text to the operand tokens that the
// statement processor would hand over, a printed form of a tree, and a fixture
// context.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expr/expr.hpp"
#include "lex/token.hpp"

namespace morvane::testing {

// Reads one line through the token reader, drops its EOL and unfolds every Group into
// `(` ... `)` in source order, as the operand taker does before parsing. A reader
// failure is a test failure and gives no tokens.
std::vector<Token> operand_tokens(std::string_view text);

// A fully parenthesised form of the tree: (1 + (2 * 3)), (-x), @g, "s", $,
// sizeof(@p), _bank(x), vesk("f", 1, 2).
std::string print_expr(const Expr& expr);

}  // namespace morvane::testing
