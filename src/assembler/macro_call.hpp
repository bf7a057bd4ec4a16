// Macros and REP blocks in the statement language: recording a MACRO body, expanding a
// macro call or a REP block into the replay queue and running the expanded lines through
// the statement processor. Operates on one Assembler on its own thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"

namespace morvane {

using MacroResult = Result<void, AsmDiagnostic>;

// --- Recording ----------------------------------------------------------------------------
// The statement loop's hook, called with a statement installed: while a definition is
// open, records the line (or drops it when the definition is being discarded) and
// reports a recording error into `assembler.errors`. False when the line is not the
// recorder's (no definition open, END/ENDM, or the lone `}` of a braced definition).
bool macro_recorder_takes(Assembler& assembler);
// Records the installed statement into the open definition.
MacroResult macro_record_line(MacroTable& table, Assembler& assembler);
// ENDM, END or the closing brace of a braced definition.
MacroResult macro_end(MacroTable& table, Assembler& assembler);
// Opens a discarded definition after MACRO rejected its line; gives the diagnostic back.
AsmDiagnostic macro_begin(MacroTable& table, const std::string& name, AsmDiagnostic diag);
// The error for a token that should have named a macro (1060 for a reserved word, else 1029).
AsmError macro_check_name_token(const Token& token, const std::string& written);
// Whether `token` is a reserved word where a macro or parameter name is expected.
bool macro_name_is_reserved(const Token& token);
bool macro_table_contains(const MacroTable& table, const std::string& name);

// --- Expansion ----------------------------------------------------------------------------
// Binds the arguments (entries in source order), names the local labels of this expansion
// and pushes the expanded lines as a frame of the replay queue.
MacroResult macro_expand(MacroTable& table, Assembler& assembler, const std::string& name,
                         const std::vector<LexToken>& args);
// The next line of the innermost frame, or nothing when it is used up (the frame is removed).
std::optional<MacroLine> macro_next_line(MacroTable& table);
// Removes the innermost frame with the lines it still holds.
void macro_drop_frame(MacroTable& table);
// Processes the lines of the innermost frame one by one; the first error removes the
// frame and is returned, shown at the line of the body that failed.
MacroResult macro_replay_frame(Assembler& assembler);

// --- Calls --------------------------------------------------------------------------------
// The qualified name of the macro `name` names in the current scope, innermost first.
std::optional<std::string> macro_find_in_scope(const Assembler& assembler, const std::string& name);
// Expands the macro of exactly this name with the rest of the statement as its arguments.
MacroResult macro_invoke(Assembler& assembler, const std::string& name);
// macro_find_in_scope, falling back to the name as written, then macro_invoke.
MacroResult macro_call(Assembler& assembler, const std::string& name);
// The macro part of a statement that begins with a name: the statement's result when the
// name is a macro call; nothing when the statement goes on as a label, a constant or an
// unknown name. Warns when a column-0 label has the name of a macro.
std::optional<MacroResult> macro_name_statement(Assembler& assembler, const std::string& name, bool label_flag);
// Of the macro names one edit away from `lower` (lower-cased), the one defined first, for
// "did you mean".
std::optional<std::string> macro_suggestion(const Assembler& assembler, const std::string& lower);

// The remaining tokens of the statement with their line entries, in source order; the
// statement is left empty. Entries are made up (no text, column 0) when it has none.
std::vector<LexToken> stmt_take_rest_entries(Assembler& assembler);

}  // namespace morvane
