#include "diag/statement_position.hpp"

#include "support/utf8.hpp"

namespace morvane {

DiagLocation stmt_location_first_nonblank(const StatementPosition& position) {
  // Counted in characters like every other diagnostic column, so that a line
  // indented with non-ASCII white space still gets its caret in the right place.
  std::size_t pos = 0;
  std::uint64_t column = 0;
  const std::string_view text = position.line_text;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = utf8_decode(text, next);
    if (!is_white_space_char(c)) break;
    pos = next;
    ++column;
  }
  return DiagLocation{position.shown_file, position.shown_line, column};
}

std::optional<DiagLocation> stmt_origin_location(const StatementPosition& position) {
  if (position.real_file == position.shown_file && position.real_line == position.shown_line) {
    return std::nullopt;
  }
  return DiagLocation{position.real_file, position.real_line, 0};
}

AsmDiagnostic emit_diag_with_position_note(AsmDiagnostic diag, const StatementPosition& position) {
  diag.file = position.shown_file;
  diag.line = position.shown_line;
  diag.column = position.column;
  diag.source_line = position.line_text;
  diag.notes.clear();
  if (auto origin = stmt_origin_location(position)) {
    diag = diag_add_assembled_here_note(std::move(diag), *origin);
  }
  return diag_set_span_from_backticks(std::move(diag));
}

}  // namespace morvane
