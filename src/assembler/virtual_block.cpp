#include "assembler/virtual_block.hpp"

#include "assembler/statement_cursor.hpp"

namespace morvane {

Result<void, AsmDiagnostic> virtual_end(Assembler& assembler) {
  SessionState& s = assembler.ctx.session;
  if (!s.virtual_block) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndvirtualWithoutVirtual))};
  ctx_bind_pending_label(assembler.ctx);
  s.virtual_block.reset();
  // Labels after the block resolve at the image address again.
  s.location = assembler.emitter.memory.emit_address;
  stmt_reject_trailing_tokens(assembler);
  return {};
}

}  // namespace morvane
