// The statement processor: one statement of a line at a time (labels and constants at
// its start, directives through the handler map, instructions through the encoder), and
// the definition of labels. Operates on one Assembler on its own thread.
#pragma once

#include <span>
#include <string>

#include "assembler/assembler.hpp"

namespace morvane {

// Processes the statement installed by stmt_begin and every further statement that its
// leftover tokens form. Ok, or the first statement's diagnostic (already not appended:
// the caller appends it to the errors).
Result<void, AsmDiagnostic> process_statement(Assembler& assembler);

// A statement beginning with a name: a constant (`name = value`, `name equ value`) or
// a label at the current location.
Result<void, AsmDiagnostic> stmt_define_label(Assembler& assembler, const std::string& name);
// Defines a label at the current location (qualified in the current scope).
Result<void, AsmDiagnostic> define_label(Assembler& assembler, const std::string& name);
// Records a settled value when its tokens read a label.
void settled_value_record(Assembler& assembler, SettledWhat what, std::span<const Token> tokens, std::int64_t value,
                          const std::string& name = {});

}  // namespace morvane
