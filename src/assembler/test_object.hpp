// `!test` blocks of an object build: they are not run here but travel in the object file.
// Each body is assembled into a section of its own, and each step is resolved into
// operands that only the link still has to settle (label references stay symbolic, the
// bytes of a span's file are embedded). Works on one Assembler on its own thread.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/test_block.hpp"

namespace morvane {

// The pass driver's first step in an object build: every recorded body, in order, is
// assembled into a new section "__test_{n}" (code and test flags) whose index joins
// `test_sections`. The first statement or script that fails is reported, and no later
// statement or body is assembled.
void test_bodies_into_sections(Assembler& assembler);

// The pass driver's test step in an object build: the steps of every test that has a
// section, set-up steps first, resolved into `object_tests`. The first failing step is
// reported, and the list keeps the tests before its test.
void test_prepare_object(Assembler& assembler);

// A value the assembly settles; an expression that depends on a label the link can move is
// refused ("`{}` cannot be relocated"). Errors are placed at the step.
Result<StepOperand, AsmDiagnostic> object_step_constant(Assembler& assembler, std::span<const Token> tokens,
                                                        const StepPosition& position);
// A symbol plus a constant offset stays symbolic (a label of a `!test` body is refused);
// any other expression goes through object_step_constant.
Result<StepOperand, AsmDiagnostic> object_step_address(Assembler& assembler, std::span<const Token> tokens,
                                                       const StepPosition& position);
// A span as three operands: where (address, physical address or 0), how many bytes, and
// what (the bytes of its file, else the fill value or 0).
Result<std::vector<StepOperand>, AsmDiagnostic> object_step_span(
    Assembler& assembler, const TestSpan& span, const std::optional<std::vector<Token>>& fill,
    const StepPosition& position);
// One recorded step in its object form.
Result<ObjectTestStep, AsmDiagnostic> test_step_resolve(Assembler& assembler, const TestStep& step);

// The emit pass's check of a chunk of a `!test` body, over the relocations its items
// recorded from `first` on: a relative jump must stay inside the bodies, and nothing may
// take the address of a body's own code.
Result<void, AsmDiagnostic> test_body_reference_check(const Assembler& assembler, std::size_t first);

}  // namespace morvane
