// Readers of operands that must be constant now (counts, bytes, bounded values), with
// their range warnings and settled-value records. Operate on one Assembler on its thread.
#pragma once

#include <cstdint>

#include "assembler/assembler.hpp"
#include "context/data_item.hpp"

namespace morvane {

// The next operand evaluated now; a value outside low..high reports range(value) as a
// warning and is still returned. No operand: "syntax error".
Result<std::int64_t, AsmDiagnostic> stmt_eval_int_range(Assembler& assembler, std::int64_t low, std::int64_t high,
                                                        RangeFunction range);
// The same for 0..limit-1.
Result<std::int64_t, AsmDiagnostic> stmt_eval_int_below(Assembler& assembler, std::int64_t limit,
                                                        RangeFunction range);
// 0..255 with the byte truncation warning.
Result<std::int64_t, AsmDiagnostic> stmt_eval_u8(Assembler& assembler);
// A DS/RS/REP count: evaluated now; a count whose tokens read a label is kept as a
// settled value (unless it reads `$`); sets the statement's reads_location flag when it
// reads `$`. No operand: "invalid expression".
Result<std::int64_t, AsmDiagnostic> stmt_eval_block_count(Assembler& assembler);

}  // namespace morvane
