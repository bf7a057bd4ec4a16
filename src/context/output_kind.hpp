// Output kinds and the parsing of an output-format name, shared by the settings, the
// FORMAT directive and the linker. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvane {

enum class OutputKind : std::uint8_t { Bin = 0, Hex = 1, Obj = 2, Sna = 3, Nex = 4, Tlx = 5 };

// The kind a format name names, compared after Unicode lower-casing; an unknown name
// gives the text "Unknown output format: {} (feature not enabled?)" with the name as given.
Result<OutputKind, std::string> parse_output_format(std::string_view name);

}  // namespace morvane
