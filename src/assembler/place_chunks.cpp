// Placing runs of code chunks.
#include "assembler/place_chunks.hpp"

#include "context/align_padding.hpp"

namespace morvane {

namespace {

// ALIGN chunks carry their boundary: the padding depends on where the chunk now stands.
void realign(CodeChunk& chunk, std::uint64_t align, std::uint64_t pc) {
  // The fill value is saved before the items are cleared. It comes from a leading Fill item;
  // without one it is 0.
  std::uint8_t fill = 0;
  const std::span<const DataItem> list = chunk.items.list();
  if (!list.empty())
    if (const auto* first = std::get_if<item::Fill>(&list.front())) fill = first->value;
  const auto padding = align_padding(static_cast<std::int64_t>(pc), static_cast<std::int64_t>(align));
  chunk.items.clear();
  // A Fill is stored even when the padding is 0, so its value survives for the next placement.
  chunk.items.emplace_back(item::Fill{static_cast<std::uint32_t>(padding), fill});
}

// A negative displacement moves labels down. Values and extents are looked up separately, and a
// label missing from either table is skipped there. Both ends of an extent shift, so its length
// stays.
void move_labels(const LabelTexts& labels, SymbolTables& tables, std::int64_t displacement) {
  for (const std::string_view label : labels) {
    if (auto value = tables.labels().find(label); value != tables.labels().end())
      value->second += displacement;
    if (auto extent = tables.extents().find(label); extent != tables.extents().end()) {
      extent->second.start += displacement;
      extent->second.end += displacement;
    }
  }
}

}  // namespace

PlacedEnd place_chunks(ChunkList& chunks, const ChunkSourceStore& store, AssemblerContext& context,
                       std::uint64_t pc, std::uint64_t phys) {
  return place_chunks(chunks.begin(), chunks.end(), store, context, pc, phys);
}

PlacedEnd place_chunks(ChunkList::iterator first, ChunkList::iterator last, const ChunkSourceStore& store,
                       AssemblerContext& context, std::uint64_t pc, std::uint64_t phys) {
  bool moved = false;
  for (; first != last; ++first) {
    CodeChunk& chunk = *first;
    // The two addresses restart independently: a chunk may set one and let the other run on.
    if (chunk.pc_moved) pc = chunk.pc;
    if (chunk.phys_moved) phys = chunk.phys;
    if (const std::uint64_t align = store.setting_of(chunk).align; align != 0) {
      const std::uint64_t before = data_items_size(chunk.items);
      realign(chunk, align, pc);
      moved = moved || data_items_size(chunk.items) != before;
    }
    // The unsigned difference is read as signed: from $1010 to $1000 it is -16. It must be taken
    // before chunk.pc is overwritten.
    const auto displacement = static_cast<std::int64_t>(pc - chunk.pc);
    if (displacement != 0) {
      chunk.asmpc += static_cast<std::uint64_t>(displacement);
      move_labels(store.labels_of(chunk.labels), context.symbols, displacement);
    }
    // A new physical address counts as a move even when the address is unchanged.
    moved = moved || displacement != 0 || chunk.phys != phys;
    chunk.pc = pc;
    chunk.phys = phys;
    // Measured after realign, so that new padding shifts the chunks that follow.
    const std::uint64_t size = data_items_size(chunk.items);
    pc += size;
    phys += size;
  }
  return PlacedEnd{pc, phys, moved};
}

std::uint64_t reserved_size(std::span<const DataItem> items) {
  std::uint64_t reserved = 0;
  for (const DataItem& item : items)
    if (const auto* skip = std::get_if<item::Skip>(&item)) reserved += skip->count;
  return reserved;
}

}  // namespace morvane
