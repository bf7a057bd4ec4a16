// Running scripts for statements and adopting what they did.
#include "assembler/script_hooks.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "script/vesk_script.hpp"

namespace morvane {

namespace {


void append(std::vector<AsmDiagnostic>& to, std::vector<AsmDiagnostic>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

bool ends_with_vesk(std::string_view name) {
  if (name.size() < 5) return false;
  std::string tail(name.substr(name.size() - 5));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".vesk";
}

// Runs a script; on success adopts it. `relocate` rewrites the diagnostics made inside
// the script text (its failure and its printed lines) before they are kept.
template <typename Relocate>
Result<void, AsmDiagnostic> run_and_adopt(Assembler& assembler, std::string_view text, std::string_view origin,
                                          std::int64_t line_base, Relocate relocate) {
  CodeChunk chunk = chunk_position_record(assembler);
  // A script may write to memory where no chunk says: the emit pass then writes every chunk again.
  assembler.settled.image_exact = false;
  VeskRunOutcome outcome = run_vesk_script(assembler.ctx, assembler.emitter.memory, text, origin, line_base);
  for (AsmDiagnostic& printed : outcome.printed) relocate(printed);
  append(assembler.warnings, outcome.printed);
  if (outcome.error) {
    relocate(*outcome.error);
    return Err{std::move(*outcome.error)};
  }
  for (AsmError& shadow : outcome.shadow_warnings) asm_warn_plain(assembler, std::move(shadow));
  if (!outcome.adoption) return {};
  VeskAdoption& adoption = *outcome.adoption;
  vesk_adopt_into_context(assembler.ctx, adoption);
  append(assembler.warnings, adoption.warnings);
  assembler.emitter.memory = std::move(adoption.memory);
  if (!adoption.emitted.empty()) {
    // The emit pass builds the image again from the chunks: the script's bytes need one.
    chunk.labels = assembler.chunk_sources.take_labels(assembler.pending_labels);
    chunk.index = assembler.chunks.size();
    chunk.items.reserve(adoption.emitted.size());
    for (std::uint8_t byte : adoption.emitted) chunk.items.emplace_back(item::Byte{byte});
    assembler.chunks.push_back(std::move(chunk));
  }
  stmt_discard_rest(assembler);
  return {};
}

}  // namespace

Result<void, AsmDiagnostic> asm_run_vesk_script(Assembler& assembler, std::string_view text,
                                                std::string_view origin, std::int64_t line_base) {
  return run_and_adopt(assembler, text, origin, line_base, [](AsmDiagnostic&) {});
}

Result<void, AsmDiagnostic> vesk_run_script_file(Assembler& assembler, const std::string& path,
                                                 std::string_view origin, const std::string& text) {
  if (text.empty()) return {};
  // Diagnostics inside the script name the script file and its own lines, not the
  // statement that loaded it.
  const std::string shown = path;
  return run_and_adopt(assembler, text, origin, 1, [&shown](AsmDiagnostic& diag) { diag.file = shown; });
}

Result<void, AsmDiagnostic> vesk_include_file(Assembler& assembler, const std::string& path,
                                              const std::string& text) {
  return vesk_run_script_file(assembler, path, path, text);
}

void stmt_script_output(Assembler& assembler) {
  // Runs after every statement; nearly always nothing was printed.
  if (assembler.ctx.script_output.with([](const std::vector<std::string>& list) { return list.empty(); })) return;
  std::vector<AsmDiagnostic> printed = script_output_diagnostics(assembler.ctx, std::nullopt, 0);
  append(assembler.warnings, printed);
}

namespace {

// Where the `{` of a `!vesk` statement's block starts (the directive also written `vesk`,
// in any letter case), or none when the line is no such statement.
std::optional<std::size_t> vesk_statement_brace(std::string_view line_text) {
  std::size_t i = line_text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  if (line_text[i] == '!') ++i;
  std::string word(line_text.substr(i, 4));
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  if (word != "vesk") return std::nullopt;
  const std::size_t first = line_text.find_first_not_of(" \t", i + 4);
  if (first == std::string_view::npos || line_text[first] != '{') return std::nullopt;
  return first;
}

bool skipped_by_conditionals(const Assembler& assembler) {
  return !assembler.conditional_levels.empty() && !cond_level_assembles(assembler.conditional_levels.back());
}

// A `!vesk` statement read from its raw line; its failure is the statement's.
Result<void, AsmDiagnostic> raw_vesk_statement(Assembler& assembler, std::string_view line_text, std::size_t brace) {
  if (skipped_by_conditionals(assembler)) return {};
  if (const auto& block = assembler.ctx.session.virtual_block) {
    AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::NotAllowedInVirtual, "!vesk"));
    diag.help =
        fmt::format("the block opened at {}:{}. Close it with `!endvirtual` first", block->file, block->line);
    return Err{std::move(diag)};
  }
  const std::int64_t line = ctx_current_line(assembler.ctx.session);
  assembler.script_block_origin = static_cast<std::uint64_t>(std::max<std::int64_t>(0, line));
  return vesk_block_start(assembler, line_text, brace, line);
}

}  // namespace

std::optional<Result<void, AsmDiagnostic>> stmt_raw_script_line(Assembler& assembler, std::string_view line_text,
                                                                std::int64_t line_number) {
  const bool collecting = assembler.collect.kind == CollectKind::Vesk;
  const std::optional<std::size_t> brace = collecting ? std::nullopt : vesk_statement_brace(line_text);
  if (!collecting && !brace) return std::nullopt;
  SessionState& s = assembler.ctx.session;
  if (!s.line_numbers.empty()) s.line_numbers.back() = line_number;
  ctx_set_line_text(assembler.ctx, line_text);
  stmt_discard_rest(assembler);
  s.column = 0;
  s.statement_location = s.location;
  if (collecting) return vesk_block_text_line(assembler, line_text);
  ++assembler.statement_count;
  if (auto done = raw_vesk_statement(assembler, line_text, *brace); !done)
    assembler.errors.push_back(std::move(done).error());
  return Result<void, AsmDiagnostic>{};
}

bool vesk_names_script_file(std::string_view name) { return ends_with_vesk(name); }

Result<void, AsmDiagnostic> test_body_run_scripts(Assembler& test_assembler, const TestBlock& block,
                                                  std::size_t entry, std::size_t& next) {
  while (next < block.scripts.size() && (entry >= block.body.size() || block.scripts[next].index <= entry)) {
    const TestScriptBlock& script = block.scripts[next++];
    if (script.text.empty()) continue;
    session_reset(test_assembler.ctx, PositionRecord{block.file, "", script.line});
    if (auto ran = asm_run_vesk_script(test_assembler, script.text, "a !vesk block in a !test body", script.line);
        !ran)
      return ran;
  }
  return {};
}

}  // namespace morvane
