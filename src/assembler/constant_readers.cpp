/*
 * Evaluates an operand to a number on the spot and checks its bounds. The readers all go through
 * eval_plain, which rejects an absent or wholly parenthesised operand; after that,
 * stmt_eval_int_range fails on a value out of bounds, while stmt_eval_int_below warns and returns
 * it unchanged.
 */
#include "assembler/constant_readers.hpp"

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"

namespace morvane {

namespace {

// Tells whether a group merely starts a longer expression: in (2)+1 the operator follows, so the
// operand is accepted; (2) at the end of the statement is refused.
bool continues_after_group(const Token& token) {
  return token.is(TokenKind::Operator) || token.is(TokenKind::Identifier) || token.is(TokenKind::Number) ||
         token.is(TokenKind::GlobalRef) || token.is(TokenKind::PseudoCall) || token.is(TokenKind::Group) ||
         token.is(TokenKind::Str);
}

// The next operand as a plain value now: a whole parenthesised operand, or none, is a
// syntax error where a constant is wanted.
Result<std::int64_t, AsmDiagnostic> eval_plain(Assembler& assembler) {
  // Peeked before the evaluation, which takes these tokens from the statement.
  const Token* next = stmt_peek(assembler);
  const bool parenthesised = next != nullptr && next->is(TokenKind::Group) &&
                             (stmt_peek(assembler, 1) == nullptr || !continues_after_group(*stmt_peek(assembler, 1)));
  auto value = stmt_eval_operand(assembler);
  if (!value) return Err{std::move(value).error()};
  if (!value.value() || parenthesised)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  return *value.value();
}

}  // namespace

Result<std::int64_t, AsmDiagnostic> stmt_eval_int_range(Assembler& assembler, std::int64_t low, std::int64_t high,
                                                        RangeFunction range) {
  auto value = eval_plain(assembler);
  if (!value) return value;
  const std::int64_t v = value.value();
  // The upper bound is exclusive: a block count of 65536 passes, 65537 fails.
  if (v < low || v >= high) return Err{asm_error_at(assembler, range(v))};
  return v;
}

Result<std::int64_t, AsmDiagnostic> stmt_eval_int_below(Assembler& assembler, std::int64_t limit,
                                                        RangeFunction range) {
  auto value = eval_plain(assembler);
  if (!value) return value;
  const std::int64_t v = value.value();
  // The result may lie outside the range: 256 read as a byte warns and still comes back as 256.
  if (v < 0 || v >= limit) asm_warn_plain(assembler, range(v));
  return v;
}

Result<std::int64_t, AsmDiagnostic> stmt_eval_u8(Assembler& assembler) {
  return stmt_eval_int_below(assembler, 256, range_error_byte);
}

namespace {
AsmError block_size_error(std::int64_t value) { return AsmError::make(AsmErrorKind::BlockSizeOutOfRange, value); }
}  // namespace

Result<std::int64_t, AsmDiagnostic> stmt_eval_block_count(Assembler& assembler) {
  // Copied first, as evaluation consumes the tokens: with 5 before and 2 left after, the first 3
  // are the count.
  const std::vector<Token> copied = stmt_rest_tokens(assembler);
  auto value = stmt_eval_int_range(assembler, 0, 65537, block_size_error);
  if (!value) return value;
  // Tested after the evaluation, which can set this flag.
  if (!assembler.flags.reads_location) {
    // Only the tokens of the count itself belong in the record.
    const std::size_t used = copied.size() - stmt_tokens_left(assembler);
    settled_value_record(assembler, SettledWhat::Count, std::span<const Token>(copied.data(), used), value.value());
  }
  return value;
}

}  // namespace morvane
