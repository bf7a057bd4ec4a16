// The first pass: run preparation, the statement loop over a file's text, the line
// records, and the entry points over a main file and over a text held in memory.
#include <algorithm>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "assembler/block_state.hpp"
#include "assembler/macro_call.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/script_hooks.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"
#include "assembler/test_collect.hpp"
#include "context/device.hpp"
#include "diag/console.hpp"
#include "lex/token_reader.hpp"
#include "support/speed_switch.hpp"

namespace morvane {

void assembler_prepare_run(Assembler& assembler, const std::string& main_path) {
  assembler.source_path = main_path;
  std::erase_if(assembler.warnings, [](const AsmDiagnostic& d) { return d.has_line(); });
  assembler.errors.clear();
  mem_clear_written_marks(assembler.emitter.memory);
  assembler.sections.clear();
  assembler.line_records.clear();
  assembler.test_sections.clear();
  assembler.test_bodies.clear();
  assembler.tests.clear();
  assembler.object_tests.clear();
  assembler.chunks.clear();
  assembler.entered_files.clear();
  assembler.pending_labels.clear();
  assembler.settled_values.clear();
  assembler.static_asserts.clear();
  assembler.before_first_org.reset();
  assembler.first_org.reset();
  assembler.rom_warned = false;
  assembler.org_seen = false;
  assembler.org_in_module = false;
  assembler.settled.gathering = RelocationGathering{};
  assembler.settled.gathers = settled_gathers_relocations(assembler);
  asm_verbose_info(assembler, fmt::format("assembling `{}`", main_path));
  std::string search = "the including file's own directory";
  for (const std::string& dir : assembler.include_dirs) search += ", " + dir;
  asm_verbose_info(assembler, fmt::format("include search path: {}", search));
}

namespace {

// The line without its line ending.
std::string line_without_ending(std::string_view line) { return std::string(scan_next_line(line).first); }

bool is_shebang(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  return start != std::string_view::npos && line.substr(start, 2) == "#!";
}

// A line record for a statement that wrote code, when an SLD file or object output wants one.
void stmt_record_line(Assembler& assembler, std::size_t code_before, std::size_t records_before) {
  if (assembler.emitter.memory.code.size() <= code_before) return;
  if (!asm_wants_line_records(assembler) || assembler.macros.recording) return;
  // Statement records of the expanded lines stand for the statement; annotations and
  // module markers it made do not.
  for (std::size_t i = records_before; i < assembler.line_records.size(); ++i)
    if (assembler.line_records[i].kind == SldRecordKind::Statement) return;
  const SessionState& s = assembler.ctx.session;
  LineRecord record;
  // The records of a file share one copy of its name.
  const std::string& file = ctx_current_file_name(s);
  if (!assembler.line_records.empty() && assembler.line_records.back().file == file)
    record.file = assembler.line_records.back().file;
  else
    record.file = SharedText(file);
  record.definition_file = record.file;
  record.line = ctx_current_line(s);
  record.definition_line = record.line;
  record.address = s.statement_location;
  const auto slot = static_cast<std::size_t>((static_cast<std::uint64_t>(s.statement_location) >> 13) & 7);
  if (s.unknown_page_slots[slot]) {
    record.page = -1;
  } else {
    const DeviceGeometry& geometry = assembler.settings.device.geometry();
    record.page = geometry.page_size == 8192 ? s.slot_pages[slot] : std::min<std::int64_t>(s.slot_pages[slot] / 2, 255);
  }
  if (!assembler.sections.empty()) record.section = static_cast<std::uint16_t>(assembler.sections.size() - 1);
  if (!assembler.line_records.empty()) {
    const LineRecord& last = assembler.line_records.back();
    if (last.kind == SldRecordKind::Statement && last.line == record.line && last.address == record.address &&
        last.file == record.file)
      return;
  }
  assembler.line_records.push_back(std::move(record));
}

constexpr const char* kRecordRoomVariable = "MORVANE_RECORD_ROOM";

// An object's first pass gathers a relocation record for most operands that name a label or
// an EXTERN name and a line record for every statement that writes code: both lists get room
// for one record in every 32 bytes of the main source at the start, rather than growing
// (each growth moves every record made so far). Past that room they grow as before.
// MORVANE_RECORD_ROOM=off grows them from empty.
void make_record_room(Assembler& assembler, std::size_t source_bytes) {
  if (!assembler.settled.gathers) return;
  static const bool wanted = speed_switch_on(kRecordRoomVariable);
  if (!wanted) return;
  const std::size_t room = source_bytes / 32;
  assembler.settled.gathering.records.reserve(room);
  assembler.line_records.reserve(room);
  if (assembler.very_verbose)
    print_detail(true, fmt::format("first pass: room for {} relocation and line records from the source's {} bytes "
                                   "({}=off grows the lists from empty)",
                                   room, source_bytes, kRecordRoomVariable));
}

// The shared loop. The caller has opened the file level. Returns the abort diagnostic
// (reader error, script hook error) or Ok; statement errors go to the error list.
Result<void, AsmDiagnostic> run_statement_loop(Assembler& assembler, std::string text, bool& reached_end) {
  SessionState& s = assembler.ctx.session;
  TokenReader reader(std::move(text));
  reader.set_file_name(ctx_current_file_name(s));
  reader.set_separators(kDefaultSeparators);
  reader.set_operator_chars(kDefaultOperatorChars);
  reader.set_part_size(assembler.line_part_entries);
  bool first_statement = true;
  reached_end = true;
  for (;;) {
    const std::uint64_t lines_before = reader.line_number();
    auto read = reader.read_view();
    if (!read) {
      // Script text has Lua's lexical rules: a `!vesk` line the reader refuses goes on raw
      // (not a line that could not be read at all).
      auto scripted = reader.line_number() == lines_before
                          ? std::nullopt
                          : stmt_raw_script_line(assembler, line_without_ending(reader.line_text()),
                                                 static_cast<std::int64_t>(reader.line_number()));
      if (!scripted) return Err{std::move(read).error()};
      if (!*scripted) return Err{std::move(*scripted).error()};
      continue;
    }
    // Valid until the next read.
    const std::span<const LexToken> line = read.value();
    if (line.size() == 1 && line.front().token.is(TokenKind::Eof)) break;
    const bool empty = std::all_of(line.begin(), line.end(), [](const LexToken& e) {
      return e.token.is(TokenKind::Eol) || e.token.is(TokenKind::Eof);
    });
    if (!s.line_numbers.empty()) s.line_numbers.back() = static_cast<std::int64_t>(reader.line_number());
    if (assembler.collect.kind == CollectKind::Vesk) {  // a raw line of an open `!vesk` block
      auto scripted = stmt_raw_script_line(assembler, line_without_ending(reader.line_text()),
                                           static_cast<std::int64_t>(reader.line_number()));
      if (scripted && !*scripted) return Err{std::move(*scripted).error()};
      continue;
    }
    if (empty) continue;
    const std::string_view line_text = scan_next_line(reader.line_text()).first;
    if (first_statement) {
      first_statement = false;
      if (is_shebang(line_text)) {
        const std::size_t start = line_text.find_first_not_of(" \t");
        AsmDiagnostic diag = diag_new(Severity::Info, asm_error_code(AsmErrorKind::ShebangIgnored),
                                      DiagLocation{ctx_current_file_name(s), ctx_current_line(s), 0},
                                      asm_error_message(AsmError(AsmErrorKind::ShebangIgnored)));
        diag.source_line = std::string(line_text.substr(start));
        assembler.warnings.push_back(std::move(diag));
        continue;
      }
    }
    ctx_set_line_text(assembler.ctx, line_text);
    // The line stays in the reader until the next read: the statement is read from it in
    // place.
    stmt_begin_view(assembler, line);
    // A long line comes in parts: the statement reads on into them.
    if (reader.line_has_more()) [[unlikely]]
      stmt_continue_in_parts(assembler, line, reader);
    // Only an open MACRO definition or a block being collected takes a line as it stands.
    const bool collecting = assembler.macros.recording || assembler.collect.kind != CollectKind::None;
    s.column = 0;
    s.indented = reader.line_begins_with_white_space();
    s.statement_location = s.location;
    ++assembler.statement_count;
    const std::size_t code_before = assembler.emitter.memory.code.size();
    const std::size_t records_before = assembler.line_records.size();
    if (collecting) {
      if (macro_recorder_takes(assembler)) continue;  // a line of an open MACRO definition
      if (test_body_record(assembler)) { stmt_discard_rest(assembler); continue; }
    }

    if (auto processed = process_statement(assembler); !processed)
      assembler.errors.push_back(std::move(processed).error());
    stmt_record_line(assembler, code_before, records_before);
    stmt_discard_rest(assembler);
    if (s.stop_reading) {
      s.stop_reading = false;
      reached_end = false;
      break;
    }
  }
  return {};
}

// End of a file's text: close its conditional levels and leave its file level.
void finish_file(Assembler& assembler, std::size_t base_depth, bool reached_end) {
  cond_close_to_depth(assembler, base_depth, reached_end);
  // A library's scope ends with its file: labels still waiting for code stay in it.
  if (const auto& marks = assembler.ctx.session.level_opened_library; !marks.empty() && marks.back())
    chunk_close(assembler);
  session_pop(assembler.ctx);
}

Result<void, AsmDiagnostic> abort_with(Assembler& assembler, AsmDiagnostic diag) {
  assembler.errors.push_back(diag);
  return Err{std::move(diag)};
}

}  // namespace

Result<void, AsmDiagnostic> asm_first_pass_main(Assembler& assembler, const std::string& main_path) {
  auto text = assembler.documents.empty() ? read_source_file(main_path)
                                          : read_source_text(assembler.documents, main_path);
  if (!text) return Err{std::move(text).error()};
  assembler_prepare_run(assembler, main_path);
  make_record_room(assembler, text->size());
  assembler.entered_files.assign(1, EnteredFile{main_path, "in-memory", 0, main_path});
  assembler.ctx.session.pass = 1;
  asm_verbose_info(assembler, "first pass (in-memory)");
  assembler.ctx.session.file_names.clear();
  assembler.ctx.session.line_numbers.clear();
  assembler.ctx.session.line_overrides.clear();
  assembler.ctx.session.level_opened_library.clear();
  if (auto opened = ctx_apply_definitions(assembler.ctx, main_path, assembler.defines); !opened)
    return abort_with(assembler, std::move(opened).error());
  const std::size_t base_depth = assembler.conditional_levels.size();
  bool reached_end = true;
  if (auto looped = run_statement_loop(assembler, std::move(text).value(), reached_end); !looped)
    return abort_with(assembler, std::move(looped).error());
  finish_file(assembler, base_depth, reached_end);
  return asm_pass_driver(assembler);
}

void asm_assemble_document(Assembler& assembler, std::string text, const std::string& name) {
  assembler_prepare_run(assembler, name);
  assembler.entered_files.assign(1, EnteredFile{name, "in-memory", 0, name});
  SessionState& s = assembler.ctx.session;
  s.file_names.clear();
  s.line_numbers.clear();
  s.line_overrides.clear();
  s.level_opened_library.clear();
  if (auto first = asm_assemble_in_memory(assembler, std::move(text), name); !first) {
    assembler.errors.push_back(std::move(first).error());
    return;
  }
  (void)asm_pass_driver(assembler);  // what it reports is on the lists already
}

Result<void, AsmDiagnostic> asm_include_file_statements(Assembler& assembler, std::string text,
                                                        const std::string& name) {
  return asm_assemble_in_memory(assembler, std::move(text), name);
}

Result<void, AsmDiagnostic> asm_assemble_in_memory(Assembler& assembler, std::string text, const std::string& name) {
  assembler.ctx.session.pass = 1;
  if (auto opened = ctx_apply_definitions(assembler.ctx, name, assembler.defines); !opened)
    return Err{std::move(opened).error()};
  const std::size_t base_depth = assembler.conditional_levels.size();
  bool reached_end = true;
  if (auto looped = run_statement_loop(assembler, std::move(text), reached_end); !looped) return looped;
  finish_file(assembler, base_depth, reached_end);
  return {};
}

}  // namespace morvane
