// Header operands (`!nex sp`, `!sna pc`, ... or the same settings of a project target):
// expressions kept as tokens until every label is final, then evaluated for the image
// writers. Works on one assembly's symbols on its thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "assembler/assembly_result.hpp"
#include "context/assembler_context.hpp"

namespace morvane {

// The operand that a setting's text gives, as if written in `file` (line 0). A text the
// token reader refuses leaves an empty expression.
DeferredOperand asm_deferred_operand_from_text(std::string_view text, std::string file);

// The operand's value over the assembly's final symbols. Errors are reported at the
// operand's own file and line.
Result<std::int64_t, AsmDiagnostic> asm_evaluate_deferred_operand(AssemblerContext& symbols,
                                                                  const DeferredOperand& operand);

}  // namespace morvane
