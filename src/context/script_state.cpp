#include "context/script_state.hpp"

#include <algorithm>

#include <fmt/core.h>

namespace morvane {

Result<void, std::string> script_state_guard(bool in_vesk_expression, std::string_view name) {
  if (!in_vesk_expression) return {};
  return Err{fmt::format(
      "`{}()` cannot change assembler state from a `vesk()` expression. Use a `!vesk` block", name)};
}

Result<void, std::string> script_emit_byte(AssemblerContext& context, std::uint8_t value) {
  auto written = mem_emit_byte(context.emitter.memory, value, context.session.slot_pages);
  if (!written) {
    AsmError error = std::move(written).error();
    if (error.kind() == AsmErrorKind::CodeSizeLimitExceeded)
      return Err{std::string("emit: code size limit exceeded")};
    // The bytes a script emits are replayed in the emit pass, which never reports an
    // overwrite; without this warning a script could overwrite code unnoticed.
    context.emitter.memory.reported_overlaps.insert(static_cast<std::int64_t>(error.uint_value(0)));
    auto& warnings = context.script_warnings;
    const bool reported = std::any_of(warnings.begin(), warnings.end(), [](const AsmDiagnostic& d) {
      return d.code == asm_error_code(AsmErrorKind::AddressAlreadyWritten);
    });
    if (!reported) warnings.push_back(ctx_warn_at_current(context, std::move(error)));
  }
  ++context.session.location;
  return {};
}

}  // namespace morvane
