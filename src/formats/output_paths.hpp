// File extensions of the output kinds, the output kind of a link, and the path an assembled
// output is really written to.
// Pure functions: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/output_kind.hpp"
#include "support/result.hpp"

namespace morvane {

// "bin", "hex", "o", "sna", "nex", "tlx".
std::string_view output_kind_extension(OutputKind kind);

// The kind an extension (without the dot, compared case-insensitively) implies, or none.
std::optional<OutputKind> output_kind_from_extension(std::string_view extension);

// The extension of a path's file name without the dot; none when the name has no extension.
// "game." has the empty extension; ".profile" has none.
std::optional<std::string> path_extension(std::string_view path);

// The image kind of a link: the named format, else the output's extension (bin without one).
// An object is refused, since a link writes an image.
Result<OutputKind, std::string> link_output_format(const std::optional<std::string>& format_name,
                                                   std::string_view output);

// When the path ends in .bin, .hex, .sna or .nex (any case) and that differs from the kind's
// own extension, the path with the kind's extension; any other path unchanged.
std::string output_path_for_format(std::string_view path, OutputKind kind);

}  // namespace morvane
