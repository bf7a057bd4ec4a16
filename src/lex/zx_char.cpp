// Mapping of Unicode characters to ZX Spectrum character codes.
#include "lex/zx_char.hpp"

namespace morvane {

std::optional<uint8_t> zx_char_from_unicode(char32_t c) {
  switch (c) {
    case 0x00A3: return 0x60;  // pound sign
    case 0x00A9: return 0x7F;  // copyright sign
    case 0x2191: return 0x5E;  // up arrow
    default: break;
  }
  // Block graphics: 0x80 plus 1 for the upper right quarter, 2 upper left, 4 lower right and
  // 8 lower left. The fifteen non-empty quarter combinations are mapped; the empty cell is the
  // space, and the other characters of the block range have no Spectrum code.
  struct Block {
    char32_t unicode;
    uint8_t code;
  };
  static constexpr Block kBlocks[] = {
      {0x2580, 0x83}, {0x2584, 0x8C}, {0x2588, 0x8F}, {0x258C, 0x8A}, {0x2590, 0x85},
      {0x2596, 0x88}, {0x2597, 0x84}, {0x2598, 0x82}, {0x2599, 0x8E}, {0x259A, 0x86},
      {0x259B, 0x8B}, {0x259C, 0x87}, {0x259D, 0x81}, {0x259E, 0x89}, {0x259F, 0x8D},
  };
  if (c >= 0x2580 && c <= 0x259F)
    for (const Block& b : kBlocks)
      if (b.unicode == c) return b.code;
  return std::nullopt;
}

char32_t zx_char_or_same(char32_t c) {
  if (auto code = zx_char_from_unicode(c)) return *code;
  return c;
}

}  // namespace morvane
