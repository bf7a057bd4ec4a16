// The conditional stack of an assembly: levels opened by IF/IFDEF/IFNDEF (or by the skip
// rule inside skipped code), their brace flags and opening positions.
// Operates on one Assembler on its own thread.
#pragma once

#include <cstdint>
#include <utility>

#include "assembler/assembler.hpp"

namespace morvane {

// Conditional level states: 0 assembling, 1 IF branch, 2 ELSE branch (both active while
// the condition byte is set), 3 nested in skipped code.
inline constexpr std::uint8_t kCondAssembling = 0;
inline constexpr std::uint8_t kCondIfBranch = 1;
inline constexpr std::uint8_t kCondElseBranch = 2;
inline constexpr std::uint8_t kCondSkippedNest = 3;
// What cond_pop answers when no level is open.
inline constexpr std::uint8_t kCondNone = 255;

// Pushes a level with the current file and line as its opening position.
void cond_push(Assembler& assembler, std::uint8_t state, std::uint8_t condition, bool braced);
// Pushes a level whose state follows from the enclosing one: an IF branch inside
// assembled code, a skipped nest inside code that is skipped. The condition is kept as given.
void cond_push_level(Assembler& assembler, bool condition, bool braced);
// Appends a (state, condition) pair only; ELSE uses it to replace the level it popped,
// keeping that level's brace flag and opening position.
void cond_stack_push_pair(Assembler& assembler, std::uint8_t state, std::uint8_t condition);
// Removes and returns the innermost pair only; state kCondNone when the stack is empty.
std::pair<std::uint8_t, std::uint8_t> cond_pop(Assembler& assembler);
// Pops the innermost level; "ENDIF without IF" when none is open.
Result<void, AsmDiagnostic> cond_end(Assembler& assembler);
// Pops every level above `depth`; with `report`, each is "unterminated IF" in the errors.
void cond_close_to_depth(Assembler& assembler, std::size_t depth, bool report);

}  // namespace morvane
