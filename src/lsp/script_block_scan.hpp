// Whether a line of a document lies inside a `!vesk { ... }` script block, for the requests
// that offer the script API there instead of the assembly language.
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "assembler/brace_scanner.hpp"

namespace morvane::lsp {

// True when line `line` (from 0) lies inside a script block. Decided from the lines before
// it alone: the line that opens a block is not inside it, the line that closes it is.
bool lsp_script_block_scan(std::string_view text, std::uint32_t line);

// The same answers read from the nearest of the scan states kept every 256 lines of one
// text. Valid for the text it was made from only (a text of another size is scanned whole).
class ScriptBlockIndex {
 public:
  static constexpr std::uint32_t kLinesPerMark = 256;
  explicit ScriptBlockIndex(std::string_view text);
  bool inside(std::string_view text, std::uint32_t line) const;

  struct State {
    bool inside = false;
    BraceScanState scan;
  };

 private:
  struct Mark {
    std::size_t offset = 0;
    State state;
  };
  std::size_t text_size_ = 0;
  std::vector<Mark> marks_;
};

}  // namespace morvane::lsp
