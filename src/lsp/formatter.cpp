#include "lsp/formatter.hpp"

#include <algorithm>

#include "lex/token_reader.hpp"
#include "lsp/feature_lines.hpp"
#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

namespace {

// An edit before the conversion to protocol units: lines from 0, character columns.
struct PendingEdit {
  std::uint64_t start_line = 0;
  std::uint64_t start_column = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_column = 0;
  std::string new_text;
};

bool has_eof(const TokenLine& line) {
  return std::any_of(line.begin(), line.end(),
                     [](const LexToken& e) { return e.token.kind == TokenKind::Eof; });
}

// The physical lines of `text` as the token reader reads them. The raw text of each line is
// cut from the text by the reader's position, which also holds for a line it refuses.
std::vector<RawLine> raw_lines(std::string_view text) {
  std::vector<RawLine> lines;
  TokenReader reader = token_reader_new(std::string(text));
  for (;;) {
    const std::size_t begin = reader.position();
    auto read = token_reader_read(reader);
    if (read.ok() && has_eof(*read)) break;
    const std::size_t end = reader.position();
    if (end <= begin) break;  // the reader always moves on; stop rather than loop if it did not
    lines.push_back({text.substr(begin, end - begin), read.ok() && !reader.line_ended_in_quotation()});
  }
  return lines;
}

std::string_view content_of(const RawLine& line) { return scan_next_line(line.raw_text).first; }

bool is_blank(std::string_view text) { return leading_white_space(text) == text.size(); }

// The indentation of width `width` columns.
std::string indentation(std::uint64_t width, std::uint64_t tab, bool spaces) {
  if (spaces) return std::string(width, ' ');
  return std::string(width / tab, '\t') + std::string(width % tab, ' ');
}

// The width in columns of an indentation: a tab moves to the next tab stop, any other white
// space character takes one column.
std::uint64_t indentation_width(std::string_view indent, std::uint64_t tab) {
  std::uint64_t width = 0;
  for (std::size_t pos = 0; pos < indent.size();) {
    const char32_t c = utf8_decode(indent, pos);
    width = c == U'\t' ? tab * (width / tab + 1) : width + 1;
  }
  return width;
}

void format_line(std::uint64_t number, const RawLine& line, std::uint64_t tab, const FormatOptions& options,
                 std::vector<PendingEdit>& edits) {
  const std::string_view content = content_of(line);
  const std::string_view old_indent = content.substr(0, leading_white_space(content));
  if (old_indent.size() < content.size()) {
    std::string new_indent = indentation(indentation_width(old_indent, tab), tab, options.insert_spaces);
    if (new_indent != old_indent)
      edits.push_back({number, 0, number, utf8_length(old_indent), std::move(new_indent)});
  }
  if (options.trim_trailing_whitespace) {
    const std::string_view trimmed = without_trailing_white_space(content);
    if (trimmed.size() < content.size())
      edits.push_back({number, utf8_length(trimmed), number, utf8_length(content), std::string()});
  }
}

}  // namespace

bool ends_with_line_break(const std::vector<RawLine>& lines) {
  return lines.empty() || !scan_next_line(lines.back().raw_text).second.empty();
}

ProtocolPosition format_column_to_utf16(const std::vector<std::string_view>& lines, std::uint64_t line,
                                        std::uint64_t column) {
  const auto character = line < lines.size() ? utf16_len_of_chars(lines[line], column) : 0;
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(character)};
}

std::vector<TextEdit> format_text_edits(std::string_view text, const FormatOptions& options) {
  const std::vector<std::string_view> lines = document_lines(text);
  const std::vector<RawLine> raw = raw_lines(text);
  const std::uint64_t m = raw.size();
  const std::uint64_t tab = options.tab_size == 0 ? 1 : options.tab_size;

  // The lines that stay: up to the last one that is not blank (at least the first line).
  std::uint64_t h = m;
  if (options.trim_final_newlines) {
    h = 1;
    for (std::uint64_t i = m; i > 0; --i)
      if (!is_blank(content_of(raw[i - 1]))) {
        h = i;
        break;
      }
  }

  std::vector<PendingEdit> edits;
  for (std::uint64_t i = 0; i < std::min(h, m); ++i)
    if (raw[i].formattable) format_line(i, raw[i], tab, options, edits);

  const bool line_break_at_end = ends_with_line_break(raw);
  bool trimmed_end = false;
  if (options.trim_final_newlines && h < m) {
    const std::uint64_t end_line = line_break_at_end ? m : m - 1;
    const std::uint64_t end_column = line_break_at_end ? 0 : utf8_length(raw.back().raw_text);
    edits.push_back({h, 0, end_line, end_column, std::string()});
    trimmed_end = true;
  }
  // Removing the final blank lines leaves the text ending with the line break of the last
  // line that stays, so a line feed added at the old end would leave one blank line behind.
  if (options.insert_final_newline && !line_break_at_end && !trimmed_end) {
    const std::uint64_t last = m - 1;
    const std::uint64_t column = utf8_length(raw.back().raw_text);
    edits.push_back({last, column, last, column, "\n"});
  }

  std::vector<TextEdit> out;
  out.reserve(edits.size());
  for (PendingEdit& e : edits)
    out.push_back({{format_column_to_utf16(lines, e.start_line, e.start_column),
                    format_column_to_utf16(lines, e.end_line, e.end_column)},
                   std::move(e.new_text)});
  return out;
}

}  // namespace morvane::lsp
