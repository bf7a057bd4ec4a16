// Positions, words and URIs: conversions between the protocol's positions (lines from 0,
// characters in UTF-16 code units) and the assembler's character columns, the word under
// the cursor and its scope candidates, and file paths <-> `file` URIs.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::lsp {

// UTF-16 units in the first `n` characters of `text` (all of them when it is shorter).
std::size_t utf16_len_of_chars(std::string_view text, std::size_t n);
// The byte offset of UTF-16 offset `u` in `text` (the text's end when beyond it).
std::size_t byte_offset_of_utf16(std::string_view text, std::size_t u);
// UTF-16 units before byte `b` (a character boundary).
std::size_t utf16_len_of_prefix(std::string_view text, std::size_t b);

// The n-th line (from 0): split at line feeds, one carriage return before each dropped,
// no empty line after a final line feed. None at or beyond the number of lines.
std::optional<std::string_view> nth_line(std::string_view text, std::uint32_t n);

// The byte offset of a protocol position, lines ending at "\r\n", "\n" or "\r": a line past the
// last is the text's end, a character past its line's end that line's end.
std::size_t byte_offset_of_position(std::string_view text, std::uint64_t line, std::uint64_t character);

std::optional<std::string> word_at_position(std::string_view text, std::uint32_t line,
                                            std::uint32_t character);
std::vector<std::string> scope_at_position(std::string_view text, std::uint32_t line,
                                           std::string_view word);

// The scope (module path and global label) before every 256th line of one text and where that
// line starts: the word and scope queries read from the nearest mark instead of the text's
// start, with the same answers as the functions above. Valid for the text it was made from
// only (a text of another size falls back to reading from the start).
class ScopeIndex {
 public:
  static constexpr std::uint32_t kLinesPerMark = 256;
  explicit ScopeIndex(std::string_view text);
  std::optional<std::string> word_at(std::string_view text, std::uint32_t line, std::uint32_t character) const;
  std::vector<std::string> scope_at(std::string_view text, std::uint32_t line, std::string_view word) const;

 private:
  struct Mark {
    std::size_t offset = 0;
    std::vector<std::string> modules;
    std::string label;
  };
  std::size_t text_size_ = 0;
  std::vector<Mark> marks_;
};

std::optional<std::string> label_dotted_prefix(std::string_view name);

// The words of `text` split at Unicode white space, without empty ones.
std::vector<std::string_view> white_space_words(std::string_view text);
// The byte length of the Unicode white space that starts `text`.
std::size_t leading_white_space(std::string_view text);
// `text` without the Unicode white space at its end.
std::string_view without_trailing_white_space(std::string_view text);
bool is_name_char(char32_t c);

std::optional<std::string> path_to_file_uri(std::string_view path);
std::optional<std::string> url_to_file_path(std::string_view uri);
std::string uri_to_path_string(std::string_view uri);
std::optional<std::string> uri_parent_folder(std::string_view uri);
bool same_document_uri(std::string_view text, std::string_view document_uri);

}  // namespace morvane::lsp
