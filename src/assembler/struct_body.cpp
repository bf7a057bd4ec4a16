// ENUM, STRUCT and INTERFACE bodies.
#include "assembler/collect_body.hpp"

namespace morvane {

Result<void, AsmDiagnostic> enum_body_statement(Assembler& assembler) {
  return Err{collect_not_supported(assembler, "an ENUM body")};
}

Result<void, AsmDiagnostic> struct_body_statement(Assembler& assembler) {
  return Err{collect_not_supported(assembler, "a STRUCT body")};
}

Result<void, AsmDiagnostic> interface_body_statement(Assembler& assembler) {
  return Err{collect_not_supported(assembler, "an INTERFACE body")};
}

}  // namespace morvane
