/*
 * Walks through Lua text one line at a time to find the brace that ends a block. The caller passes
 * the lines in order with the same state, which carries the depth and any open string or comment
 * from line to line. Braces change the depth only in code mode; the other modes just look for
 * their own end.
 */
#include "assembler/brace_scanner.hpp"

namespace morvane {

namespace {

// The level of a long bracket `[==[` opening at `at` (the number of `=`), or none.
std::optional<std::uint32_t> long_bracket_at(std::string_view line, std::size_t at) {
  if (at >= line.size() || line[at] != '[') return std::nullopt;
  std::size_t i = at + 1;
  while (i < line.size() && line[i] == '=') ++i;
  // For `[==[` at offset 0, i stops at 3 and the level is 3 - 0 - 1 = 2; `[[` gives 0.
  if (i < line.size() && line[i] == '[') return static_cast<std::uint32_t>(i - at - 1);
  return std::nullopt;
}

// True when a closing long bracket of `level` starts at `at`.
bool long_close_at(std::string_view line, std::size_t at, std::uint32_t level) {
  // The caller must pass an offset inside the line, as this read has no bounds check.
  if (line[at] != ']') return false;
  std::size_t i = at + 1;
  for (std::uint32_t n = 0; n < level; ++n, ++i)
    if (i >= line.size() || line[i] != '=') return false;
  return i < line.size() && line[i] == ']';
}

}  // namespace

std::optional<std::size_t> scan_brace_block(std::string_view line, BraceScanState& state) {
  std::size_t i = 0;
  if (state.mode == BraceScanMode::DoubleQuoted || state.mode == BraceScanMode::SingleQuoted) {
    if (!state.string_continues) state.mode = BraceScanMode::Code;  // an unfinished string ends with its line
    // The flag covers one line break only; the string must set it again to reach a further line.
    state.string_continues = false;
  }
  while (i < line.size()) {
    const char c = line[i];
    switch (state.mode) {
      case BraceScanMode::Code:
        if (c == '"') {
          state.mode = BraceScanMode::DoubleQuoted;
        } else if (c == '\'') {
          state.mode = BraceScanMode::SingleQuoted;
        } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
          if (auto level = long_bracket_at(line, i + 2)) {
            state.mode = BraceScanMode::LongComment;
            state.long_level = *level;
            // Skips the dashes and the whole bracket: `--[==[` has level 2, so 6 bytes.
            i += 2 + *level + 2;
            continue;
          }
          return std::nullopt;  // a line comment runs to the end of the line
        } else if (auto level = long_bracket_at(line, i)) {
          state.mode = BraceScanMode::LongString;
          state.long_level = *level;
          i += *level + 2;
          continue;
        } else if (c == '{') {
          ++state.depth;
        } else if (c == '}') {
          // With depth 2, the first brace of `}}` lowers it to 1 and the second one ends the
          // block, its offset being the result.
          if (state.depth <= 1) {
            state.depth = 0;
            return i;
          }
          --state.depth;
        }
        ++i;
        break;
      case BraceScanMode::DoubleQuoted:
      case BraceScanMode::SingleQuoted: {
        const char quote = state.mode == BraceScanMode::DoubleQuoted ? '"' : '\'';
        if (c == '\\') {
          if (i + 1 >= line.size()) {
            state.string_continues = true;  // an escaped line break
            return std::nullopt;
          }
          if (line[i + 1] == 'z') {
            // `\z` skips the white space that follows, line breaks included.
            std::size_t j = i + 2;
            while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
            if (j >= line.size()) {
              state.string_continues = true;
              return std::nullopt;
            }
            // The byte at j is read again in string mode, since it may be the closing quote or
            // another backslash.
            i = j;
            continue;
          }
          // Passing both bytes keeps an escaped quote from ending the string.
          i += 2;
          continue;
        }
        if (c == quote) state.mode = BraceScanMode::Code;
        ++i;
        break;
      }
      case BraceScanMode::LongString:
      case BraceScanMode::LongComment:
        if (long_close_at(line, i, state.long_level)) {
          i += state.long_level + 2;
          state.mode = BraceScanMode::Code;
          state.long_level = 0;
          continue;
        }
        // Moves one byte only, because the real end may start at the next bracket: at level 1,
        // `]]=]` fails at offset 0 and closes at offset 1.
        ++i;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace morvane
