// The ZX Spectrum character set as seen from Unicode: the few characters the Spectrum places at
// other codes (pound sign, copyright sign, up arrow) and its block graphics.
// Pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace morvane {

// The Spectrum code of a character that has one, else none.
std::optional<uint8_t> zx_char_from_unicode(char32_t c);
// The Spectrum code when there is one, else the character's own code point.
char32_t zx_char_or_same(char32_t c);

}  // namespace morvane
