// parse_expression: the tokens of one expression into an Expr tree, by the eleven
// precedence levels of the language. Pure function: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "diag/asm_error.hpp"
#include "expr/expr.hpp"
#include "lex/token.hpp"
#include "support/result.hpp"

namespace morvane {

// Parses the whole list as one expression. Every failure (no tokens, a token that
// cannot stand where it is, unbalanced parentheses, tokens left over, nesting too
// deep to evaluate safely) is error 1021 "invalid expression"; the caller reports it
// at the statement's position.
Result<Expr, AsmError> parse_expression(std::span<const Token> tokens);
// The same over the entries of a tokenised line; only their tokens are read.
Result<Expr, AsmError> parse_expression(std::span<const LexToken> tokens);

// How deep a tree may nest (prefix operators and parentheses, and chains of binary
// operators). Deeper input is refused rather than risking the stack while the tree is
// parsed, evaluated or dropped.
inline constexpr int kMaxExprNesting = 256;
inline constexpr int kMaxExprDepth = 1024;

// The value of a short expression made only of numbers joined by `+` and `-`, with signs in
// front of them (`5`, `-3`, the `0 + -96` of an indexed operand), worked out without a tree;
// the same value parsing and evaluating gives. Nothing for any other expression.
std::optional<std::int64_t> plain_sum_value(std::span<const Token> tokens);

}  // namespace morvane
