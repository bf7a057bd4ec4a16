// DataItem: one unit of assembled output (bytes, words, fills, expressions settled
// when written, relative jumps, skips), and emit_data_items, which writes a list of
// them at the current position with the checks of each pass.
// Items are plain values; writing uses the emitter and context it is given, on one thread.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "context/assembler_context.hpp"
#include "context/memory_model.hpp"
#include "context/reloc_expr.hpp"
#include "context/item_operand.hpp"
#include "diag/diagnostic.hpp"
#include "lex/token.hpp"

namespace morvane {

// Given a value outside the width's range, the error to report as a warning.
using RangeFunction = AsmError (*)(std::int64_t value);

// What a Value item reports for a value outside its width's range: the errors of the range
// functions the assembler hands on to items, kept as one byte so that an item stays small.
enum class RangeWarning : std::uint8_t { None, Truncated8, Truncated16, OutOfRange, Displacement };
// The error of the warning for `value`; none is never asked for.
AsmError range_warning_error(RangeWarning warning, std::int64_t value);

namespace item {
struct Byte {
  std::uint8_t value = 0;
};
struct Word {
  std::uint16_t value = 0;
};
struct Fill {
  std::uint32_t count = 0;
  std::uint8_t value = 0;
};
struct FillExpr {
  ItemOperand operand;
  std::uint32_t count = 0;
};
struct Value {
  ItemOperand operand;
  RangeWarning range = RangeWarning::None;
  ValueWidth width = ValueWidth::Byte;
};
struct Relative {
  ItemOperand operand;
};
struct Skip {
  std::uint32_t count = 0;
};
}  // namespace item

using DataItem =
    std::variant<item::Byte, item::Word, item::Fill, item::FillExpr, item::Value, item::Relative, item::Skip>;
// A chunk keeps a list of items for thousands of statements.
static_assert(sizeof(DataItem) <= 32);

using Diagnostics = std::vector<AsmDiagnostic>;

// Writes the items in order; stops at the first failing item and gives its diagnostic.
Result<void, AsmDiagnostic> emit_data_items(Emitter& emitter, std::span<const DataItem> items,
                                            AssemblerContext& context, Diagnostics& warnings,
                                            std::int64_t pass);
// The same for a list that begins with the `lead` bytes, each written as a Byte item would be.
Result<void, AsmDiagnostic> emit_data_items(Emitter& emitter, std::span<const std::uint8_t> lead,
                                            std::span<const DataItem> items, AssemblerContext& context,
                                            Diagnostics& warnings, std::int64_t pass);
// Writes the bytes as that many Byte items: each byte checked and written on its own.
Result<void, AsmDiagnostic> emit_plain_bytes(Emitter& emitter, std::span<const std::uint8_t> bytes,
                                             AssemblerContext& context, Diagnostics& warnings, std::int64_t pass);
// Writes the bytes at once when each of them would pass every check of emit_plain_bytes
// unseen: inside the address space and under the top, at fresh addresses of one slot that
// mem_emit_run_quick can place. Gives false and changes nothing otherwise.
bool emit_plain_bytes_quick(MemoryModel& memory, std::span<const std::uint8_t> bytes, SessionState& session);
Result<void, AsmDiagnostic> emit_item_byte(Emitter& emitter, std::uint8_t value, AssemblerContext& context,
                                           Diagnostics& warnings, std::int64_t pass);
Result<void, AsmDiagnostic> emit_item_word(Emitter& emitter, std::uint16_t value, AssemblerContext& context,
                                           Diagnostics& warnings, std::int64_t pass);
Result<void, AsmDiagnostic> emit_item_bytes(Emitter& emitter, std::span<const std::uint8_t> bytes,
                                            AssemblerContext& context, Diagnostics& warnings,
                                            std::int64_t pass);
// The tokens' value; in pass 1 a failure gives 0 without a diagnostic.
Result<std::int64_t, AsmDiagnostic> emit_item_value(AssemblerContext& context, std::span<const Token> tokens,
                                                    std::int64_t pass);
// The same for an item's operand: a name or number kept in place gives what its one token would.
Result<std::int64_t, AsmDiagnostic> emit_item_value(AssemblerContext& context, const ItemOperand& operand,
                                                    std::int64_t pass);
// Checks that count bytes fit at the location counter and advances it by count.
Result<void, AsmDiagnostic> emit_range_check(Emitter& emitter, std::int64_t count, AssemblerContext& context,
                                             Diagnostics& warnings, std::int64_t pass);
AsmDiagnostic code_size_limit_error(const MemoryModel& memory, const AssemblerContext& context);

}  // namespace morvane
