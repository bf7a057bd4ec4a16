/*
 * Turns a format name into its output kind by comparing the whole lower-cased name with a fixed
 * table of spellings and then with one further name.
 */
#include "context/output_kind.hpp"

#include <array>
#include <utility>

#include <fmt/core.h>

#include "support/utf8.hpp"

namespace morvane {

Result<OutputKind, std::string> parse_output_format(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, OutputKind>, 8> kNames = {{
      {"bin", OutputKind::Bin},
      {"binary", OutputKind::Bin},
      {"hex", OutputKind::Hex},
      {"intelhex", OutputKind::Hex},
      {"obj", OutputKind::Obj},
      {"object", OutputKind::Obj},
      {"sna", OutputKind::Sna},
      {"nex", OutputKind::Nex},
  }};
  // Spellings in the table must be lower-case to match: "IntelHex" becomes "intelhex" and gives
  // Hex.
  const std::string lower = utf8_to_lower(name);
  for (const auto& [spelling, kind] : kNames)
    if (lower == spelling) return kind;
  if (lower == "tlx") return OutputKind::Tlx;
  return Err{fmt::format("Unknown output format: {} (feature not enabled?)", name)};
}

}  // namespace morvane
