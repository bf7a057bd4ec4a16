// REP bodies: collecting the lines of a block REP.
#include "assembler/collect_body.hpp"

namespace morvane {

Result<void, AsmDiagnostic> rep_body_statement(Assembler& assembler) {
  return Err{collect_not_supported(assembler, "a REP body")};
}

}  // namespace morvane
