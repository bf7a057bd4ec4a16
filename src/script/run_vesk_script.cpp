// Running one script text against a copy of the context, and the diagnostics of
// what scripts printed or failed with.
#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "script/lua_engine.hpp"
#include "script/vesk_script.hpp"

namespace morvane {

namespace {

// Runs one script text against a clone of the context, so that a failed run leaves the context's
// symbols, pokes and counters as they were. The engine comes from the context, the compiled text
// from the shared cache or a fresh compilation. After the run the printed lines are drained first,
// then failures are sorted out, and only a fully successful run joins the library and yields an
// adoption. The caller applies that adoption in a separate step, which moves parts of it into the
// context. Failures and printed lines share one diagnostic builder that maps script lines to
// source lines.
constexpr std::size_t kShownOutputLines = 20;

// Line `line` (from 1) of the text, without its line break; empty when there is none.
std::string script_line(std::string_view source, std::int64_t line) {
  std::size_t start = 0;
  for (std::int64_t i = 1; i < line; ++i) {
    const std::size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  if (start > source.size() || line < 1) return {};
  std::size_t end = source.find('\n', start);
  if (end == std::string_view::npos) end = source.size();
  std::string_view text = source.substr(start, end - start);
  // Texts with CRLF breaks would otherwise show a stray carriage return.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return std::string(text);
}

// Null when the handle is empty or holds another kind of engine, so callers must check. The
// returned pointer shares ownership, which keeps the engine alive during the run.
std::shared_ptr<LuaScriptEngine> engine_of(const AssemblerContext& context) {
  std::shared_ptr<ScriptEngine> engine =
      context.script_engine.with([](const std::shared_ptr<ScriptEngine>& e) { return e; });
  return std::dynamic_pointer_cast<LuaScriptEngine>(engine);
}

AsmDiagnostic script_failure(const AssemblerContext& context, std::string message,
                             std::optional<std::int64_t> line, std::string_view source,
                             std::int64_t line_base) {
  return script_error_diagnostic(context, message, line, std::nullopt, source, line_base,
                                 asm_error_code(AsmErrorKind::ScriptFunctionFailed));
}

}  // namespace

AsmDiagnostic script_error_diagnostic(const AssemblerContext& context, std::string_view message,
                                      std::optional<std::int64_t> line, std::optional<std::int64_t> column,
                                      std::string_view script_source, std::int64_t script_line_base,
                                      std::uint32_t code) {
  const std::int64_t script_line_number = line && *line >= 1 ? *line : 1;
  DiagLocation location;
  location.file = ctx_current_file_name(context.session);
  location.line = script_line_base + script_line_number - 1;
  location.column = column && *column > 0 ? static_cast<std::uint64_t>(*column - 1) : 0;
  AsmDiagnostic diag = diag_new(Severity::Error, code, std::move(location), std::string(message));
  diag.source_line = script_line(script_source, script_line_number);
  return diag;
}

std::vector<AsmDiagnostic> script_output_diagnostics(const AssemblerContext& context,
                                                     std::optional<std::string_view> script_source,
                                                     std::int64_t script_line_base) {
  // The exchange empties the shared list, so each line is reported only once.
  std::vector<std::string> lines =
      context.script_output.with([](std::vector<std::string>& list) { return std::exchange(list, {}); });
  std::vector<AsmDiagnostic> out;
  if (lines.empty()) return out;
  const std::size_t shown = std::min(lines.size(), kShownOutputLines);
  if (lines.size() > shown) {
    // With 25 lines, the slot at index 20 becomes "5 more lines..." and the list is cut to 21
    // entries. The slot exists because the size exceeds `shown`.
    lines[shown] = fmt::format("{} more lines, printed to stderr", lines.size() - shown);
    lines.resize(shown + 1);
  }
  for (std::string& line : lines) {
    AsmDiagnostic diag;
    if (script_source) {
      diag = script_error_diagnostic(context, line, 1, std::nullopt, *script_source, script_line_base,
                                     asm_error_code(AsmErrorKind::ScriptOutput));
    } else {
      diag = ctx_warn_at_current(context, AsmError::make(AsmErrorKind::ScriptOutput, std::move(line)));
    }
    // The builder used for script text sets Error, so the severity has to be overwritten here.
    diag.severity = Severity::Message;
    out.push_back(std::move(diag));
  }
  return out;
}

VeskRunOutcome run_vesk_script(AssemblerContext& context, const MemoryModel& assembler_image,
                               std::string_view source, std::string_view origin,
                               std::int64_t script_line_base) {
  VeskRunOutcome outcome;
  std::shared_ptr<LuaScriptEngine> engine = engine_of(context);
  if (!engine || !engine->ensure_started()) {
    outcome.error =
        script_failure(context, "Vesk script error: no script engine is available for this assembly",
                       std::nullopt, source, script_line_base);
    return outcome;
  }

  // Compile once per distinct text.
  const std::string key(source);
  std::shared_ptr<const CompiledScript> compiled =
      context.script_cache.with([&](const auto& cache) -> std::shared_ptr<const CompiledScript> {
        auto it = cache.find(key);
        return it == cache.end() ? nullptr : it->second;
      });
  // The registry references in a compiled text mean something only in the state of the engine that
  // made them. An entry of another engine is compiled anew and replaced in the cache; a failed
  // compilation is not cached.
  if (!compiled || compiled->engine != engine.get()) {
    auto made = engine->compile(source);
    if (!made) {
      outcome.error = script_failure(context, "Vesk compilation error: " + made.error().message,
                                     made.error().line, source, script_line_base);
      return outcome;
    }
    compiled = std::move(made).value();
    context.script_cache.with([&](auto& cache) { cache.insert_or_assign(key, compiled); });
  }

  // The script sees every byte assembled so far, and works on a copy.
  context.emitter.memory = assembler_image;
  AssemblerContext copy = assembler_context_clone(context);
  // The clone brings earlier warnings along; this count marks where those of the run begin.
  const std::size_t warnings_before = copy.script_warnings.size();
  // A snapshot from before this script is added, so the shadowing check below compares only with
  // earlier entries.
  const std::vector<ScriptLibraryEntry> library =
      context.script_library.with([](const std::vector<ScriptLibraryEntry>& list) { return list; });

  auto ran = engine->run(*compiled, copy, library);
  // Drained before the result is examined, so a failed run still reports what it printed.
  outcome.printed = script_output_diagnostics(context, source, script_line_base);

  if (!ran) {
    const ScriptFault& fault = ran.error();
    // The error recorded in the copy counts only while `ctx` still held this run's context; it is
    // then shown without a prefix and under its own code. Otherwise the engine's message is used.
    if (fault.ctx_intact && copy.script_error) {
      outcome.error = script_error_diagnostic(context, *copy.script_error, fault.line, std::nullopt, source,
                                              script_line_base, asm_error_code(AsmErrorKind::ScriptError));
    } else {
      outcome.error = script_failure(context, "Vesk script error: " + fault.message, fault.line, source,
                                     script_line_base);
    }
    return outcome;
  }
  // Returning here also keeps the script's functions out of the library.
  if (ran->ctx_replaced_by) {
    // Nothing of the run could be kept; saying so beats a silent success.
    outcome.error = script_failure(
        context,
        fmt::format("Vesk script error: `ctx` holds {} {} value at the end of the script instead of the "
                    "context, so nothing the script did was kept",
                    !ran->ctx_replaced_by->empty() &&
                            std::string_view("aeiou").find(ran->ctx_replaced_by->front()) != std::string_view::npos
                        ? "an"
                        : "a",
                    *ran->ctx_replaced_by),
        std::nullopt, source, script_line_base);
    return outcome;
  }

  const std::shared_ptr<const CompiledScript>& defined = ran->library_script;
  for (const std::string& function : defined->functions) {
    // Searches newest first and stops at the first entry that defines the name. If origins A, B
    // and B again define `f` in turn, the second run warns about A, while the third finds B and
    // stays silent.
    for (auto it = library.rbegin(); it != library.rend(); ++it) {
      if (!it->script || !script_defines_function(*it->script, function)) continue;
      if (it->origin != origin)
        outcome.shadow_warnings.push_back(
            AsmError::make(AsmErrorKind::ScriptFunctionShadowed, function, std::string(origin), it->origin));
      break;
    }
  }
  // Appending keeps the list in run order, which the backward search above relies on.
  context.script_library.with([&](std::vector<ScriptLibraryEntry>& list) {
    list.push_back(ScriptLibraryEntry{std::string(origin), defined});
  });

  VeskAdoption adoption;
  adoption.symbols = std::move(copy.symbols);
  adoption.pokes = std::move(copy.pokes);
  // With 3 warnings before the run and 5 after it, the last 2 are moved out.
  adoption.warnings.assign(
      std::make_move_iterator(copy.script_warnings.begin() + static_cast<std::ptrdiff_t>(warnings_before)),
      std::make_move_iterator(copy.script_warnings.end()));
  adoption.bank = copy.session.bank;
  adoption.location = copy.session.location;
  adoption.statement_location = copy.session.statement_location;
  adoption.memory = std::move(copy.emitter.memory);
  adoption.code_length_before = assembler_image.code.size();
  // Without growth `emitted` stays empty; if the stream had shrunk, the start would lie past the
  // end. Growing from 100 to 103 bytes yields those at 100 to 102.
  if (adoption.memory.code.size() > adoption.code_length_before)
    adoption.emitted.assign(
        adoption.memory.code.begin() + static_cast<std::ptrdiff_t>(adoption.code_length_before),
        adoption.memory.code.end());
  outcome.adoption = std::move(adoption);
  return outcome;
}

// Moves the symbols and pokes out, so an adoption can be applied only once. Its warnings, memory
// and emitted bytes are left in place for the caller.
void vesk_adopt_into_context(AssemblerContext& context, VeskAdoption& adoption) {
  context.symbols = std::move(adoption.symbols);
  context.pokes = std::move(adoption.pokes);
  context.session.bank = adoption.bank;
  context.session.location = adoption.location;
  context.session.statement_location = adoption.statement_location;
}

}  // namespace morvane
