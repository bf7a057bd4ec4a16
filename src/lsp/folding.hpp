// Folding ranges over the assembler's block constructs, read from the first word of each
// line, and the text part of document links: where an INCLUDE statement's file name stands
// on its line. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lsp/feature_records.hpp"

namespace morvane::lsp {

// The blocks of `text` (macros, structures, enumerations, modules, interfaces, repeat and
// test blocks) from their opening to their closing line, sorted by start and then end line.
// Blocks still open at the end give no range.
std::vector<FoldingRange> folding_ranges(std::string_view text);

// The range of the file name between the first two double quotes of the line that holds an
// INCLUDE statement at `statement_line` (counted from 1; 0 is taken as 1). None when the
// text has no such line or the line has no pair of double quotes.
std::optional<ProtocolRange> include_file_name_range(std::string_view text, std::uint64_t statement_line);

}  // namespace morvane::lsp
