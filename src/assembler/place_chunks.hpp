// Laying a run of code chunks out at their final addresses once MODULE bodies have been
// moved: running address and physical address, ALIGN padding worked out again for the
// new address, and the labels of moved chunks moved with them.
// Operates on the chunks and context of one Assembler on its own thread.
#pragma once

#include <cstdint>
#include <utility>

#include "assembler/code_chunk.hpp"
#include "context/assembler_context.hpp"

namespace morvane {

struct PlacedEnd {
  std::uint64_t pc = 0;
  std::uint64_t phys = 0;
  bool moved = false;  // some chunk got another address or size than it had
};

// Places the chunks in order from (pc, phys). A chunk that begins at an explicit address
// (ORG) restarts the running values there. Returns the address and physical address after
// the last chunk, and whether any chunk moved. Addresses are not wrapped: a run that grows past $FFFF keeps the larger
// addresses, and the emit pass reports them.
PlacedEnd place_chunks(ChunkList& chunks, const ChunkSourceStore& store, AssemblerContext& context,
                       std::uint64_t pc, std::uint64_t phys);
// The same for the run of chunks [first, last) of a list.
PlacedEnd place_chunks(ChunkList::iterator first, ChunkList::iterator last, const ChunkSourceStore& store,
                       AssemblerContext& context, std::uint64_t pc, std::uint64_t phys);

// Bytes of a list of items that are reserved address space (RS/Skip), not content.
std::uint64_t reserved_size(std::span<const DataItem> items);
// The same for a chunk's items; plain bytes, as most chunks hold, reserve none.
inline std::uint64_t chunk_reserved_size(const CodeChunk& chunk) {
  const std::span<const DataItem> list = chunk.items.list();
  return list.empty() ? 0 : reserved_size(list);
}

}  // namespace morvane
