/*
 * Routes one statement of a collected block to the rule for the kind of block that is open; Test,
 * Vesk and None do nothing here and succeed.
 */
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

}  // namespace morvane
