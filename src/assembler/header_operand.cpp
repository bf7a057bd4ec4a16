/*
 * Turns a setting's text into a token list and, in a separate later step, parses and evaluates
 * that list to a number. Nothing is parsed when the text is read, so a malformed expression is
 * reported only at evaluation, as are values that cannot be computed.
 */
#include "assembler/header_operand.hpp"

#include <utility>

#include "expr/evaluate_expression.hpp"
#include "expr/parse_expression.hpp"
#include "lex/token_reader.hpp"

namespace morvane {

namespace {

AsmDiagnostic operand_error(const DeferredOperand& operand, const AsmError& error) {
  // The operand stores no column, so the location carries just its file and line.
  return diag_error_at(DiagLocation{operand.file, operand.line, 0}, error);
}

}  // namespace

DeferredOperand asm_deferred_operand_from_text(std::string_view text, std::string file) {
  DeferredOperand operand;
  operand.file = std::move(file);
  TokenReader reader{std::string(text)};
  auto line = reader.read();
  if (line) {
    for (auto& entry : *line) {
      // End markers are dropped so that the parser receives the expression's tokens alone; blank
      // text therefore gives an empty list.
      if (entry.token.kind == TokenKind::Eol || entry.token.kind == TokenKind::Eof) continue;
      operand.tokens.push_back(std::move(entry.token));
    }
  }
  return operand;
}

Result<std::int64_t, AsmDiagnostic> asm_evaluate_deferred_operand(AssemblerContext& symbols,
                                                                  const DeferredOperand& operand) {
  auto expr = parse_expression(operand.tokens);
  if (!expr) return Err{operand_error(operand, expr.error())};
  auto value = evaluate_number_expression(*expr, symbols);
  if (!value) return Err{operand_error(operand, value.error())};
  return *value;
}

}  // namespace morvane
