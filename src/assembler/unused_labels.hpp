// The unused-label check run after a successful assembly (`--find-unused`): one warning per
// label that nothing used, then the run's lint levels. Works on one Assembler on its thread.
#pragma once

#include "assembler/assembler.hpp"

namespace morvane {

// Commits the recorded symbol uses, then adds the warning "unused label {}" for every label
// nothing used, sorted by file, line and name, to `assembler.warnings`. A STRUCT instance and
// its members count as one label; kept, global and swept names and labels that execution
// falls through into another label are never reported. Finally the lint table decides whether each warning
// stays, vanishes or becomes an error in `assembler.errors`.
void asm_report_unused_labels(Assembler& assembler);

}  // namespace morvane
