// Lines of a multi-line `!vesk` block.
#include "assembler/collect_body.hpp"

namespace morvane {

Result<void, AsmDiagnostic> vesk_block_line(Assembler& assembler) {
  return Err{collect_not_supported(assembler, "a `!vesk` block")};
}

}  // namespace morvane
