/*
 * Builds a complete NEX image in memory and passes it to the sink in a single write. The header
 * starts as a plain copy of the settings, and write_nex reads it back to choose the version before
 * it gathers the banks and the screen blocks. Those results are then patched into the header, so
 * the bank count, bitmap, RAM byte and bank offset are final only just before the file is joined
 * together. The checksum comes last because it covers everything else. A palette taken from memory
 * goes into the settings, so it has to be applied before write_nex reads them.
 */
#include "formats/nex_writer.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/core.h>

#include "context/device.hpp"
#include "diag/console.hpp"
#include "formats/sna_writer.hpp"
#include "support/crc32c.hpp"

namespace morvane {

namespace {

// A run of bytes inside one 16 KB bank, with the offset counted from the bank's start. The pieces
// of a kind are joined in list order to form its pixel block.
struct ScreenPiece {
  std::uint16_t offset;
  std::uint8_t bank;
  std::uint16_t length;
};

// Where each kind of loading screen lies in memory when it is built there.
std::span<const ScreenPiece> screen_pieces(ScreenKind kind) {
  static constexpr ScreenPiece kLayer2[] = {{0, 9, 16384}, {0, 10, 16384}, {0, 11, 16384}};
  static constexpr ScreenPiece kUla[] = {{0, 5, 6912}};
  // Both pieces are in bank 5: bytes 0 to 6143 and 8192 to 14335. The gap between them is left
  // out, so the block is 12288 bytes.
  static constexpr ScreenPiece kTwoThirds[] = {{0, 5, 6144}, {8192, 5, 6144}};
  static constexpr ScreenPiece kWide[] = {
      {0, 9, 16384}, {0, 10, 16384}, {0, 11, 16384}, {0, 12, 16384}, {0, 13, 16384}};
  switch (kind) {
    case ScreenKind::Layer2:
      return kLayer2;
    case ScreenKind::Ula:
      return kUla;
    case ScreenKind::Lores:
    case ScreenKind::Hires:
    case ScreenKind::Hicolour:
      return kTwoThirds;
    case ScreenKind::Layer2_320:
    case ScreenKind::Layer2_640:
      return kWide;
    case ScreenKind::Tilemap:
      // With no pieces, a tilemap gets an empty pixel block from memory and can never clash with a
      // stored bank.
      return {};
  }
  return {};
}

// Header byte 10 of a declared screen, before the "no palette" mark.
constexpr std::uint8_t screen_flag(ScreenKind kind) {
  // Indexed by the enumerator's numeric value, so reordering ScreenKind changes the flags. Three
  // values share 64, which this byte alone cannot tell apart.
  constexpr std::uint8_t kFlags[8] = {1, 2, 4, 8, 16, 64, 64, 64};
  return kFlags[static_cast<std::size_t>(kind) & 7];
}

// Header byte 152 of a declared screen.
constexpr std::uint8_t screen_flag2(ScreenKind kind) {
  switch (kind) {
    case ScreenKind::Layer2_320:
      return 1;
    case ScreenKind::Layer2_640:
      return 2;
    case ScreenKind::Tilemap:
      return 3;
    default:
      return 0;
  }
}

// Low byte first: 0x1234 at 12 stores 0x34 in byte 12 and 0x12 in byte 13. The index is not
// checked, so at + 1 must stay inside the header.
void put16(NexHeader& h, std::size_t at, std::uint16_t value) {
  h[at] = static_cast<std::uint8_t>(value & 0xFF);
  h[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(NexHeader& h, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t get16(const NexHeader& h, std::size_t at) {
  return static_cast<std::uint16_t>(h[at] | (h[at + 1] << 8));
}

std::uint32_t get32(const NexHeader& h, std::size_t at) {
  std::uint32_t value = 0;
  // The cast comes before the shift because a byte promotes to a signed int, and shifting 128 or
  // more left by 24 would run into its sign bit.
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(h[at + i]) << (8 * i);
  return value;
}

// Copies four characters without the terminating zero, which would otherwise land on the RAM
// setting in byte 8.
void set_version(NexHeader& h, bool v13) { std::memcpy(h.data() + 4, v13 ? "V1.3" : "V1.2", 4); }

// The settings' own header bytes; the version, the banks and the RAM byte come later.
NexHeader fill_header(const ImageHeaderSettings& s, std::uint16_t sp, std::uint16_t pc) {
  // Zeroed first, so the bytes not set below, such as the bank bitmap and the checksum, start as
  // 0.
  NexHeader h{};
  std::memcpy(h.data(), "Next", 4);
  set_version(h, false);
  h[8] = s.ram;
  if (s.screen) {
    const NexScreen& screen = *s.screen;
    // Only a kind that can carry a palette gets the mark: flag 1 without its palette becomes 129.
    // The largest flag is 64, so the sum stays within a byte.
    const bool palette_missing = screen_kind_takes_palette(screen.kind) && !screen.palette;
    h[10] = static_cast<std::uint8_t>(screen_flag(screen.kind) + (palette_missing ? 128 : 0));
  } else {
    h[10] = s.screen_flags;
  }
  h[11] = s.border;
  put16(h, 12, sp);
  put16(h, 14, pc);
  h[130] = s.bar[0];
  h[131] = s.bar[1];
  h[132] = s.bar[2];
  h[133] = s.bar[3];
  h[134] = s.preserve;
  h[135] = s.core[0];
  h[136] = s.core[1];
  h[137] = s.core[2];
  h[138] = s.screen ? s.screen->colour : s.colour_default;
  h[139] = s.entry_bank;
  put16(h, 140, s.file_handle);
  h[142] = s.expansion_bus;
  h[143] = s.crc ? 1 : 0;
  put32(h, 144, kNexHeaderSize);
  h[152] = s.screen ? screen_flag2(s.screen->kind) : s.screen_flags2;
  h[153] = s.screen ? (s.screen->copper ? 1 : 0) : s.copper_flag;
  put32(h, 154, s.screen ? s.screen->tilemap_regs : s.tilemap_regs);
  // nex_block_name does not test this byte, so the bar settings alone never call for V1.3.
  h[158] = s.bar[0] != 0 ? 254 : s.bar_position;
  return h;
}

DiagLocation file_position(const FormatInput& input) { return DiagLocation{input.source_path, 0, 0}; }

void add_warning(const FormatInput& input, const AsmError& error, std::optional<std::string> help) {
  // A caller that collects no warnings still gets its file.
  if (input.warnings == nullptr) return;
  AsmDiagnostic diag =
      diag_from_asm_error(Severity::Warning, asm_error_code(error.kind()), file_position(input), error);
  input.warnings->push_back(diag_with_help(std::move(diag), std::move(help)));
}

bool holds_code(const std::vector<std::uint8_t>& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
}

// The pixel block of a screen declared without a file, gathered from its banks.
std::vector<std::uint8_t> pixels_from_memory(const MemoryModel* memory, ScreenKind kind) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(screen_pixel_size(kind));
  for (const ScreenPiece& piece : screen_pieces(kind)) {
    const std::size_t start = pixels.size();
    // The space is zeroed before the bank is looked up, so a missing bank leaves zeros and later
    // pieces keep their places in the block.
    pixels.resize(start + piece.length, 0);
    const BankArray* bank = memory != nullptr ? memory->banks.find(piece.bank) : nullptr;
    if (bank == nullptr) continue;
    const std::size_t available = std::min<std::size_t>(piece.length, kBankSize - piece.offset);
    std::memcpy(pixels.data() + start, bank->data() + piece.offset, available);
  }
  return pixels;
}

}  // namespace

// The tests run in order and the first hit is the name reported. The offset at 144 is deliberately
// not among them: fill_header always sets it to 512, so testing it would make every file V1.3.
std::optional<std::string_view> nex_block_name(const NexHeader& header) {
  if (header[143] != 0) return "a CRC-32C checksum";
  if (header[142] != 0) return "the expansion-bus setting";
  if (get16(header, 148) != 0 || get16(header, 150) != 0) return "a CLI buffer";
  if (header[152] != 0) return "an extended loading screen";
  if (header[153] != 0) return "a copper block";
  if (get32(header, 154) != 0) return "a tilemap screen";
  return std::nullopt;
}

std::uint32_t nex_file_crc(std::span<const std::uint8_t> file) {
  // One running state passes through the body and then the header, so swapping the two calls
  // changes the result. The checksum's own four bytes are left out, so whatever they hold has no
  // effect.
  std::uint32_t state = crc32c_update(crc32c_begin(), file.subspan(kNexHeaderSize));
  state = crc32c_update(state, file.first(kNexCrcOffset));
  return crc32c_end(state);
}

std::vector<std::uint8_t> nex_palette_from_memory(const MemoryModel& memory, std::int64_t address,
                                                  const SlotPages& pages) {
  std::vector<std::uint8_t> palette(kNexPaletteSize, 0);
  // Unsigned arithmetic lets the sum wrap without signed overflow: from 0xFFF0, byte 16 is read at
  // address 0, and an address of -1 means 0xFFFF.
  const auto base = static_cast<std::uint64_t>(address);
  for (std::size_t i = 0; i < kNexPaletteSize; ++i) {
    const auto at = static_cast<std::int64_t>((base + i) & 0xFFFF);
    // Each byte is mapped separately because the range can cross into a slot with another page:
    // from 0xDF80, byte 128 is already at 0xE000.
    const MappedAddress mapped = mem_map_address(at, pages);
    if (const BankArray* bank = memory.banks.find(mapped.bank)) palette[i] = (*bank)[mapped.offset];
  }
  return palette;
}

// Once the palette is set, fill_header no longer adds 128 to the screen flag, and write_nex can
// put these bytes ahead of the pixels.
void nex_apply_palette_operand(ImageHeaderSettings& settings, const MemoryModel& memory, std::int64_t address,
                               const SlotPages& pages) {
  if (!settings.screen) return;
  settings.screen->palette = nex_palette_from_memory(memory, address, pages);
}

Result<void, AsmDiagnostic> write_nex(ByteSink& sink, const FormatInput& input) {
  const ImageHeaderSettings& s = image_header_of(input);

  if (auto spectrum = check_output_device_spectrum("nex", input.device, input.source_path); !spectrum)
    return spectrum;
  auto sp = check_header_address(input.sp, 0x1000, 0xFFFF, 0xFFFE);
  if (!sp) return Err{std::move(sp).error()};
  auto pc = check_header_address(input.pc, 0x1000, 0xFFFF, input.default_entry);
  if (!pc) return Err{std::move(pc).error()};

  NexHeader h = fill_header(s, *sp, *pc);

  // The version: V1.3 exactly when the header uses something V1.2 lacks, unless the
  // source asked for one; asking for V1.2 while using a V1.3 block is an error.
  const std::optional<std::string_view> block = nex_block_name(h);
  bool v13 = block.has_value();
  if (!block) h[158] = 0;
  if (s.version_at) {
    if (block && !s.version_v13)
      return Err{
          // The error points at the place where the source asked for the version, not at the file
          // as a whole.
          diag_error_at(DiagLocation{s.version_at->file, static_cast<std::int64_t>(s.version_at->line), 0},
                        AsmError::make(AsmErrorKind::NexVersionTooLow, *block))};
    v13 = s.version_v13;
    if (!v13) h[158] = 0;
  }
  set_version(h, v13);
  // For V1.3 this is provisional until the size of the screen blocks is known; for V1.2 the field
  // stays 0.
  put32(h, 144, v13 ? static_cast<std::uint32_t>(kNexHeaderSize) : 0);
  if (block)
    print_detail(input.very_verbose, fmt::format("NEX header tagged V1.3, needed by {}", *block));
  else if (v13)
    print_detail(input.very_verbose, "NEX header tagged V1.3, asked for by the source");
  else
    print_detail(input.very_verbose, "NEX header tagged V1.2, needing nothing from V1.3");

  // Banks: every bank that holds a byte, and every bank the source listed.
  std::uint8_t ram = h[8];
  // Keyed by bank number, so a bank that is both in memory and listed is stored once.
  std::map<std::uint8_t, std::vector<std::uint8_t>, std::less<>> stored;
  auto listed = [&](std::uint8_t bank) {
    return std::find(s.banks.begin(), s.banks.end(), bank) != s.banks.end();
  };
  if (input.memory != nullptr) {
    for (std::uint8_t bank : input.memory->banks.bank_numbers()) {
      if (bank >= 48) ram = 1;
      const BankArray* bytes = input.memory->banks.find(bank);
      const bool has_code = std::any_of(bytes->begin(), bytes->end(), [](std::uint8_t b) { return b != 0; });
      if (has_code || listed(bank))
        stored.emplace(bank, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
  }
  // Adds listed banks that memory does not hold, as 16 KB of zeros. Without a memory model this is
  // the only source of banks.
  for (std::uint8_t bank : s.banks) {
    if (bank >= 48) ram = 1;
    if (!stored.count(bank)) stored.emplace(bank, std::vector<std::uint8_t>(kBankSize, 0));
  }
  // The setting stands unless a bank numbered 48 or above turned up in memory or in the list; bank
  // 47 leaves it alone.
  h[8] = ram;

  // Loading screen: palette, pixels, copper list.
  std::vector<std::uint8_t> screen_blocks;
  if (s.screen) {
    const NexScreen& screen = *s.screen;
    const bool from_file = !screen.pixels.empty();
    const std::vector<std::uint8_t> pixels =
        from_file ? screen.pixels : pixels_from_memory(input.memory, screen.kind);
    // Pixels built in memory are expected to share their banks, so only pixels from a file can
    // clash. The warned list keeps it to one warning per bank, even where two pieces lie in bank
    // 5.
    if (from_file) {
      std::vector<std::uint8_t> warned;
      for (const ScreenPiece& piece : screen_pieces(screen.kind)) {
        if (std::find(warned.begin(), warned.end(), piece.bank) != warned.end() || !stored.count(piece.bank))
          continue;
        warned.push_back(piece.bank);
        add_warning(input,
                    AsmError::make(AsmErrorKind::BankOverLoadingScreen, piece.bank,
                                   nex_screen_kind_name(screen.kind)),
                    "build the screen in memory with `!nex screen` and no file, or move the bank");
      }
    }
    // The same test as in fill_header, so the header's palette mark and the blocks agree. A
    // palette given to a kind that takes none is dropped.
    if (screen_kind_takes_palette(screen.kind) && screen.palette)
      screen_blocks.insert(screen_blocks.end(), screen.palette->begin(), screen.palette->end());
    screen_blocks.insert(screen_blocks.end(), pixels.begin(), pixels.end());
    if (screen.copper)
      screen_blocks.insert(screen_blocks.end(), screen.copper->begin(), screen.copper->end());
  }

  for (const auto& [bank, bytes] : stored) {
    (void)bytes;
    // Must come before the bitmap is filled: it has 112 entries from byte 18, so bank 112 would
    // overwrite byte 130, the first bar setting.
    if (bank >= kNexBankBitmapSize)
      return Err{diag_error_at(file_position(input), AsmError::make(AsmErrorKind::BankNotInNexBitmap, bank))};
  }

  if (std::none_of(stored.begin(), stored.end(),
                   [](const auto& entry) { return holds_code(entry.second); })) {
    add_warning(input, AsmError::make(AsmErrorKind::ImageWriterWarning, "NEX file contains no code"),
                std::nullopt);
  } else {
    // The top three bits of the address pick the 8 KB slot: 0x8000 gives slot 4, whose page then
    // gives the bank.
    const std::uint8_t entry_bank = bank_of_page(input.slot_pages[(*pc >> 13) & 7]);
    if (!stored.count(entry_bank))
      add_warning(
          input,
          AsmError::make(AsmErrorKind::ImageWriterWarning,
                         fmt::format("NEX entry point ${:04X} (bank {}) contains no code", *pc, entry_bank)),
          "set `!nex pc`, or check the ORG");
  }

  std::vector<std::uint8_t> order;
  for (const auto& entry : stored) order.push_back(entry.first);
  // Banks 0, 2, 5 and 8 have keys 2, 1, 0 and 8, so they are written as 5, 2, 0, 8.
  std::stable_sort(order.begin(), order.end(), [](std::uint8_t a, std::uint8_t b) {
    return nex_bank_order_key(a) < nex_bank_order_key(b);
  });
  // The range check leaves at most 112 distinct banks, so the mask loses nothing.
  h[9] = static_cast<std::uint8_t>(order.size() & 0xFF);
  for (std::uint8_t bank : order) h[kNexBankBitmapOffset + bank] = 1;
  // The banks start right after the screen blocks: 6912 bytes of blocks give 7424.
  if (v13) put32(h, 144, static_cast<std::uint32_t>(kNexHeaderSize + screen_blocks.size()));

  std::vector<std::uint8_t> file;
  file.reserve(kNexHeaderSize + screen_blocks.size() + order.size() * kBankSize +
               input.trailing_bytes.size());
  // The header is copied here, so later changes to h would not reach the file. That is why the
  // checksum is stored straight into the file bytes.
  file.insert(file.end(), h.begin(), h.end());
  file.insert(file.end(), screen_blocks.begin(), screen_blocks.end());
  for (std::uint8_t bank : order) {
    const std::vector<std::uint8_t>& bytes = stored.at(bank);
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  // Appended before the checksum is taken, so it covers these bytes too.
  file.insert(file.end(), input.trailing_bytes.begin(), input.trailing_bytes.end());

  if (h[143] == 1) {
    const std::uint32_t crc = nex_file_crc(file);
    for (std::size_t i = 0; i < 4; ++i) file[kNexCrcOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }

  // The sink is first touched here, so every earlier error return leaves it with nothing written.
  if (auto ec = sink.write_bytes(file)) return Err{output_write_error(input.output_path, ec)};
  return {};
}

}  // namespace morvane
