// Which statements the emit pass must write again. The first pass notes each chunk whose
// bytes can still change (a name that is no label yet, an expression, a value a later check
// could refuse); every other chunk keeps the bytes the first pass wrote, as long as nothing
// moves and the first pass wrote nothing the chunks do not say. Plain values of one
// Assembler, on its thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "assembler/code_chunk.hpp"
#include "context/gathered_relocations.hpp"

namespace morvane {

struct Assembler;

// Set to "off", the emit pass writes every chunk again.
inline constexpr const char* kSettledSkipVariable = "MORVANE_SETTLED_SKIP";

// A chunk the emit pass writes again, and where its bytes lie in the first pass's code stream.
struct ChangeableChunk {
  std::uint32_t index = 0;        // the chunk's index, its place in the list while nothing moves
  std::uint32_t code_count = 0;   // how many bytes it added to the code stream
  std::uint64_t code_offset = 0;  // the first of them in the code stream
};

// Why the emit pass writes every chunk again; None when it writes only the changeable ones.
enum class FullReplay : std::uint8_t {
  None,
  NotPlanned,       // the caller decided no placement (a `!test` body's assembly)
  SwitchedOff,      // MORVANE_SETTLED_SKIP=off
  FirstPassImage,   // a statement failed, warned while written, or a script wrote to memory
  Errors,           // the assembly has errors already
  Placement,        // the decide pass moved or reordered chunks
  Relocations,      // relocation records are made that the first pass did not gather
  NameClash,        // an EXTERN name is also defined as a label or constant
  NamesNoted,       // the uses of names are still being noted
  Tests,            // `!test` bodies are assembled into sections
  BankFilter,       // the size limit counts selected banks
  Interfaces,       // library interfaces may hide a name the first pass read
  Origin,           // the image's origin is not the one the first pass wrote against
  Changed,          // a changeable chunk failed, or wrote other bytes than in the first pass
};

// The note the first pass and the decide pass leave for the emit pass.
struct SettledChunks {
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::vector<ChangeableChunk> changeable;  // in chunk order
  // The first chunk with bytes below $4000, where code in ROM is reported; kNone for none.
  std::uint32_t first_low_chunk = kNone;
  // False once the first pass wrote to memory what the chunks do not say again.
  bool image_exact = true;
  // Set by the decide pass when it left every chunk where, and in the order, the first pass put it.
  bool placement_kept = false;
  // What the last emit pass did: None when it wrote only `rewritten` changeable chunks.
  FullReplay replay = FullReplay::NotPlanned;
  std::size_t rewritten = 0;
  // An object's relocation records of its settled chunks, gathered by the first pass.
  RelocationGathering gathering;
  // Whether the first pass gathers them: an object, with the skip and the gathering switched on.
  bool gathers = false;
};

// Notes a chunk after the first pass wrote its items: `written_ok` when they were written
// without error or warning, `code_before` the code stream's size before them and
// `gathered_before` the number of gathered relocations before them.
void settled_note_written(Assembler& assembler, const CodeChunk& chunk, bool written_ok, std::uint64_t code_before,
                          std::size_t gathered_before);

// Whether the first pass of this assembly gathers the relocations of settled chunks.
bool settled_gathers_relocations(const Assembler& assembler);

// Once the sections are laid out: gives each gathered record of a label its section, drops
// a relative jump's record within its own section; false when the records cannot stand for
// the emit pass's (an EXTERN name is also a label or constant).
bool settled_resolve_relocations(Assembler& assembler);

// Where the emit pass's image begins: at the first chunk with bytes, else at `origin`.
std::int64_t emit_pass_origin(const ChunkList& chunks, std::uint64_t origin);

// Whether the emit pass can keep the first pass's image and write only the changeable chunks
// into it; the reason it cannot otherwise.
FullReplay settled_plan(const Assembler& assembler);
std::string_view full_replay_reason(FullReplay reason);

}  // namespace morvane
