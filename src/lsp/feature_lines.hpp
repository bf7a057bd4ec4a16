// The lines of a document as every text feature of the language server takes them: split at
// each line feed, one carriage return directly before a line feed dropped from its line, and
// no further (empty) line after a final line feed.
// A pure function; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace morvane::lsp {

// The views point into `text`.
inline std::vector<std::string_view> document_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, feed - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = feed + 1;
  }
  return lines;
}

}  // namespace morvane::lsp
