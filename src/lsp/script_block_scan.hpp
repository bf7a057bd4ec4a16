// Whether a line of a document lies inside a `!vesk { ... }` script block, for the requests
// that offer the script API there instead of the assembly language.
// A pure function of its arguments; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane::lsp {

// True when line `line` (from 0) lies inside a script block. Decided from the lines before
// it alone: the line that opens a block is not inside it, the line that closes it is.
bool lsp_script_block_scan(std::string_view text, std::uint32_t line);

}  // namespace morvane::lsp
