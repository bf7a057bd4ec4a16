// Helpers of the decision pass that other deferred checks share: where a recorded
// statement ended up after placement, and the bank or page a chunk was assembled for.
// (asm_decide_pass itself is declared in assemble.hpp.) Pure reads of one Assembler.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "assembler/assembler.hpp"
#include "assembler/static_assertion.hpp"

namespace morvane {

// The address the recorded statement got once the chunks are placed: the first chunk of
// the same stretch at or after the statement, else the end of the last one before it,
// else the recorded address.
std::uint64_t section_value_at_position(const ChunkList& chunks, const ChunkSourceStore& store, const DeferredKey& key,
                                        std::uint64_t chunk_index, std::uint64_t asmpc);

// The (kind, value) bank or page pair of a chunk: its `!virtual` target, else kind 1 for a
// slot paged at run time, else kind 0 with the slot's page.
BankEntry chunk_bank_page(const ChunkSourceStore& store, const CodeChunk& chunk);

}  // namespace morvane
