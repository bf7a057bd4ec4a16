// The emit pass: every chunk written again into a fresh memory image under the position
// state it recorded, settling the expressions the first pass kept.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/section_open.hpp"
#include "assembler/test_object.hpp"
#include "context/device.hpp"

namespace morvane {

namespace {

std::uint64_t first_non_blank_column(std::string_view text) {
  std::uint64_t column = 0;
  for (char c : text) {
    if (c != ' ' && c != '\t') break;
    ++column;
  }
  return column;
}

// Moves a diagnostic raised while replaying a chunk to the statement that made it.
void place_at_source(AsmDiagnostic& diag, const ChunkSource& source) {
  diag.file = source.file;
  diag.line = static_cast<std::int64_t>(source.line);
  diag.column = source.column;
  diag.source_line = source.line_text;
  diag.notes.clear();
  if (source.read_file != source.file || source.read_line != source.line)
    diag = diag_add_assembled_here_note(std::move(diag),
                                        DiagLocation{source.read_file, static_cast<std::int64_t>(source.read_line), 0});
}

void warn_code_in_rom(Assembler& assembler, const CodeChunk& chunk) {
  if (chunk.pc > 0xFFFF || assembler.rom_warned || chunk.pc > 0x3FFF) return;
  const SelectedDevice& device = assembler.settings.device;
  if (!device.geometry().has_rom || device.geometry().pageable_slots[0]) return;
  assembler.rom_warned = true;
  AsmError error = AsmError::make(AsmErrorKind::CodeInRom, format_hex_word(chunk.pc), device.name());
  AsmDiagnostic diag = diag_from_asm_error(Severity::Warning, asm_error_code(error),
                                           DiagLocation{assembler.source_path, -1, 0}, error);
  diag.help = fmt::format("`{}` cannot page RAM into $0000..$3FFF", device.name());
  if (chunk.has_source()) {
    const ChunkSource source = assembler.chunk_sources.source_of(chunk);
    place_at_source(diag, source);
    diag.column = first_non_blank_column(source.line_text);
  }
  assembler.warnings.push_back(std::move(diag));
}

// What two diagnostics must share to count as the same message: code, text and help.
std::string message_key(const AsmDiagnostic& d) {
  std::string key = std::to_string(d.code);
  key += '\0';
  key += d.message;
  if (d.help) {
    key += '\0';
    key += *d.help;
  }
  return key;
}

}  // namespace

Result<void, AsmDiagnostic> asm_emit_pass(Assembler& assembler) {
  AssemblerContext& ctx = assembler.ctx;
  SessionState& s = ctx.session;
  s.pass = 2;
  s.tstates = 0;
  ChunkList chunks = std::exchange(assembler.chunks, {});
  const ChunkSourceStore& store = assembler.chunk_sources;

  std::int64_t start = static_cast<std::int64_t>(assembler.origin);
  for (const CodeChunk& chunk : chunks) {
    if (data_items_size(chunk.items) > 0) {
      start = static_cast<std::int64_t>(chunk.phys);
      break;
    }
  }
  MemoryModel& memory = assembler.emitter.memory;
  memory.code.clear();
  memory.banks.clear();
  memory.written.clear();
  memory.filtered_count = 0;
  memory.origin = static_cast<std::uint16_t>(start & 0xFFFF);
  memory.emit_address = start;
  memory.written_range.reset();
  memory.end = 0;
  memory.in_address_order = true;
  assembler.emitter.relocations.clear();

  const ScopeNames saved_scope = s.scope;
  // The scope set from the chunks' sources; chunks of the same scope follow each other.
  std::uint32_t scope_in_force = UINT32_MAX;
  std::optional<AsmDiagnostic> first_error;
  std::optional<std::unordered_set<std::string>> seen_messages;  // built on the first merge
  for (const CodeChunk& chunk : chunks) {
    if (assembler.settings.output_kind != OutputKind::Obj) {
      const bool sized = data_items_size(chunk.items) > 0;
      if (chunk.before_first_org && !assembler.before_first_org && assembler.first_org &&
          chunk.pc < *assembler.first_org && sized)
        assembler.before_first_org =
            CodeBeforeOrg{chunk.has_source() ? store.source_of(chunk) : ChunkSource{}, chunk.pc};
      if (sized) warn_code_in_rom(assembler, chunk);
    }
    s.location = static_cast<std::int64_t>(chunk.pc);
    s.statement_location = static_cast<std::int64_t>(chunk.asmpc);
    const ChunkSetting& setting = store.setting_of(chunk);
    s.slot_pages = setting.slot_pages;
    memory.emit_address = static_cast<std::int64_t>(chunk.phys);
    assembler.emitter.section = setting.section;
    assembler.emitter.reloc_flag = chunk.is_jump ? 1 : 0;
    if (chunk.has_source()) {
      if (const std::uint32_t scope = store.kept_source_of(chunk).scope; scope != scope_in_force) {
        scope_in_force = scope;
        store.load_scope(scope_in_force, s.scope);
      }
    }

    // Plain bytes that no check can stop, most chunks, need none of the bookkeeping below.
    if (const std::span<const std::uint8_t> plain = chunk.items.plain_bytes();
        !plain.empty() && emit_plain_bytes_quick(memory, plain, s))
      continue;

    const std::size_t warnings_before = assembler.warnings.size();
    const std::size_t relocations_before = assembler.emitter.relocations.size();
    auto written = emit_chunk_items(assembler.emitter, chunk.items, ctx, assembler.warnings, 2);
    if (written && setting.section && *setting.section < assembler.sections.size() &&
        (assembler.sections[*setting.section].flags & kSectionTest) != 0)
      written = test_body_reference_check(assembler, relocations_before);
    if (chunk.has_source() && assembler.warnings.size() > warnings_before) {
      const ChunkSource source = store.source_of(chunk);
      for (std::size_t i = warnings_before; i < assembler.warnings.size(); ++i)
        place_at_source(assembler.warnings[i], source);
    }
    if (written) continue;
    AsmDiagnostic error = std::move(written).error();
    if (chunk.has_source()) place_at_source(error, store.source_of(chunk));
    if (!first_error) first_error = error;
    // Only errors without a source position are merged; a set keeps that test cheap when
    // thousands of statements fail alike.
    if (!chunk.has_source()) {
      if (!seen_messages) {
        seen_messages.emplace();
        for (const AsmDiagnostic& e : assembler.errors) seen_messages->insert(message_key(e));
      }
      if (!seen_messages->insert(message_key(error)).second) continue;
    } else if (seen_messages) {
      seen_messages->insert(message_key(error));
    }
    assembler.errors.push_back(std::move(error));
  }
  s.scope = saved_scope;
  if (first_error) return Err{std::move(*first_error)};

  for (const PokeRecord& poke : std::exchange(ctx.pokes, {})) {
    const MappedAddress mapped = mem_map_address(poke.address, poke.slot_pages);
    mem_bank_bytes_mut(memory, mapped.bank)[mapped.offset] = poke.value;
  }
  return {};
}

}  // namespace morvane
