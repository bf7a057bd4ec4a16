// Code chunks: the data items of one statement kept with the position state they were
// assembled under, so that later passes can move and replay them; and the per-statement
// flags that the next chunk takes. Plain values, owned by one Assembler on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/data_item.hpp"
#include "context/memory_model.hpp"
#include "context/session_state.hpp"
#include "support/shared_text.hpp"
#include "support/stable_list.hpp"

namespace morvane {

// Kind of an expression item: 0 byte, 1 word low byte first, 2 word high byte first
// (the Z80N `push` of an immediate), 3 index displacement.
using OperandKind = ValueWidth;

// What the statement being processed asks of the chunk its items go into.
struct StatementFlags {
  std::optional<std::uint64_t> align;  // ALIGN request in bytes
  bool reads_location = false;         // a count expression reads `$`
  bool ends_flow = false;              // execution never falls through the instruction
  bool is_instruction = false;
  bool is_jump = false;  // jp, call, jr or djnz
  friend bool operator==(const StatementFlags&, const StatementFlags&) = default;
};

// Where a statement was written, for diagnostics of later passes and to restore its scope.
// The line text and scope live in the assembly's ChunkSourceStore, so that a chunk's source
// costs no allocation of its own.
struct ChunkSource {
  SharedText file;             // the file diagnostics show
  std::string_view line_text;  // the source line, kept in a ChunkSourceStore
  SharedText read_file;        // the file being read
  std::uint32_t scope = 0;     // index in the ChunkSourceStore's scopes
  std::uint64_t line = 0;  // the line diagnostics show
  std::uint64_t column = 0;
  std::uint64_t read_line = 0;  // the line counter of the file being read
  friend bool operator==(const ChunkSource&, const ChunkSource&) = default;
};

// What the sources of an assembly's chunks share. Consecutive statements mostly share their
// scope and files, so each is kept once for a run of chunks.
struct ChunkSourceStore {
  LineStore lines;
  std::vector<ScopeNames> scopes;
  SharedText file, read_file;  // the file names of the last chunk made

  // The index of the scope, added when it differs from the last one kept.
  std::uint32_t scope_id(const ScopeNames& scope) {
    if (scopes.empty() || scopes.back() != scope) scopes.push_back(scope);
    return static_cast<std::uint32_t>(scopes.size() - 1);
  }
};

struct CodeChunk {
  std::vector<DataItem> items;
  std::vector<std::string> labels;  // qualified labels that address the first byte
  std::optional<std::uint64_t> align;
  bool reads_location = false;
  bool ends_flow = false;
  bool is_instruction = false;
  bool is_jump = false;
  std::optional<ChunkSource> source;
  std::optional<std::uint32_t> virtual_block;
  std::pair<std::uint16_t, std::uint16_t> virtual_target{2, 0};  // kind 2: none
  std::array<bool, 8> paged_slots{};
  std::uint64_t pc = 0;
  std::uint64_t phys = 0;
  std::uint64_t asmpc = 0;
  SlotPages slot_pages = kDefaultSlotPages;
  std::uint64_t index = 0;
  std::optional<std::uint16_t> section;
  bool pc_moved = false;
  bool phys_moved = false;
  bool before_first_org = false;
  bool in_module = false;
  std::uint8_t reloc_flag = 0;  // the emitter's relocation flag while the chunk was made
};

// The chunks of an assembly in statement order; growth moves none of them.
using ChunkList = StableList<CodeChunk>;

// Byte size of a list of items as the writer places them.
std::uint64_t data_items_size(const std::vector<DataItem>& items);

}  // namespace morvane
