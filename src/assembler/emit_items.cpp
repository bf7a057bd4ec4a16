// Handing a statement's items to a new code chunk and writing them at once.
#include <algorithm>
#include <cstring>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"

namespace morvane {

namespace {

bool is_literal(const DataItem& item) {
  return std::holds_alternative<item::Byte>(item) || std::holds_alternative<item::Word>(item) ||
         std::holds_alternative<item::Fill>(item) || std::holds_alternative<item::Skip>(item);
}

// Keeps the statement's source in the store and returns its index. Without a LINE override
// the file shown is the file being read, the same string: its index then serves for both
// without a second compare, and the line shown is the line read.
std::uint32_t keep_chunk_source(Assembler& assembler) {
  const SessionState& s = assembler.ctx.session;
  ChunkSourceStore& store = assembler.chunk_sources;
  const std::string& shown = ctx_current_file_name(s);
  const std::string& read = ctx_read_file_name(s);
  const auto index = static_cast<std::uint32_t>(store.sources.size());
  KeptSource& source = store.sources.emplace_back();
  source.read_line = s.line_numbers.empty() ? 0 : static_cast<std::uint32_t>(std::max<std::int64_t>(0, s.line_numbers.back()));
  SourcePlace place;
  place.file = store.file_id(store.last_file, shown);
  place.read_file = &read == &shown ? place.file : store.file_id(store.last_read_file, read);
  place.line_offset = static_cast<std::uint64_t>(std::max<std::int64_t>(0, ctx_current_line(s))) - source.read_line;
  source.place = store.place_id(store.last_place, place);
  store.set_line_text(source, index, s.line_text);
  source.scope = store.scope_id(s.scope);
  source.column = static_cast<std::uint32_t>(std::max<std::int64_t>(0, s.column));
  return index;
}

// Whether the location counter and the emission address moved since the last chunk (its
// start plus its size, measured once for both), or before the first chunk, since the start.
struct PositionMoves {
  bool pc = false;
  bool phys = false;
};
PositionMoves position_moves(const Assembler& assembler) {
  if (!assembler.chunks.empty()) {
    const CodeChunk& last = assembler.chunks.back();
    const std::uint64_t size = data_items_size(last.items);
    return {static_cast<std::uint64_t>(assembler.ctx.session.location) != last.pc + size,
            static_cast<std::uint64_t>(assembler.emitter.memory.emit_address) != last.phys + size};
  }
  const bool in_module = !assembler.ctx.session.scope.module_path.empty();
  const bool moved = (assembler.org_seen || assembler.origin != 0) && in_module == assembler.org_in_module;
  return {moved, moved};
}

void fill_position(CodeChunk& chunk, Assembler& assembler, PositionMoves moves, std::uint64_t align) {
  const SessionState& s = assembler.ctx.session;
  chunk.pc_moved = moves.pc;
  chunk.phys_moved = moves.phys;
  ChunkSetting setting;
  setting.slot_pages = s.slot_pages;
  setting.align = align;
  if (s.virtual_block) {
    setting.virtual_block = s.virtual_block->block_number;
    setting.virtual_target = s.virtual_block->target;
  }
  if (!assembler.sections.empty()) setting.section = static_cast<std::uint16_t>(assembler.sections.size() - 1);
  // Slots are paged at run time rarely: the eight flags are tested at once.
  std::uint64_t any_paged = 0;
  static_assert(sizeof(s.unknown_page_slots) == sizeof(any_paged));
  std::memcpy(&any_paged, s.unknown_page_slots.data(), sizeof(any_paged));
  if (any_paged != 0) {
    for (std::size_t slot = 0; slot < s.unknown_page_slots.size(); ++slot)
      if (s.unknown_page_slots[slot]) setting.paged_slots |= static_cast<std::uint8_t>(1u << slot);
  }
  chunk.setting = assembler.chunk_sources.setting_id(setting);
  chunk.pc = static_cast<std::uint64_t>(s.location);
  chunk.phys = static_cast<std::uint64_t>(assembler.emitter.memory.emit_address);
  chunk.asmpc = static_cast<std::uint64_t>(s.statement_location);
  chunk.before_first_org = !assembler.org_seen;
  chunk.in_module = !s.scope.module_path.empty();
}

// A new chunk at the end of the list with the position state as the context and emitter
// hold it now, taking the labels that wait for code.
CodeChunk& chunk_append_here(Assembler& assembler, std::uint64_t align) {
  const PositionMoves moves = position_moves(assembler);  // against the last chunk so far
  CodeChunk& chunk = assembler.chunks.emplace_back();
  fill_position(chunk, assembler, moves, align);
  chunk.labels = assembler.chunk_sources.take_labels(assembler.pending_labels);
  chunk.index = static_cast<std::uint32_t>(assembler.chunks.size() - 1);
  return chunk;
}

}  // namespace

CodeChunk chunk_position_record(Assembler& assembler) {
  CodeChunk chunk;
  fill_position(chunk, assembler, position_moves(assembler), 0);
  return chunk;
}

Result<void, AsmDiagnostic> emit_items_here(Assembler& assembler, ChunkItems items) {
  if (items.empty()) return {};
  const StatementFlags flags = std::exchange(assembler.flags, StatementFlags{});
  CodeChunk& chunk = chunk_append_here(assembler, flags.align.value_or(0));
  chunk.items = std::move(items);
  const std::span<const DataItem> list = chunk.items.list();
  const bool literal = std::all_of(list.begin(), list.end(), is_literal);
  const bool needs_source =
      !(literal && !flags.reads_location && assembler.org_seen && assembler.ctx.session.location >= 0x4000);

  chunk.reads_location = flags.reads_location;
  chunk.ends_flow = flags.ends_flow;
  chunk.is_jump = flags.is_jump;
  if (needs_source) chunk.source = keep_chunk_source(assembler);

  assembler.emitter.reloc_flag = flags.is_jump ? 1 : 0;
  const std::size_t warnings_before = assembler.warnings.size();
  const std::uint64_t code_before = assembler.emitter.memory.code.size();
  assembler.emitter.values_settled = true;
  const std::size_t gathered_before = assembler.settled.gathering.records.size();
  if (assembler.settled.gathers && assembler.ctx.session.pass == 1)
    assembler.ctx.gathering = &assembler.settled.gathering;
  auto written = emit_chunk_items(assembler.emitter, chunk.items, assembler.ctx, assembler.warnings,
                                  assembler.ctx.session.pass);
  assembler.ctx.gathering = nullptr;
  settled_note_written(assembler, chunk, written && assembler.warnings.size() == warnings_before, code_before,
                       gathered_before);
  return written;
}

void chunk_close(Assembler& assembler) {
  if (assembler.pending_labels.empty()) return;
  chunk_append_here(assembler, 0);
}

}  // namespace morvane
