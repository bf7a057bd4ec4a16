// The image-header settings of an assembly: what `!nex` (and BANK) store for the NEX
// writer, and the border that the SNA writer reads too. Header-only plain values so that
// the Assembler record can hold them; deep-copyable, no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The loading-screen kind byte.
enum class ScreenKind : std::uint8_t {
  Layer2 = 0,
  Ula = 1,
  Lores = 2,
  Hires = 3,
  Hicolour = 4,
  Layer2_320 = 5,
  Layer2_640 = 6,
  Tilemap = 7,
};

inline constexpr std::array<std::string_view, 8> kScreenKindNames = {
    "layer2", "ula", "lores", "hires", "hicolour", "layer2_320", "layer2_640", "tilemap"};

inline constexpr std::size_t kNexPaletteSize = 512;
inline constexpr std::size_t kNexCopperSize = 2048;

// The kind's name as directives and messages spell it.
constexpr std::string_view nex_screen_kind_name(ScreenKind kind) {
  return kScreenKindNames[static_cast<std::size_t>(kind) & 7];
}

// The kind of a name, ASCII letters compared without case; 255 for any other name.
constexpr std::uint8_t screen_kind_from_name(std::string_view name) {
  for (std::size_t k = 0; k < kScreenKindNames.size(); ++k) {
    const std::string_view known = kScreenKindNames[k];
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == known[i];
    }
    if (same) return static_cast<std::uint8_t>(k);
  }
  return 255;
}

// `ula`, `hires` and `hicolour` screens have fixed colours and take no palette.
constexpr bool screen_kind_takes_palette(ScreenKind kind) {
  return kind != ScreenKind::Ula && kind != ScreenKind::Hires && kind != ScreenKind::Hicolour;
}

// Bytes of the kind's pixel block; a tilemap screen has none.
constexpr std::size_t screen_pixel_size(ScreenKind kind) {
  switch (kind) {
    case ScreenKind::Layer2:
      return 49152;
    case ScreenKind::Ula:
      return 6912;
    case ScreenKind::Lores:
    case ScreenKind::Hires:
    case ScreenKind::Hicolour:
      return 12288;
    case ScreenKind::Layer2_320:
    case ScreenKind::Layer2_640:
      return 81920;
    case ScreenKind::Tilemap:
      return 0;
  }
  return 0;
}

// The declared loading screen.
struct NexScreen {
  std::vector<std::uint8_t> pixels;                  // empty: the writer takes the screen from memory
  std::optional<std::vector<std::uint8_t>> palette;  // 512 bytes when present
  std::optional<std::vector<std::uint8_t>> copper;   // 2048 bytes when present
  std::uint32_t tilemap_regs = 0;                    // first value in the lowest byte
  ScreenKind kind = ScreenKind::Layer2;
  std::uint8_t colour = 0;  // hires: colour 0..7 times 8
  friend bool operator==(const NexScreen&, const NexScreen&) = default;
};

// Where `!nex version` was given, so that a conflict can be reported there.
struct NexVersionRequest {
  std::string file;
  std::uint64_t line = 0;
  friend bool operator==(const NexVersionRequest&, const NexVersionRequest&) = default;
};

// The settings, each at its default from the moment the assembly is made. The comments
// name the NEX header byte each one fills.
struct ImageHeaderSettings {
  std::vector<std::uint8_t> banks;  // stored even when empty; no duplicates, first-added order
  std::optional<NexVersionRequest> version_at;
  bool version_v13 = false;
  std::optional<NexScreen> screen;
  std::uint32_t tilemap_regs = 0;               // 154..157 without a screen
  std::uint16_t file_handle = 0;                // 140..141
  bool crc = false;                             // 143
  std::uint8_t screen_flags = 0;                // 10 without a screen
  std::array<std::uint8_t, 4> bar{0, 0, 0, 0};  // 130..133
  std::uint8_t preserve = 0;                    // 134
  std::uint8_t border = 7;                      // 11; also the SNA border
  std::array<std::uint8_t, 3> core{2, 0, 28};   // 135..137
  std::uint8_t entry_bank = 0;                  // 139
  std::uint8_t ram = 1;                         // 8
  std::uint8_t expansion_bus = 0;               // 142
  std::uint8_t colour_default = 0;              // 138 without a screen
  std::uint8_t screen_flags2 = 0;               // 152 without a screen
  std::uint8_t copper_flag = 0;                 // 153 without a screen
  std::uint8_t bar_position = 0;                // 158 when the loading bar is off
  friend bool operator==(const ImageHeaderSettings&, const ImageHeaderSettings&) = default;
};

// Adds a bank to the stored list unless it is there already.
inline void image_header_add_bank(ImageHeaderSettings& settings, std::uint8_t bank) {
  for (std::uint8_t known : settings.banks)
    if (known == bank) return;
  settings.banks.push_back(bank);
}

}  // namespace morvane
