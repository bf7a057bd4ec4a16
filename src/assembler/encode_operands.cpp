// Operand helpers of the instruction encoders.
#include "assembler/encode_operands.hpp"

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"

namespace morvane {

bool enc_next_is_comma(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  // A null peek means the statement has no tokens left, which counts as no comma; the token is
  // only looked at, not taken.
  return next != nullptr && next->is_punct(Punct::Comma);
}

Result<TakenToken, AsmDiagnostic> enc_take(Assembler& assembler) {
  // The mark has to be made before the take, while the token is still next; enc_put_back later
  // relies on it.
  const TakeMark mark = stmt_mark_next(assembler);
  const Token* token = stmt_take(assembler);
  if (token == nullptr) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnexpectedEndOfLine))};
  return TakenToken{token, mark};
}

void enc_put_back(Assembler& assembler, const TakenToken& taken) {
  // Undoing the take is tried first, and a true result ends the work; otherwise the token itself
  // is put back under the same mark.
  if (stmt_undo_take(assembler, taken.mark)) return;
  stmt_put_back_marked(assembler, *taken.token, taken.mark);
}

bool is_value_start(const Token& token, bool directive_words) {
  switch (token.kind) {
    case TokenKind::Identifier:
    case TokenKind::GlobalRef:
    case TokenKind::Number:
    case TokenKind::Operator:
    case TokenKind::PseudoCall:
      return true;
    case TokenKind::Directive:
      return directive_words;
    default:
      return false;
  }
}

std::vector<Token> group_tokens(const Token& group) {
  // Walking the list backwards copies it into source order and leaves the group as it was: stored
  // c, b, a comes out as a, b, c.
  return std::vector<Token>(group.list.rbegin(), group.list.rend());
}

AsmDiagnostic enc_error(const Assembler& assembler, AsmErrorKind kind) {
  return asm_error_at(assembler, AsmError(kind));
}

AsmDiagnostic enc_syntax_error(const Assembler& assembler, std::string detail) {
  return asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, std::move(detail)));
}

AsmDiagnostic enc_invalid_instruction(const Assembler& assembler, std::string detail) {
  return asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidInstruction, std::move(detail)));
}

}  // namespace morvane
