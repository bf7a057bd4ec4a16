// The pass driver: what runs between the first pass and the outputs (end-of-source
// checks, GLOBAL and KEEP lists, decide pass, emit pass, lint levels, size report).
#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "assembler/module_scope.hpp"
#include "assembler/static_assertion.hpp"
#include "assembler/test_object.hpp"
#include "assembler/test_resolve.hpp"
#include "diag/console.hpp"

namespace morvane {

namespace {

// What a listing statement left: its file, line and line text, as views.
struct ListedPlace {
  std::string_view file;
  std::int64_t line;
  std::string_view text;
};

// Two overloads of this name let sorted_entries and the callers treat both kinds of map value
// alike. A PositionRecord carries its own text, so the tables go unused here. The views point into
// the record, which must outlive them.
ListedPlace listed_place(const SymbolTables&, const PositionRecord& position) {
  return {position.file, position.line, position.text};
}
// A StatementPlace holds only a key to its line text, which the tables turn back into text.
ListedPlace listed_place(const SymbolTables& tables, const StatementPlace& place) {
  return {place.file.str(), place.line, tables.statement_texts.text(place.text)};
}
// The file alone, which the sort keys take for every entry (the text only breaks ties).
std::string_view listed_file(const PositionRecord& position) { return position.file; }
std::string_view listed_file(const StatementPlace& place) { return place.file.str(); }

// The entries of a name -> statement map in the order of file, line, name and text; the
// entries stay in the map and are sorted in place of copies of their names and statements.
// Nearly every pair of entries differs in file or line: each file gets its rank in name order
// once, so that the sort compares two numbers where it would compare two file names, and only
// entries of one line compare their texts.
template <class Place>
std::vector<const typename SymbolTables::Map<Place>::value_type*> sorted_entries(
    const SymbolTables& tables, const SymbolTables::Map<Place>& map) {
  using Listed = typename SymbolTables::Map<Place>::value_type;
  using FileRanks = std::map<std::string_view, std::uint32_t>;
  // The files by name, each with its rank; a run of entries of the file before skips the look-up.
  FileRanks files;
  // File and map position of the entry before, so that neighbouring entries of one file cost a
  // single look-up.
  std::string_view last_file;
  // A std::map iterator stays valid while more files are inserted, so each Keyed can hold one
  // before the ranks are known and read the finished rank through it during the sort.
  typename FileRanks::iterator last_at;
  struct Keyed {
    typename FileRanks::iterator file;
    std::int64_t line;
    const Listed* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(map.size());
  for (const Listed& entry : map) {
    const std::string_view file = listed_file(entry.second);
    // The empty check covers the first entry: last_at points nowhere yet, and an entry with an
    // empty file name would equal the initial last_file.
    if (keyed.empty() || file != last_file) {
      // The 0 is a placeholder. A rank is final only once every file is in the map, since a later
      // name may sort before this one.
      last_at = files.try_emplace(file, 0).first;
      last_file = file;
    }
    keyed.push_back({last_at, entry.second.line, &entry});
  }
  std::uint32_t rank = 0;
  // The map iterates in name order: files met as `b.asm`, then `a.asm` end up with ranks 1 and 0.
  for (auto& [file, its_rank] : files) its_rank = rank++;
  std::sort(keyed.begin(), keyed.end(), [&tables](const Keyed& a, const Keyed& b) {
    if (a.file->second != b.file->second) return a.file->second < b.file->second;
    if (a.line != b.line) return a.line < b.line;
    if (a.entry->first != b.entry->first) return a.entry->first < b.entry->first;
    return listed_place(tables, a.entry->second).text < listed_place(tables, b.entry->second).text;
  });
  // The result points into the caller's map, so that map must not lose entries while the list is
  // in use.
  std::vector<const Listed*> entries;
  entries.reserve(keyed.size());
  for (const Keyed& k : keyed) entries.push_back(k.entry);
  return entries;
}

// Builds an error for a statement read long ago. Only its file, line and text were kept, hence
// column 0.
AsmDiagnostic error_at_statement(const ListedPlace& place, const AsmError& error) {
  AsmDiagnostic diag = diag_error_at(DiagLocation{std::string(place.file), place.line, 0}, error);
  diag.source_line = std::string(place.text);
  return diag;
}

// Errors are appended in the order KEEP, interface lists, GLOBAL, each list by file and line. That
// order matters because asm_pass_driver returns the first error of the list.
void check_keep_and_global(Assembler& assembler) {
  AssemblerContext& ctx = assembler.ctx;
  const SymbolTables& t = ctx.symbols;
  for (const auto* entry : sorted_entries(t, t.keep)) {
    const auto& [name, position] = *entry;
    if (!ctx_label_value(ctx, name))
      assembler.errors.push_back(error_at_statement(listed_place(t, position),
                                                    AsmError::make(AsmErrorKind::UndefinedKeepSymbol, name)));
  }
  check_interface_lists(assembler);
  // `t` is a const view of the same tables. Appending to global_list leaves t.global alone, so the
  // pointers from sorted_entries hold during the loop.
  ctx.symbols.global_list.reserve(t.global_list.size() + t.global.size());
  for (const auto* entry : sorted_entries(t, t.global)) {
    const auto& [name, place] = *entry;
    // A GLOBAL name may be a label or a constant. Names are appended in source order and not in
    // the map's order, which keeps the list the same from run to run.
    if (t.labels().count(name) || t.constants().count(name))
      ctx.symbols.global_list.push_back(name);
    else
      assembler.errors.push_back(error_at_statement(
          listed_place(t, place), AsmError::make(AsmErrorKind::UndefinedGlobalSymbol, name)));
  }
}

void report_unterminated(Assembler& assembler, const std::string& what, std::string help) {
  AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::Unterminated, what));
  diag.help = std::move(help);
  assembler.errors.push_back(std::move(diag));
}

// The module, virtual block and collected body are checked independently, so a source that ends
// inside several of them gets an error for each.
void report_open_blocks(Assembler& assembler) {
  const SessionState& s = assembler.ctx.session;
  // Only the innermost open module is reported, even when several are nested.
  if (!s.modules.empty()) {
    AsmDiagnostic diag =
        asm_error_at(assembler, AsmError::make(AsmErrorKind::UnterminatedModule, s.modules.back().name));
    diag.help =
        s.modules.back().braced ? "close it with ENDMODULE or a closing brace" : "close it with ENDMODULE";
    assembler.errors.push_back(std::move(diag));
  }
  if (s.virtual_block) {
    const VirtualBlock& block = *s.virtual_block;
    report_unterminated(
        assembler,
        fmt::format("`!virtual` block at {}", format_hex_word(static_cast<std::uint64_t>(block.address))),
        fmt::format("opened at {}:{}. Close it with {}", block.file, block.line,
                    block.braced ? "`!endvirtual` or a closing brace" : "`!endvirtual`"));
  }
  const CollectState& c = assembler.collect;
  const auto close_with = [](const char* closer) { return fmt::format("close it with `{}`", closer); };
  // At most one body is being collected at a time, so one case applies. The closers offered
  // include a brace only where the block was opened with one.
  switch (c.kind) {
    case CollectKind::Enum:
      report_unterminated(assembler, fmt::format("ENUM `{}`", c.name), close_with("ENDE or END"));
      break;
    case CollectKind::Struct:
      report_unterminated(assembler, fmt::format("STRUCT `{}`", c.name),
                          close_with(c.braced ? "ENDS, END or a closing brace" : "ENDS or END"));
      break;
    case CollectKind::Interface:
      report_unterminated(assembler, fmt::format("INTERFACE in library `{}`", c.name),
                          close_with(c.braced ? "ENDINTERFACE, END or a closing brace" : "ENDINTERFACE or END"));
      break;
    case CollectKind::Rep:
      report_unterminated(assembler, "REP block", close_with(c.braced ? "ENDR, END or a closing brace" : "ENDR or END"));
      break;
    case CollectKind::Test:
      report_unterminated(assembler, fmt::format("`!test \"{}\"`", c.name),
                          close_with(c.braced ? "!endtest or a closing brace" : "!endtest"));
      break;
    case CollectKind::Vesk: report_unterminated(assembler, "!vesk block", close_with("a closing brace")); break;
    // Recording a MACRO is tracked in the macro table and not as a CollectKind, so it is looked
    // for only when nothing else is being collected.
    case CollectKind::None:
      if (assembler.macros.recording)
        report_unterminated(assembler, fmt::format("MACRO `{}`", assembler.macros.recording_name.value_or("")),
                            close_with(assembler.macros.brace_body ? "ENDM, END or a closing brace" : "ENDM or END"));
      break;
  }
}

void warn_code_before_first_org(Assembler& assembler) {
  if (!assembler.before_first_org) return;
  // The record is moved out before the reset destroys it. With the optional empty, a second call
  // adds no further warning.
  auto [source, address] = std::move(*assembler.before_first_org);
  assembler.before_first_org.reset();
  AsmError error = AsmError::make(AsmErrorKind::CodeBeforeFirstOrg, format_hex_word(address));
  // Line -1 is the fallback for a record without a file; otherwise the block below fills in the
  // real place.
  AsmDiagnostic diag = diag_from_asm_error(Severity::Warning, asm_error_code(error),
                                           DiagLocation{assembler.source_path, -1, 0}, error);
  diag.help = "give it its own ORG, or put it in a MODULE";
  if (!source.file.empty()) {
    diag.file = source.file;
    diag.line = static_cast<std::int64_t>(source.line);
    // The column is the zero-based offset of the first character that is neither space nor tab:
    // two leading spaces give 2, and a blank line gives 0.
    diag.column = source.line_text.find_first_not_of(" \t") == std::string::npos
                      ? 0
                      : source.line_text.find_first_not_of(" \t");
    diag.source_line = source.line_text;
    // Where the line was written and where it was read can differ. The warning then names the
    // former and a note adds the latter.
    if (source.read_file != source.file || source.read_line != source.line)
      diag = diag_add_assembled_here_note(std::move(diag),
                                          DiagLocation{source.read_file, static_cast<std::int64_t>(source.read_line), 0});
  }
  assembler.warnings.push_back(std::move(diag));
}

void print_size_report(const Assembler& assembler) {
  if (!assembler.very_verbose) return;
  const MemoryModel& memory = assembler.emitter.memory;
  const std::uint64_t size = mem_measured_size(memory);
  const std::uint64_t limit = memory.code_size_limit;
  // Integer division rounds down: 1000 of 8192 bytes shows as 12%. A limit of 0 would divide by
  // zero, so it shows 0%.
  const std::uint64_t percent = limit == 0 ? 0 : size * 100 / limit;
  // The option is named as the source of the limit only when its value does not exceed the limit
  // in force; a larger `-M` value is not what bounds the code.
  const bool by_option = assembler.settings.max_code_size && *assembler.settings.max_code_size <= limit;
  print_detail(true, fmt::format("code size {} of {} bytes ({}%), against {}", size, limit, percent,
                                 by_option ? "the `-M` limit" : "the device's default size limit"));
  std::vector<OwnerExtent> owners = ctx_extents_by_owner(assembler.ctx);
  // Ordered by start address, then by owner name for extents that start together.
  std::stable_sort(owners.begin(), owners.end(), [](const OwnerExtent& a, const OwnerExtent& b) {
    return std::tie(a.start, a.owner) < std::tie(b.start, b.owner);
  });
  for (const OwnerExtent& o : owners) {
    // The end is exclusive: $1000..$1003 is 3 bytes.
    const std::int64_t span = o.end - o.start;
    print_detail(true, fmt::format("`{}` placed at ${:04X}..${:04X}, {} {}", o.owner, o.start, o.end, span,
                                   span == 1 ? "byte" : "bytes"));
  }
}

}  // namespace

// Errors are gathered instead of ending the run at the first one, so a failed check does not hide
// what later steps find. The steps depend on each other's results and their order must be kept.
Result<void, AsmDiagnostic> asm_pass_driver(Assembler& assembler) {
  AssemblerContext& ctx = assembler.ctx;
  test_bodies_into_sections(assembler);
  // Done before the KEEP and GLOBAL checks, which look names up in the tables.
  ctx_bind_pending_label(ctx);
  // The last section has no successor to end it, so it ends where the first pass stopped, in both
  // address and emit address.
  if (!assembler.sections.empty()) {
    assembler.sections.back().end_address = ctx.session.location;
    assembler.sections.back().end_emit = assembler.emitter.memory.emit_address;
  }
  ctx_commit_symbol_uses(ctx);
  check_keep_and_global(assembler);
  report_open_blocks(assembler);
  // A failure here is only recorded; the assertions and the emit pass still run.
  if (auto decided = asm_decide_pass(assembler); !decided) assembler.errors.push_back(std::move(decided).error());
  evaluate_static_assertions(assembler);

  test_prepare_runnable(assembler);
  test_prepare_object(assembler);
  ctx.session.pass = 2;
  FullReplay plan = settled_plan(assembler);
  // Relocations are resolved only if no full replay is planned already and there are gathers. If
  // resolving fails, the plan becomes a full replay.
  if (plan == FullReplay::None && assembler.settled.gathers && !settled_resolve_relocations(assembler))
    plan = FullReplay::NameClash;
  // A full replay writes the bytes again, so the marks of earlier writes are dropped first.
  if (plan != FullReplay::None) mem_clear_written_marks(assembler.emitter.memory);
  asm_verbose_info(assembler, "second pass");
  (void)asm_emit_pass(assembler, plan);  // its errors are in the list already
  // Must come before the lint levels, so that they apply to this warning too.
  warn_code_before_first_org(assembler);
  apply_assembler_lint_levels(assembler.lints, assembler.warnings, assembler.errors);
  // Asked only after the lint levels, which are given both lists. The caller receives the first
  // error; the whole list stays in the assembler.
  if (!assembler.errors.empty()) return Err{assembler.errors.front()};
  print_size_report(assembler);
  return {};
}

}  // namespace morvane
