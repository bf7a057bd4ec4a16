// The entry points of one assembly: run preparation, the first pass over a main file or
// over a text held in memory, the pass driver and the emit pass. The build runner calls
// assembler_new, applies its settings, then asm_first_pass_main, then writes the outputs.
// One Assembler per call, on one thread.
#pragma once

#include <string>
#include <string_view>

#include "assembler/assembler.hpp"

namespace morvane {

// Resets the per-run state for the main file `main_path` (first-pass results, errors,
// warnings that have a position, write marks) and prints the verbose set-up lines.
void assembler_prepare_run(Assembler& assembler, const std::string& main_path);

// Reads the main file and runs the whole assembly: first pass, pass driver (decide pass,
// emit pass). Ok when the assembly has no error; otherwise the first error. Every
// diagnostic stays in `assembler.errors` and `assembler.warnings` either way.
Result<void, AsmDiagnostic> asm_first_pass_main(Assembler& assembler, const std::string& main_path);

// The same over a text held in memory, as if it were the file `name`.
Result<void, AsmDiagnostic> asm_assemble_in_memory(Assembler& assembler, std::string text, const std::string& name);

// A whole assembly of the text of a document held in memory, as the main file `name`: the run
// is prepared, the entered-file list restarts with `name`, the first pass reads the text and
// the pass driver runs. Every diagnostic, the first pass's reader error included, ends up in
// `assembler.errors` and `assembler.warnings`; nothing else is reported.
void asm_assemble_document(Assembler& assembler, std::string text, const std::string& name);

// The statements of a file named by INCLUDE, inside the running assembly: a new file level
// with the run's definitions, the statement loop, the level closed again. Statement errors
// go to `assembler.errors`; the result is a reader error (the level then stays open).
Result<void, AsmDiagnostic> asm_include_file_statements(Assembler& assembler, std::string text,
                                                        const std::string& name);

// What runs after the first pass: open-block reports, GLOBAL list, decide and emit pass.
Result<void, AsmDiagnostic> asm_pass_driver(Assembler& assembler);
// Replays the chunks into a fresh memory image (pass 2) and applies script pokes. With the
// plan None (see settled_plan) it writes only the changeable chunks into the first pass's image.
Result<void, AsmDiagnostic> asm_emit_pass(Assembler& assembler, FullReplay plan = FullReplay::NotPlanned);
// Between the first pass and the emit pass: sweeps unreached MODULE code under the gc options,
// places MODULE bodies after the main code and re-checks values settled before placement.
Result<void, AsmDiagnostic> asm_decide_pass(Assembler& assembler);

}  // namespace morvane
