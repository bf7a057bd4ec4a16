// The conditional stack of an assembly: levels opened by IF/IFDEF/IFNDEF (or by the skip
// rule inside skipped code), with their brace flags and opening positions.
// Operates on one Assembler on its own thread.
#pragma once

#include <cstddef>

#include "assembler/assembler.hpp"

namespace morvane {

// Pushes a level with the current file and line as its opening position.
void cond_push(Assembler& assembler, ConditionalState state, bool braced);
// Pushes a level whose state follows from the enclosing one: inside assembled code (or at
// the top) it takes its IF branch when the condition holds and waits for ELSE otherwise;
// inside skipped code the whole level is skipped.
void cond_push_level(Assembler& assembler, bool condition, bool braced);
// Pops the innermost level; "ENDIF without IF" when none is open.
Result<void, AsmDiagnostic> cond_end(Assembler& assembler);
// Pops every level above `depth`; with `report`, each is "unterminated IF" in the errors.
void cond_close_to_depth(Assembler& assembler, std::size_t depth, bool report);

}  // namespace morvane
