// `!message` and REGION: a text printed while the source is assembled, and the link-map
// word that ordinary source may not use.
#include <fmt/core.h>

#include "assembler/message_template.hpp"
#include "assembler/statement_cursor.hpp"
#include "diag/console.hpp"
#include "directives/directives.hpp"

namespace morvane {

DirectiveResult directive_message(Assembler& assembler) {
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  if (token->kind != TokenKind::Str)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                                      "expected a quoted string after `!message`"))};
  // The message points at its text, not at extra tokens that were dropped after it.
  const std::int64_t text_column = assembler.ctx.session.column;
  stmt_reject_trailing_tokens(assembler);
  assembler.ctx.session.column = text_column;
  auto text = expand_message_template(assembler, token->text, "!message");
  if (!text) return Err{std::move(text).error()};
  // The first pass prints it; later replays of the same statement stay quiet.
  if (assembler.ctx.session.pass == 1) {
    print_styled_line(Style::Cyan, fmt::format("Message: {}", *text));
    assembler.warnings.push_back(
        ctx_report_at(assembler.ctx, AsmError::make(AsmErrorKind::UserMessage, *text), Severity::Message));
  }
  return std::vector<DataItem>{};
}

DirectiveResult directive_region(Assembler& assembler) {
  return Err{asm_error_at(assembler, AsmError(AsmErrorKind::RegionOutsideLinkMap))};
}

}  // namespace morvane
