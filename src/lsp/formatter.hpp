// The source formatter: rewrites the leading indentation of each line to the editor's tab
// size and its choice of tabs or spaces and, when asked, trims trailing white space, removes
// blank lines at the end and adds a final line feed. It touches nothing else and leaves
// every line the token reader cannot read as assembly unchanged. The result is one text edit
// per change, in protocol units.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/feature_records.hpp"

namespace morvane::lsp {

struct FormatOptions {
  std::uint32_t tab_size = 4;  // width of a tab stop in columns; 0 counts as 1
  bool insert_spaces = true;   // false: tabs first, then spaces for the remainder
  bool trim_trailing_whitespace = false;
  bool insert_final_newline = false;  // when the text does not end with a line break
  bool trim_final_newlines = false;   // remove the blank lines at the end of the text
  friend bool operator==(const FormatOptions&, const FormatOptions&) = default;
};

// One physical line as the token reader read it.
struct RawLine {
  std::string_view raw_text;  // with its line terminator; the last line may have none
  bool formattable = false;   // read without error, and not ending inside an open quote
};

// The edits that format `text`, in the order: per line the indentation edit before the
// trailing one, then the removal of the final blank lines, then the final line feed. Applied
// together they leave a text that ends in exactly one line break when both final-newline
// options are set; formatting the result again gives no edit.
std::vector<TextEdit> format_text_edits(std::string_view text, const FormatOptions& options);

// True when the list is empty or its last line has a terminator.
bool ends_with_line_break(const std::vector<RawLine>& lines);

// A character column of line `line` as a protocol position over the text's lines (the
// line rule of the language server); column 0 when there is no such line.
ProtocolPosition format_column_to_utf16(const std::vector<std::string_view>& lines, std::uint64_t line,
                                        std::uint64_t column);

}  // namespace morvane::lsp
