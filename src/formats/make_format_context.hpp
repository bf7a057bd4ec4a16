// The FormatInput of an assembly: what one output write reads, built from an assembly
// result, with the header settings (`sp`, `pc`) evaluated now that every label is final.
// Works on one result on its own thread.
#pragma once

#include <optional>
#include <string_view>

#include "assembler/assembly_result.hpp"
#include "formats/output_format.hpp"

namespace morvane {

// Section flag of an `append` section, which only a link can place.
inline constexpr std::uint32_t kSectionFlagAppend = 0x200;

// Builds the input of one write of the given kind (none: the SLD file) to `output_path`.
// The input borrows the assembly's memory image, symbols and warning list.
Result<FormatInput, AsmDiagnostic> make_format_context(AssemblyResult& assembly, OutputKindCode kind,
                                                       std::string_view output_path);

// Evaluates a kept header operand; an absent one gives a setting without a value.
// Errors are reported at the operand's own file and line.
Result<EvaluatedSetting, AsmDiagnostic> output_eval_expression(AssemblyResult& assembly,
                                                               const std::optional<DeferredOperand>& operand);

}  // namespace morvane
