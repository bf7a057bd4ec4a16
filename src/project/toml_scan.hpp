// A quick pass over TOML text ahead of the parser, for two things the parser does not check:
// how deep the document nests (the parser walks the tree recursively, so a key of thousands of
// dotted segments would run it out of stack), and the syntax it takes beyond TOML 1.1 when
// its newer features are on (bare keys with "+" or non-ASCII letters, hexadecimal floats).
// Pure function; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "project/toml_value.hpp"

namespace morvane {

struct TomlScan {
  // Set when tables and arrays nest deeper than kMaxTomlDepth; the text must not be parsed.
  std::optional<TomlError> too_deep;
  // The first use of syntax that TOML 1.1 does not have. Exact only for text that parses; it
  // is reported once the parser has accepted the text.
  std::optional<TomlError> beyond_toml;
};

// Never fails and reads every byte once; any text, valid or not, may be given.
TomlScan scan_toml_text(std::string_view text);

}  // namespace morvane
