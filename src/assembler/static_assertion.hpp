// `!static_assert` records: conditions written in the source, kept by the first pass and
// evaluated once after placement, with the location counter where their statement ended up.
// Plain values owned by one Assembler; evaluation runs on that assembly's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembler/code_chunk.hpp"
#include "context/session_state.hpp"
#include "lex/token.hpp"

namespace morvane {

struct Assembler;

// Which stretch of code a recorded statement belongs to: chunks of the same `!virtual`
// block, the same SECTION and the same inside-MODULE state move together.
struct DeferredKey {
  std::optional<std::uint32_t> virtual_block;
  std::optional<std::uint16_t> section;
  bool in_module = false;
};

struct StaticAssertion {
  std::vector<Token> tokens;           // the condition, source order, unevaluated
  std::string expression_text;         // the condition as written, for the failure message
  std::optional<std::string> message;  // a template, expanded only when the assertion fails
  ScopeNames scopes;
  std::string line_text;
  DeferredKey key;
  std::uint64_t chunk_index = 0;
  std::int64_t location = 0;
  // The last chunk of the same stretch before the statement, with where it ended in the
  // first pass: the statement moves by as much as that chunk's end moved.
  std::optional<std::uint64_t> previous_chunk;
  std::int64_t previous_end = 0;
  std::string file;
  std::int64_t line = 0;
  std::uint64_t column = 0;
};

// True when the chunk lies in the same stretch of code as the key (an absent section or
// block matches only an absent one).
bool deferred_key_eq(const DeferredKey& key, const ChunkSourceStore& store, const CodeChunk& chunk);

// The address the recorded statement got: its own location moved by as much as the code
// just before it in its stretch moved; without such code, the location of the first chunk
// of its stretch at or after its chunk index, else its own location.
std::int64_t static_assertion_address(const Assembler& assembler, const StaticAssertion& record);

// Evaluates every recorded assertion in order, reports failures at their statements and
// leaves the list empty. Scope names and the location counter are restored afterwards.
void evaluate_static_assertions(Assembler& assembler);

}  // namespace morvane
