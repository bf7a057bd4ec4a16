// The language server's own records of places in documents: protocol ranges (lines from 0,
// characters in UTF-16 code units) and locations. They become the protocol's JSON only in
// protocol_conversions.hpp.
#pragma once

#include <cstdint>
#include <string>

namespace morvane::lsp {

struct LspRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  friend bool operator==(const LspRange&, const LspRange&) = default;
};

// A URI (always one the URI functions made or the client sent) and a range in it.
struct LspLocation {
  std::string uri;
  LspRange range;
  friend bool operator==(const LspLocation&, const LspLocation&) = default;
};

}  // namespace morvane::lsp
