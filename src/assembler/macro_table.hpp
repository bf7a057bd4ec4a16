// The macro table of an assembly: macro definitions with their recorded bodies, the
// recording state of an open MACRO, the REP block being collected and the replay queue
// of expansions in progress. Plain values owned by one Assembler on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lex/token.hpp"

namespace morvane {

// Where a recorded or expanded line was written: what its diagnostics show.
struct MacroLinePosition {
  std::string text;  // the source line as written
  std::string file;
  std::int64_t line = 0;
  // Column of the first `!assert` (else `!debug`) directive of the line, if any.
  std::optional<std::uint64_t> debug_column;
};

// One line of a macro body, of a REP block or of an expansion: its entries in source order.
struct MacroLine {
  std::vector<LexToken> entries;
  MacroLinePosition position;
};

struct MacroDefinition {
  std::vector<std::string> params;
  std::vector<MacroLine> body;
  std::uint64_t expansion_counter = 0;  // numbers the expansions for their local labels
  // How many macros were defined before this one: the "did you mean" hint takes the first
  // defined of equally near names, where the table itself walks them by name.
  std::size_t definition_order = 0;
};

// The lines of one expansion still to be processed.
struct ExpansionFrame {
  std::vector<MacroLine> lines;
  std::size_t next = 0;
};

inline constexpr std::size_t kMacroNestingLimit = 64;

struct MacroTable {
  bool recording = false;
  bool brace_body = false;
  bool discarding = false;
  bool expansion_pending = false;  // a frame of the replay queue has lines left
  std::optional<std::string> recording_name;
  std::map<std::string, MacroDefinition> definitions;
  // The replay queue, innermost last; its length is the nesting depth.
  std::vector<ExpansionFrame> expansions;
  // The expanded line being processed (text, file, line, directive column), for diagnostics.
  std::optional<MacroLinePosition> expansion_line;
  std::uint32_t expansion_depth = 0;  // > 0 while a macro or REP expansion is processed
  std::uint64_t rep_counter = 0;      // serial number of the next REP block expansion
  std::vector<MacroLine> rep_body;    // the lines of the REP block being collected
};

}  // namespace morvane
