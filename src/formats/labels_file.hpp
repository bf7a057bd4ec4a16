// The labels file: a build's GLOBAL names written as assembly source ("NAME = 0x..."),
// under a comment header that names the image and its BLAKE3 digest, so that another
// program can INCLUDE it and notice when the image was rebuilt. The header reader and
// the file digest live in support/labels_header.hpp. Pure functions except where a
// comment says otherwise; an assembly result is only read, on its own thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "assembler/assembly_result.hpp"
#include "expr/expr_value.hpp"
#include "support/labels_header.hpp"

namespace morvane {

// The comment header, ending with its empty line. `image` and `digest` lines are left
// out when not given.
std::string labels_file_header(std::string_view source, const std::optional<std::string>& image,
                               const std::optional<std::string>& digest, std::string_view built);

// One body line: the name padded to `width` display columns, " = ", then the value as
// 0x-hexadecimal or as a quoted text. A negative number is written as the negation of its
// magnitude (-0x5), since the number reader takes no literal above the largest signed
// value; the smallest number, whose magnitude is no literal either, as -0x7fff...ffff-1.
// Text is escaped so that the token reader gives back the same bytes: backslash, double
// quote, LF, CR, TAB and NUL.
std::string format_label_line(std::string_view name, std::size_t width, const ExprValue& value);

// Columns a text takes on a terminal: East Asian wide characters 2, combining marks 0,
// everything else 1.
std::size_t text_display_width(std::string_view text);

// The image path as seen from the labels file's folder ("../out/game.bin"). Paths that
// do not exist yet are resolved as far as they exist. The image path as given when the
// labels path has no folder part at all or a path cannot be resolved.
std::string path_relative_to(const std::string& labels_path, const std::string& image_path);

// The current UTC time as the header's "built" value: "%Y-%m-%dT%H:%M:%SZ". Reads the clock.
std::string labels_build_time_now();

// The whole labels file of a finished assembly. `image_path` is the output file as it will
// be written, `image_digest` its BLAKE3 digest (none: the line is left out) and `built`
// the header's time text.
std::string assembly_labels_file_text(const AssemblyResult& assembly, const std::string& image_path,
                                      const std::optional<std::string>& image_digest, std::string_view built);

}  // namespace morvane
