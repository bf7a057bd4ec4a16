// StatementPosition: the position kept for a statement so that passes which
// report long after the statement was read can point at it, and the operations
// that turn it into diagnostic positions. Plain values; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diag/diagnostic.hpp"

namespace morvane {

struct StatementPosition {
  std::string shown_file;  // the file as shown (a LINE directive may rename it)
  std::string line_text;
  std::string real_file;  // the innermost file level's own name
  std::int64_t shown_line = 0;
  std::uint64_t column = 0;  // 0-based, in characters
  std::int64_t real_line = 0;

  friend bool operator==(const StatementPosition&, const StatementPosition&) = default;
};

// The statement's shown file and line; the column is where the first
// non-blank character of the line text stands.
DiagLocation stmt_location_first_nonblank(const StatementPosition& position);

// The real file and line (column 0), or nothing when they equal the shown ones.
std::optional<DiagLocation> stmt_origin_location(const StatementPosition& position);

// Moves a diagnostic onto the statement: position and source line become the
// statement's, notes are replaced by the real-position note (when the shown
// position differs) and the caret is placed from the backticked names.
AsmDiagnostic emit_diag_with_position_note(AsmDiagnostic diag, const StatementPosition& position);

}  // namespace morvane
