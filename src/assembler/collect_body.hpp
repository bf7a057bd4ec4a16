// The body rules of blocks whose statements are collected instead of assembled: ENUM,
// STRUCT, INTERFACE and REP bodies, and the lines of a multi-line `!vesk` block.
// Operates on one Assembler on its own thread.
#pragma once

#include "assembler/assembler.hpp"

namespace morvane {

// One statement of an ENUM, STRUCT, INTERFACE or REP body (collect.kind tells which).
// Takes the tokens it handles from the statement; a failure leaves the block open.
Result<void, AsmDiagnostic> collect_body_statement(Assembler& assembler);

// The per-kind body rules behind collect_body_statement.
Result<void, AsmDiagnostic> enum_body_statement(Assembler& assembler);
Result<void, AsmDiagnostic> struct_body_statement(Assembler& assembler);
Result<void, AsmDiagnostic> interface_body_statement(Assembler& assembler);
Result<void, AsmDiagnostic> rep_body_statement(Assembler& assembler);

// A line of a multi-line `!vesk` block: adds the line text to the block and runs the
// block once its closing brace is found. The caller drops the line's tokens.
Result<void, AsmDiagnostic> vesk_block_line(Assembler& assembler);

}  // namespace morvane
