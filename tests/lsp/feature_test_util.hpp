// Helpers for the tests of the language server's text features.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/feature_lines.hpp"
#include "lsp/feature_records.hpp"
#include "lsp/text_position.hpp"

namespace morvane::lsp {

// The byte offset of a protocol position in `text`: past the last line is the text's end.
inline std::size_t byte_offset_of_position(std::string_view text, const ProtocolPosition& p) {
  std::size_t start = 0;
  for (std::uint32_t l = 0; l < p.line; ++l) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) return text.size();
    start = feed + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(start, end - start);
  if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
  return start + byte_offset_of_utf16(line, p.character);
}

// `text` with `edits` applied as a client applies them: all positions refer to the text
// before any edit; the edits must not overlap.
inline std::string apply_text_edits(std::string_view text, std::vector<TextEdit> edits) {
  // From the end backwards; of two edits at one place the longer goes first, so that an
  // insertion where a deletion starts is not deleted again.
  std::stable_sort(edits.begin(), edits.end(), [&](const TextEdit& a, const TextEdit& b) {
    const std::size_t as = byte_offset_of_position(text, a.range.start);
    const std::size_t bs = byte_offset_of_position(text, b.range.start);
    if (as != bs) return as > bs;
    return byte_offset_of_position(text, a.range.end) > byte_offset_of_position(text, b.range.end);
  });
  std::string out(text);
  for (const TextEdit& e : edits) {
    const std::size_t begin = byte_offset_of_position(text, e.range.start);
    const std::size_t end = byte_offset_of_position(text, e.range.end);
    out.replace(begin, end - begin, e.new_text);
  }
  return out;
}

// True when no two of the edits overlap (touching ends are allowed).
inline bool edits_are_disjoint(std::string_view text, const std::vector<TextEdit>& edits) {
  for (std::size_t i = 0; i < edits.size(); ++i)
    for (std::size_t j = i + 1; j < edits.size(); ++j) {
      const std::size_t a0 = byte_offset_of_position(text, edits[i].range.start);
      const std::size_t a1 = byte_offset_of_position(text, edits[i].range.end);
      const std::size_t b0 = byte_offset_of_position(text, edits[j].range.start);
      const std::size_t b1 = byte_offset_of_position(text, edits[j].range.end);
      if ((a0 < b1 && b0 < a1) || (a0 == b0 && a1 == b1)) return false;
    }
  return true;
}

}  // namespace morvane::lsp
