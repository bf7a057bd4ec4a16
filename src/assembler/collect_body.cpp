#include "assembler/collect_body.hpp"

namespace morvane {

Result<void, AsmDiagnostic> collect_body_statement(Assembler& assembler) {
  switch (assembler.collect.kind) {
    case CollectKind::Enum: return enum_body_statement(assembler);
    case CollectKind::Struct: return struct_body_statement(assembler);
    case CollectKind::Interface: return interface_body_statement(assembler);
    case CollectKind::Rep: return rep_body_statement(assembler);
    case CollectKind::Test:
    case CollectKind::Vesk:
    case CollectKind::None: break;
  }
  return {};
}

AsmDiagnostic collect_not_supported(const Assembler& assembler, const char* what) {
  AsmDiagnostic diag =
      asm_error_at(assembler, AsmError::make(AsmErrorKind::ScriptError, std::string(what) + " is not supported yet"));
  diag.code = 0;
  diag.help.reset();
  return diag;
}

}  // namespace morvane
