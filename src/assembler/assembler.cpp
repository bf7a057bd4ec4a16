/*
 * Sets up the state of one assembly, gathers its options and warnings, and hands the finished data
 * over. Except for test failures, which bring their own position, diagnostics take theirs from the
 * context, so they must be made while the statement concerned is still the current one. Warnings
 * are stored in the assembler here, while the error helpers only return a diagnostic and leave
 * storing it to the caller. The hand-over moves the context and the diagnostic lists out, so it
 * has to be the last step.
 */
#include "assembler/assembler.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "diag/console.hpp"

namespace morvane {

Assembler assembler_new() {
  Assembler assembler{ctx_constructor()};
  assembler.emitter = emitter_new();
  return assembler;
}

void asm_verbose_info(bool verbose, std::string_view text) {
  if (verbose) print_styled_line(Style::Green, fmt::format("Info: {}", text));
}

void diagnostic_vec_clear(std::vector<AsmDiagnostic>& list) {
  // Clearing alone keeps the capacity; the second call asks the library to give that memory back
  // as well.
  list.clear();
  list.shrink_to_fit();
}

// Only the low three bits count, so code 9 names the same register as code 1.
std::string reg8_to_string(std::uint8_t code) { return token_display(Token::reg8(static_cast<Reg8>(code & 7))); }

std::string reg16_to_string(std::uint8_t code) {
  // Codes 0 to 9 are used as they are; a larger one, such as 12, falls back to the pair with code
  // 0.
  return token_display(Token::reg_pair(static_cast<RegPair>(code < 10 ? code : 0)));
}

void format_option_push(Assembler& assembler, std::uint16_t tag, std::vector<std::uint8_t> bytes) {
  assembler.build_options.push_back(BuildOption{tag, std::move(bytes)});
}

AsmDiagnostic test_failure_diagnostic(const CurrentPosition& position, const AsmError& error) {
  // A negative column is raised to 0 before the cast, since -1 would turn into a huge unsigned
  // column.
  AsmDiagnostic diag = diag_from_asm_error(
      Severity::Error, asm_error_code(error),
      DiagLocation{position.file, position.line, static_cast<std::uint64_t>(std::max<std::int64_t>(0, position.column))},
      error);
  diag.source_line = position.text;
  return diag;
}

AssemblyResult take_assembly_result(Assembler& assembler) {
  // The names are copied, not moved, because the macro table stays with the assembler.
  std::vector<std::string> macro_names;
  macro_names.reserve(assembler.macros.definitions.size());
  for (const auto& entry : assembler.macros.definitions) macro_names.push_back(entry.first);
  // Every member is made straight from the assembler's: nothing is built only to be replaced.
  return AssemblyResult{
      .memory = std::move(assembler.emitter.memory),
      .relocations = std::move(assembler.emitter.relocations),
      .symbols = std::move(assembler.ctx),
      .sections = std::move(assembler.sections),
      .line_records = std::move(assembler.line_records),
      .build_options = std::move(assembler.build_options),
      .image_header = std::move(assembler.image_header),
      .header_operands = std::move(assembler.header_operands),
      .tests = std::move(assembler.tests),
      .object_tests = std::move(assembler.object_tests),
      .warnings = std::move(assembler.warnings),
      .errors = std::move(assembler.errors),
      .entered_files = std::move(assembler.entered_files),
      .macro_names = std::move(macro_names),
      .device = assembler.settings.device,
      .output_kind = assembler.settings.output_kind,
      .source_path = assembler.source_path,
      .labels_path = assembler.labels_path,
      .sld_path = assembler.sld_path,
      .reloc_path = assembler.reloc_path,
      .report_path = assembler.report_path,
      .very_verbose = assembler.very_verbose,
      .gc_modules = assembler.gc_modules,
      .gc_libraries = assembler.gc_libraries,
  };
}

AsmDiagnostic asm_error_at(const Assembler& assembler, AsmError error) {
  return ctx_error_at_current(assembler.ctx, std::move(error));
}

void asm_warn(Assembler& assembler, AsmError error, std::optional<std::string> help) {
  // From pass 2 on the warning is dropped before a diagnostic is built, so a condition found only
  // there needs another way to be reported.
  if (assembler.ctx.session.pass >= 2) return;
  AsmDiagnostic diag = ctx_warn_at_current(assembler.ctx, std::move(error));
  if (assembler.ctx.session.pass < 1) {
    // Line -1 stands for "no line"; the source text goes with it, so that no line is quoted
    // without its number.
    diag.line = -1;
    diag.source_line.clear();
  }
  // Without a help text from the caller, any help the context gave the diagnostic stays.
  if (help) diag.help = std::move(help);
  assembler.warnings.push_back(std::move(diag));
}

AsmDiagnostic asm_not_supported_yet(const Assembler& assembler, std::string_view what) {
  return report_message_at_position(ContextReportView(assembler.ctx),
                                    std::string(what) + " is not supported yet", Severity::Error);
}

bool asm_wants_line_records(const Assembler& assembler) {
  return !assembler.sld_path.empty() || assembler.settings.output_kind == OutputKind::Obj;
}

}  // namespace morvane
