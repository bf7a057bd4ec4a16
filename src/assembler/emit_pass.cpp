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
#include "diag/console.hpp"
#include "support/speed_switch.hpp"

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

// What the writing of chunks carries from one chunk to the next.
struct ReplayState {
  std::uint32_t scope_in_force = UINT32_MAX;  // set from the chunks' sources; runs of chunks share one
  std::optional<AsmDiagnostic> first_error;
  std::optional<std::unordered_set<std::string>> seen_messages;  // built on the first merge
};

// Writes one chunk under the position state it recorded; its diagnostics go to its statement.
void write_chunk(Assembler& assembler, const CodeChunk& chunk, ReplayState& state) {
  AssemblerContext& ctx = assembler.ctx;
  SessionState& s = ctx.session;
  const ChunkSourceStore& store = assembler.chunk_sources;
  MemoryModel& memory = assembler.emitter.memory;
  s.location = static_cast<std::int64_t>(chunk.pc);
  s.statement_location = static_cast<std::int64_t>(chunk.asmpc);
  const ChunkSetting& setting = store.setting_of(chunk);
  s.slot_pages = setting.slot_pages;
  memory.emit_address = static_cast<std::int64_t>(chunk.phys);
  assembler.emitter.section = setting.section;
  assembler.emitter.reloc_flag = chunk.is_jump ? 1 : 0;
  if (chunk.has_source()) {
    if (const std::uint32_t scope = store.kept_source_of(chunk).scope; scope != state.scope_in_force) {
      state.scope_in_force = scope;
      store.load_scope(scope, s.scope);
    }
  }

  // Plain bytes that no check can stop, most chunks, need none of the bookkeeping below.
  if (const std::span<const std::uint8_t> plain = chunk.items.plain_bytes();
      !plain.empty() && emit_plain_bytes_quick(memory, plain, s))
    return;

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
  if (written) return;
  AsmDiagnostic error = std::move(written).error();
  if (chunk.has_source()) place_at_source(error, store.source_of(chunk));
  if (!state.first_error) state.first_error = error;
  // Only errors without a source position are merged; a set keeps that test cheap when
  // thousands of statements fail alike.
  if (!chunk.has_source()) {
    if (!state.seen_messages) {
      state.seen_messages.emplace();
      for (const AsmDiagnostic& e : assembler.errors) state.seen_messages->insert(message_key(e));
    }
    if (!state.seen_messages->insert(message_key(error)).second) return;
  } else if (state.seen_messages) {
    state.seen_messages->insert(message_key(error));
  }
  assembler.errors.push_back(std::move(error));
}

// Writes every chunk into a fresh image.
void write_every_chunk(Assembler& assembler, const ChunkList& chunks, std::int64_t start, ReplayState& state) {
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
  const ChunkSourceStore& store = assembler.chunk_sources;
  for (const CodeChunk& chunk : chunks) {
    if (assembler.settings.output_kind != OutputKind::Obj) {
      const bool sized = data_items_size(chunk.items) > 0;
      if (chunk.before_first_org && !assembler.before_first_org && assembler.first_org &&
          chunk.pc < *assembler.first_org && sized)
        assembler.before_first_org =
            CodeBeforeOrg{chunk.has_source() ? store.source_of(chunk) : ChunkSource{}, chunk.pc};
      if (sized) warn_code_in_rom(assembler, chunk);
    }
    write_chunk(assembler, chunk, state);
  }
}

// Copies the bytes a changeable chunk wrote into `fresh` into the first pass's image `kept`,
// where the first pass wrote that chunk. False when they do not lie where it wrote.
bool copy_chunk_bytes(const MemoryModel& fresh, std::uint64_t fresh_offset, MemoryModel& kept,
                      const ChangeableChunk& changeable, const CodeChunk& chunk, const SlotPages& pages) {
  if (fresh.code.size() < fresh_offset + changeable.code_count ||
      kept.code.size() < changeable.code_offset + changeable.code_count)
    return false;
  std::copy_n(fresh.code.begin() + static_cast<std::ptrdiff_t>(fresh_offset), changeable.code_count,
              kept.code.begin() + static_cast<std::ptrdiff_t>(changeable.code_offset));
  const std::uint64_t size = data_items_size(chunk.items);
  for (std::uint64_t i = 0; i < size; ++i) {
    const MappedAddress at = mem_map_address(static_cast<std::int64_t>(chunk.phys + i), pages);
    const BankArray* marks = fresh.written.find(at.bank);
    if (marks == nullptr || (*marks)[at.offset] == 0) continue;
    const BankArray* kept_marks = kept.written.find(at.bank);
    BankArray* kept_bytes = kept.banks.find(at.bank);
    if (kept_marks == nullptr || kept_bytes == nullptr || (*kept_marks)[at.offset] == 0) return false;
    (*kept_bytes)[at.offset] = (*fresh.banks.find(at.bank))[at.offset];
  }
  return true;
}

// The relocation records in chunk order: those the first pass gathered for the chunks it
// settled, and those the changeable chunks made in the fresh image, whose code offsets are
// moved to where the first pass wrote those chunks. `fresh_relocations` holds where each
// changeable chunk's records begin, and their end.
void merge_relocations(Assembler& assembler, const std::vector<std::uint64_t>& fresh_offsets,
                       const std::vector<std::size_t>& fresh_relocations) {
  std::vector<RelocationRecord>& relocations = assembler.emitter.relocations;
  std::vector<GatheredRelocation>& gathered = assembler.settled.gathering.records;
  if (gathered.empty() && relocations.empty()) return;
  const std::vector<ChangeableChunk>& changeable = assembler.settled.changeable;
  std::vector<RelocationRecord> fresh = std::exchange(relocations, {});
  relocations.reserve(fresh.size() + gathered.size());
  std::size_t next = 0;  // the next gathered record
  for (std::size_t i = 0; i < changeable.size(); ++i) {
    for (; next < gathered.size() && gathered[next].chunk < changeable[i].index; ++next)
      relocations.push_back(std::move(gathered[next].record));
    for (std::size_t r = fresh_relocations[i]; r < fresh_relocations[i + 1]; ++r) {
      RelocationRecord& record = fresh[r];
      record.code_offset = record.code_offset - fresh_offsets[i] + changeable[i].code_offset;
      relocations.push_back(std::move(record));
    }
  }
  for (; next < gathered.size(); ++next) relocations.push_back(std::move(gathered[next].record));
  gathered.clear();
}

// Writes only the changeable chunks, each into a fresh image first, and copies their bytes
// into the first pass's image, which every other chunk's bytes already hold; leaves the
// position state as writing every chunk would. False, with the diagnostics as they were,
// when the result could differ from writing every chunk: a chunk failed, or wrote other
// bytes than the first pass did.
bool write_changeable_chunks(Assembler& assembler, const ChunkList& chunks, std::int64_t start,
                             ReplayState& state) {
  const SettledChunks& settled = assembler.settled;
  MemoryModel& memory = assembler.emitter.memory;
  const std::size_t warnings_before = assembler.warnings.size();
  const std::size_t errors_before = assembler.errors.size();
  const bool rom_warned = assembler.rom_warned;
  const std::unordered_set<std::int64_t> reported = memory.reported_overlaps;

  MemoryModel fresh;
  fresh.device = memory.device;
  fresh.code_size_limit = memory.code_size_limit;
  fresh.top = memory.top;
  fresh.origin = memory.origin;
  fresh.reported_overlaps = std::move(memory.reported_overlaps);
  MemoryModel kept = std::exchange(memory, std::move(fresh));
  assembler.emitter.relocations.clear();

  // The first code in ROM is reported where writing every chunk would report it; an object
  // has no ROM.
  const bool object = assembler.settings.output_kind == OutputKind::Obj;
  std::uint32_t rom_at = object ? SettledChunks::kNone : settled.first_low_chunk;
  bool same = true;
  std::vector<std::uint64_t> fresh_offsets;
  fresh_offsets.reserve(settled.changeable.size());
  // Where each changeable chunk's relocation records begin among the fresh ones.
  std::vector<std::size_t> fresh_relocations;
  fresh_relocations.reserve(settled.changeable.size() + 1);
  for (const ChangeableChunk& changeable : settled.changeable) {
    if (changeable.index >= chunks.size()) {
      same = false;
      break;
    }
    const CodeChunk& chunk = chunks[changeable.index];
    if (rom_at <= changeable.index) {
      warn_code_in_rom(assembler, chunks[rom_at]);
      rom_at = SettledChunks::kNone;
    }
    fresh_offsets.push_back(memory.code.size());
    fresh_relocations.push_back(assembler.emitter.relocations.size());
    write_chunk(assembler, chunk, state);
    if (state.first_error || chunk.index != changeable.index ||
        memory.code.size() - fresh_offsets.back() != changeable.code_count) {
      same = false;
      break;
    }
  }
  if (same && rom_at != SettledChunks::kNone && rom_at < chunks.size()) warn_code_in_rom(assembler, chunks[rom_at]);
  for (std::size_t i = 0; same && i < settled.changeable.size(); ++i) {
    const ChangeableChunk& changeable = settled.changeable[i];
    const CodeChunk& chunk = chunks[changeable.index];
    same = copy_chunk_bytes(memory, fresh_offsets[i], kept, changeable, chunk,
                            assembler.chunk_sources.setting_of(chunk).slot_pages);
  }
  if (!same) {
    kept.reported_overlaps = reported;
    memory = std::move(kept);
    assembler.warnings.erase(assembler.warnings.begin() + static_cast<std::ptrdiff_t>(warnings_before),
                             assembler.warnings.end());
    assembler.errors.erase(assembler.errors.begin() + static_cast<std::ptrdiff_t>(errors_before),
                           assembler.errors.end());
    assembler.rom_warned = rom_warned;
    state = ReplayState{};
    return false;
  }
  kept.reported_overlaps = std::move(memory.reported_overlaps);
  memory = std::move(kept);
  fresh_relocations.push_back(assembler.emitter.relocations.size());
  merge_relocations(assembler, fresh_offsets, fresh_relocations);
  // Writing every chunk makes a bank's array only for the bytes written into it.
  for (const std::uint8_t bank : memory.banks.bank_numbers())
    if (!memory.written.contains(bank)) memory.banks.drop(bank);

  SessionState& s = assembler.ctx.session;
  memory.emit_address = start;
  if (!chunks.empty()) {
    const CodeChunk& last = chunks[chunks.size() - 1];
    const ChunkSetting& setting = assembler.chunk_sources.setting_of(last);
    const std::uint64_t size = data_items_size(last.items);
    s.location = static_cast<std::int64_t>(last.pc + size);
    s.statement_location = static_cast<std::int64_t>(last.asmpc);
    s.slot_pages = setting.slot_pages;
    memory.emit_address = static_cast<std::int64_t>(last.phys + size);
    assembler.emitter.section = setting.section;
    assembler.emitter.reloc_flag = last.is_jump ? 1 : 0;
  }
  return true;
}

}  // namespace

std::int64_t emit_pass_origin(const ChunkList& chunks, std::uint64_t origin) {
  for (const CodeChunk& chunk : chunks)
    if (data_items_size(chunk.items) > 0) return static_cast<std::int64_t>(chunk.phys);
  return static_cast<std::int64_t>(origin);
}

Result<void, AsmDiagnostic> asm_emit_pass(Assembler& assembler, FullReplay plan) {
  AssemblerContext& ctx = assembler.ctx;
  SessionState& s = ctx.session;
  s.pass = 2;
  s.tstates = 0;
  ChunkList chunks = std::exchange(assembler.chunks, {});
  const std::int64_t start = emit_pass_origin(chunks, assembler.origin);

  const ScopeNames saved_scope = s.scope;
  const std::size_t gathered = assembler.settled.gathering.records.size();
  ReplayState state;
  if (plan == FullReplay::None && !write_changeable_chunks(assembler, chunks, start, state))
    plan = FullReplay::Changed;
  if (plan != FullReplay::None) write_every_chunk(assembler, chunks, start, state);
  s.scope = saved_scope;
  const std::size_t rewritten = plan == FullReplay::None ? assembler.settled.changeable.size() : chunks.size();
  if (plan == FullReplay::None && assembler.settled.gathers) {
    print_detail(assembler.very_verbose,
                 fmt::format("emit pass: {} of {} statements written again, the rest kept from the first pass "
                             "with {} relocation records it gathered",
                             rewritten, chunks.size(), gathered));
    if (speed_switch_on(kSettledExpressionsVariable))
      print_detail(assembler.very_verbose,
                   "emit pass: statements whose operands are expressions over EXTERN names kept from the first "
                   "pass with their gathered records (MORVANE_SETTLED_EXPRESSIONS=off writes them again)");
    if (speed_switch_on(kLeafExpressionsVariable))
      print_detail(assembler.very_verbose,
                   fmt::format("emit pass: {} relocations of an EXTERN name and a number read from their three "
                               "tokens ({}=off works them out from the expression)",
                               assembler.settled.gathering.leaf_expressions, kLeafExpressionsVariable));
  } else if (plan == FullReplay::None)
    print_detail(assembler.very_verbose,
                 fmt::format("emit pass: {} of {} statements written again, the rest kept from the first pass",
                             rewritten, chunks.size()));
  else if (plan != FullReplay::NotPlanned)
    print_detail(assembler.very_verbose, fmt::format("emit pass: all {} statements written again ({})",
                                                     chunks.size(), full_replay_reason(plan)));
  assembler.settled = SettledChunks{};
  assembler.settled.replay = plan;
  assembler.settled.rewritten = rewritten;
  if (state.first_error) return Err{std::move(*state.first_error)};

  MemoryModel& memory = assembler.emitter.memory;
  for (const PokeRecord& poke : std::exchange(ctx.pokes, {})) {
    const MappedAddress mapped = mem_map_address(poke.address, poke.slot_pages);
    mem_bank_bytes_mut(memory, mapped.bank)[mapped.offset] = poke.value;
  }
  return {};
}

}  // namespace morvane
