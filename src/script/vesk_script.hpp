// The scripting host of an assembly: installing the Lua engine into a context,
// running a script text against a copy of the context, and turning what scripts
// printed or failed with into diagnostics. Everything here runs on the thread of
// the assembly that owns the context; separate assemblies share nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/assembler_context.hpp"
#include "context/memory_model.hpp"
#include "context/symbol_tables.hpp"
#include "diag/asm_error.hpp"
#include "diag/diagnostic.hpp"

namespace morvane {

struct ScriptEngineOptions {
  // Memory of all scripts of one assembly together, functions kept in the library included.
  std::size_t memory_limit = std::size_t{64} << 20;
  // Virtual-machine operations of one run or one call from an expression.
  std::int64_t operation_limit = 100000;
  // Nested function calls of one run.
  int call_depth_limit = 64;
  // Backstop for operations that are each cheap to count but costly to do (copying
  // or comparing long strings): a run taking longer than this fails.
  std::chrono::milliseconds time_limit{10000};
};

// Makes the engine of an assembly and puts it behind the context's engine handle,
// which every copy of the context shares. Call once, right after ctx_constructor().
void install_script_engine(AssemblerContext& context, ScriptEngineOptions options = {});

// What a successful run hands back for the assembler to adopt.
struct VeskAdoption {
  SymbolTables symbols;
  std::vector<PokeRecord> pokes;        // the whole list: earlier pokes, then the script's
  std::vector<AsmDiagnostic> warnings;  // made by `warn` during this run, in order
  std::uint8_t bank = 0;
  std::int64_t location = 0;
  std::int64_t statement_location = 0;
  MemoryModel memory;                  // replaces the assembler's own image
  std::size_t code_length_before = 0;  // length of the code stream when the run began
  std::vector<std::uint8_t> emitted;   // the bytes the script emitted, in order
};

struct VeskRunOutcome {
  // What the script printed, as Message diagnostics at the script's first line.
  // Present whether or not the run failed; append them to the warning list.
  std::vector<AsmDiagnostic> printed;
  // The failure of the run (severity Error); the statement that ran the script fails with it.
  std::optional<AsmDiagnostic> error;
  // 1090 warnings for functions that shadow those of scripts of another origin,
  // to be reported without help (asm_warn_plain).
  std::vector<AsmError> shadow_warnings;
  // Set when the run succeeded.
  std::optional<VeskAdoption> adoption;

  bool ok() const { return !error.has_value(); }
};

// Runs one script text. `assembler_image` is the assembler's own memory image (the
// script sees every byte assembled so far); `origin` says where the text came from
// ("the !vesk block at main.asm:12", a file path, ...); `script_line_base` is the
// source line that script line 1 stands for. The context gets the image copy and
// its shared library, cache and output change; nothing else of it changes: adopt
// the outcome with vesk_adopt_into_context.
VeskRunOutcome run_vesk_script(AssemblerContext& context, const MemoryModel& assembler_image,
                               std::string_view source, std::string_view origin,
                               std::int64_t script_line_base);

// Takes the symbol tables, pokes, bank and location counters of a successful run
// into the context. The warnings, the memory image and the byte chunk are the
// assembler's to take.
void vesk_adopt_into_context(AssemblerContext& context, VeskAdoption& adoption);

// Takes the printed lines out of the shared output list: at most 20 become Message
// diagnostics (error 1081), then one more says how many were left out. With a script
// text they lie at the script's line 1; without one at the current position.
std::vector<AsmDiagnostic> script_output_diagnostics(const AssemblerContext& context,
                                                     std::optional<std::string_view> script_source,
                                                     std::int64_t script_line_base);

// An Error diagnostic inside a script: in the current file at line
// script_line_base + line - 1 (line 1 when absent), 0-based column column - 1
// (0 when absent), showing that line of the script.
AsmDiagnostic script_error_diagnostic(const AssemblerContext& context, std::string_view message,
                                      std::optional<std::int64_t> line, std::optional<std::int64_t> column,
                                      std::string_view script_source, std::int64_t script_line_base,
                                      std::uint32_t code);

// True when the compiled script's run defined a function of that name.
bool script_defines_function(const CompiledScript& script, std::string_view name);

}  // namespace morvane
