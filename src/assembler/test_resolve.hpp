// Resolving the recorded steps of `!test` blocks once the first pass has defined every
// label: operands evaluated with their range warnings, memory spans validated, errors
// placed at each step's own position. Works on one Assembler on its own thread.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/test_block.hpp"

namespace morvane {

// The range an operand of a step is checked against (a value outside warns and stays).
enum class StepRange : std::uint8_t { RegisterValue, Address, Byte, Count, Checksum };

// An error diagnostic at a step's recorded position.
AsmDiagnostic diag_error_at_position(const StepPosition& position, const AsmError& error);

Result<std::int64_t, AsmDiagnostic> resolve_step_value(Assembler& assembler, std::span<const Token> tokens,
                                                       StepRange range, const StepPosition& position);
Result<std::optional<std::int64_t>, AsmDiagnostic> resolve_optional_step_value(
    Assembler& assembler, const std::optional<std::vector<Token>>& tokens, StepRange range,
    const StepPosition& position);
Result<ResolvedSpan, AsmDiagnostic> resolve_test_span(Assembler& assembler, const TestSpan& span,
                                                      const StepPosition& position);

// Resolves one step list under the block's scope names (restored afterwards, also after
// an error). The first failing step ends the list with its diagnostic; warnings made
// before it stay in the assembly's warnings.
Result<std::vector<ResolvedStep>, AsmDiagnostic> deferred_item_checks(Assembler& assembler,
                                                                      std::span<const TestStep> steps,
                                                                      const ScopeNames& scope_names);

// The pass driver's test step for builds other than object files: for every finished
// block, the warnings about names only its body names that the decide pass removed,
// then its two step lists resolved into `assembler.tests`. The first failure is
// appended to the errors and leaves `assembler.tests` as it was.
void test_prepare_runnable(Assembler& assembler);

}  // namespace morvane
