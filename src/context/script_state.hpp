// The two context operations that the script host builds on: refusing state changes
// on the copy that a vesk(...) expression call runs on, and emitting one byte into the
// script's image. Run-time errors are texts, which the host raises in the script.
// Used on the assembly's thread, on the script's own copy of the context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "context/assembler_context.hpp"

namespace morvane {

// Refuses a state change while the context serves an expression call.
Result<void, std::string> script_state_guard(bool in_vesk_expression, std::string_view name);

// Emits one byte at the image's emission address and advances the location counter.
// The code size limit is a run-time error; a byte written over an earlier one is kept
// and, once per run, warned about in the context's script warnings.
Result<void, std::string> script_emit_byte(AssemblerContext& context, std::uint8_t value);

}  // namespace morvane
