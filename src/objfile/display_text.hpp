// Names read from a file, made safe to print: a hostile string table must not be able to move
// the cursor, recolour or retitle a terminal. Also padding by characters for listings.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

// The text with every control character escaped: U+0000 to U+001F and U+007F as "\xNN",
// U+0080 to U+009F as "\u{NN}" (lower-case hex), and a byte that is not UTF-8 as "\xNN".
// Everything else is kept as it is.
std::string display_text(std::string_view text);

// The text followed (pad_right) or preceded (pad_left) by spaces up to `width` characters;
// a longer text is kept whole.
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);

}  // namespace morvane
