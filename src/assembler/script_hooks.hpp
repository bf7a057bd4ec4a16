// Scripts in the statement language: running a script text for a statement and adopting
// what it did (symbols, pokes, warnings, location, bytes), script files named by `!vesk`
// or INCLUDE, what scripts printed during a statement, and the script blocks of `!test`
// bodies. Works on one Assembler on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assembler/assembler.hpp"

namespace morvane {

// Runs a script text for the current statement: compiles and runs it on a copy of the
// context, then adopts the copy's symbols, pokes, warnings, bank, location counters and
// image, and keeps the bytes it emitted as one chunk that the emit pass writes again.
// Script line 1 stands for source line `line_base` of the current file. Printed lines
// become Message diagnostics; a failure is the statement's diagnostic and changes nothing.
Result<void, AsmDiagnostic> asm_run_vesk_script(Assembler& assembler, std::string_view text,
                                                std::string_view origin, std::int64_t line_base);

// A script file's text (`!vesk "file.vesk"`, INCLUDE of a `.vesk` file): run under the
// file's path as its origin, with diagnostics placed in that file at the script's own
// lines. An empty text does nothing. `path` is the path as diagnostics show it.
Result<void, AsmDiagnostic> vesk_include_file(Assembler& assembler, const std::string& path,
                                              const std::string& text);

// The same for a script file under another origin (`!vesk "name.vesk"` uses the name as
// written, so that `vesk.name.f(...)` finds its functions).
Result<void, AsmDiagnostic> vesk_run_script_file(Assembler& assembler, const std::string& path,
                                                 std::string_view origin, const std::string& text);
// True when a name ends with ".vesk" in any letter case.
bool vesk_names_script_file(std::string_view name);

// After each statement: what `vesk(...)` calls in its expressions printed becomes
// Message diagnostics at the current position (at most 20, then one line for the rest).
void stmt_script_output(Assembler& assembler);

// The `!vesk` block that starts at the first `{` at or after byte `from` of the source
// line: a block closed on the line runs at once (or joins the open `!test` body); one
// that is not makes the collect state the block, which vesk_block_text_line continues.
// Without a `{`: "syntax error: expected `{` after `!vesk`". Drops the statement's tokens.
Result<void, AsmDiagnostic> vesk_block_start(Assembler& assembler, std::string_view line, std::size_t from,
                                             std::int64_t line_base);
// "the !vesk block at {file}:{line}" for the block starting at `line` of the current file:
// where its script comes from, in the messages of its run.
std::string vesk_block_location(const SessionState& session, std::int64_t line);
// One raw source line of the open multi-line block; runs the block at its closing brace.
Result<void, AsmDiagnostic> vesk_block_text_line(Assembler& assembler, std::string_view line);
// The byte offset of character column `column` (0-based) of a UTF-8 line.
std::size_t vesk_line_offset(std::string_view line, std::uint64_t column);

// A raw source line for the statement loop: a line of an open multi-line `!vesk` block
// (blank lines included), or a line the token reader refused that is a `!vesk` statement
// with a block (script text has Lua's lexical rules, not the assembler's). None when the
// line is neither. A block line gives the block's outcome, whose failure ends the text; a
// statement's failure goes to the error list and the result is Ok.
std::optional<Result<void, AsmDiagnostic>> stmt_raw_script_line(Assembler& assembler, std::string_view line_text,
                                                                std::int64_t line_number);

// The script blocks of a `!test` body that stand before body entry `entry` (all
// remaining ones when `entry` is past the end), run in order on the test's assembler
// with the origin "a !vesk block in a !test body". `next` counts the blocks run so far.
Result<void, AsmDiagnostic> test_body_run_scripts(Assembler& test_assembler, const TestBlock& block,
                                                  std::size_t entry, std::size_t& next);

}  // namespace morvane
