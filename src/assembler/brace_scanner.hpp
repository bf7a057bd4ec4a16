// Finding the brace that closes a multi-line `!vesk` block, one line at a time. The text
// between the braces is Lua: braces inside its strings, long strings and comments do not
// count. Plain functions over a state the caller keeps; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane {

enum class BraceScanMode : std::uint8_t {
  Code = 0,
  DoubleQuoted,   // "..."
  SingleQuoted,   // '...'
  LongString,     // [[...]] or [==[...]==]
  LongComment,    // --[[...]] or --[==[...]==]
};

struct BraceScanState {
  std::uint64_t depth = 1;  // the block's own opening brace has been read
  BraceScanMode mode = BraceScanMode::Code;
  std::uint32_t long_level = 0;  // the number of `=` of the open long bracket
  bool string_continues = false;  // a quoted string ended its line with `\` or `\z`
};

// The byte offset of the `}` that brings the depth to 0, or none with the state updated
// for the next line. `line` holds no line ending.
std::optional<std::size_t> scan_brace_block(std::string_view line, BraceScanState& state);

}  // namespace morvane
