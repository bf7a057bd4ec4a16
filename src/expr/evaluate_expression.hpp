// Evaluation of an Expr over an EvalContext: 64-bit wrapping arithmetic, 1/0 from
// comparisons and logical operators, strings where `+` joins them or a string is
// wanted. Uses only the context it is given, from the calling thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "diag/asm_error.hpp"
#include "expr/eval_context.hpp"
#include "expr/expr.hpp"
#include "expr/expr_value.hpp"
#include "lex/token.hpp"
#include "support/result.hpp"

namespace morvane {

// The value of the expression, or the first error met. Names noted before an error
// stay noted.
Result<ExprValue, AsmError> evaluate_expression(const Expr& expr, EvalContext& context);

// evaluate_expression where only a number will do: a string result is error 1075,
// naming the expression the way the user wrote it where that is short.
Result<std::int64_t, AsmError> evaluate_number_expression(const Expr& expr, EvalContext& context);

// A plain name as a number: its operand value, refused (error 1075) when that is a string.
// What evaluate_number_expression gives for the name alone.
Result<std::int64_t, AsmError> evaluate_name_number(std::string_view name, EvalContext& context);

// parse_expression and then evaluate_number_expression, with one token (a number or a plain
// name, the common operand) answered without building a tree. The same value, the same
// notes and the same first error as the two steps in turn.
Result<std::int64_t, AsmError> evaluate_number_tokens(std::span<const Token> tokens, EvalContext& context);
// True for `a op b` of two numbers or plain names and one binary operator other than `&&` and
// `||` (source order): evaluate_number_tokens answers it without a tree too, and its names are
// noted, as expr_visit_symbols notes them, by noting each name in turn.
bool is_leaf_binary(std::span<const Token> tokens);
// Two numbers joined by a binary operator other than `&&` and `||`, as evaluation joins them.
Result<std::int64_t, AsmError> binary_number(Operator op, std::int64_t a, std::int64_t b);

// Notes a reference for every name in the tree without evaluating anything, left
// before right; sizeof, suffix queries and script arguments are not visited. For
// expressions held back for later, so that their references still count.
void expr_visit_symbols(const Expr& expr, EvalContext& context);

}  // namespace morvane
