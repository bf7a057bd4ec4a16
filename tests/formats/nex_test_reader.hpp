// An independent NEX reader for the tests, written from the public description of the
// header (offsets 0..139) plus the V1.3 fields (file handle at 140, expansion bus 142,
// CRC flag 143, bank offset 144, screen flags 152..158, CRC at 508). It reads a file
// back field by field and summarises it the way the sample files' check listing does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

namespace morvane::nex_test {

struct NexRead {
  std::string magic;
  std::string version;
  std::uint8_t ram = 0;
  std::uint8_t num_banks = 0;
  std::uint8_t loading_screen = 0;
  std::uint8_t border = 0;
  std::uint16_t sp = 0;
  std::uint16_t pc = 0;
  std::uint16_t extra_files = 0;
  std::array<std::uint8_t, 112> bank_flags{};
  std::array<std::uint8_t, 4> bar{};  // on/off, colour, bank delay, loaded delay
  std::uint8_t dont_reset_regs = 0;
  std::array<std::uint8_t, 3> core{};
  std::uint8_t hires_colours = 0;
  std::uint8_t entry_bank = 0;
  std::uint16_t file_handle = 0;
  std::uint8_t expansion_bus = 0;
  std::uint8_t has_crc = 0;
  std::uint32_t banks_offset = 0;
  std::uint8_t screen_flags2 = 0;
  std::uint8_t copper = 0;
  std::uint32_t tilemap = 0;
  std::uint8_t bar_position = 0;
  std::uint32_t crc = 0;
  std::vector<std::uint8_t> banks_present;  // ascending
  std::size_t file_size = 0;
};

inline std::uint16_t le16(const std::vector<std::uint8_t>& f, std::size_t at) {
  return static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8));
}
inline std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<std::uint32_t>(f[at + 3]) << 24);
}

inline std::optional<NexRead> read_nex(const std::vector<std::uint8_t>& f) {
  if (f.size() < 512) return std::nullopt;
  NexRead n;
  n.magic.assign(f.begin(), f.begin() + 4);
  n.version.assign(f.begin() + 4, f.begin() + 8);
  n.ram = f[8];
  n.num_banks = f[9];
  n.loading_screen = f[10];
  n.border = f[11];
  n.sp = le16(f, 12);
  n.pc = le16(f, 14);
  n.extra_files = le16(f, 16);
  for (std::size_t i = 0; i < 112; ++i) {
    n.bank_flags[i] = f[18 + i];
    if (f[18 + i]) n.banks_present.push_back(static_cast<std::uint8_t>(i));
  }
  for (std::size_t i = 0; i < 4; ++i) n.bar[i] = f[130 + i];
  n.dont_reset_regs = f[134];
  for (std::size_t i = 0; i < 3; ++i) n.core[i] = f[135 + i];
  n.hires_colours = f[138];
  n.entry_bank = f[139];
  n.file_handle = le16(f, 140);
  n.expansion_bus = f[142];
  n.has_crc = f[143];
  n.banks_offset = le32(f, 144);
  n.screen_flags2 = f[152];
  n.copper = f[153];
  n.tilemap = le32(f, 154);
  n.bar_position = f[158];
  n.crc = le32(f, 508);
  n.file_size = f.size();
  return n;
}

// Bytes of the loading-screen blocks that the header announces (palette, pixels, copper).
inline std::size_t screen_length(const NexRead& n) {
  const std::uint8_t flags = n.loading_screen;
  const bool palette = (flags & 0x80) == 0;
  std::size_t length = 0;
  if (flags & 1) length += (palette ? 512 : 0) + 49152;
  if (flags & 2) length += 6912;
  if (flags & 4) length += (palette ? 512 : 0) + 12288;
  if (flags & 8) length += 12288;
  if (flags & 16) length += 12288;
  if (flags & 64) {
    if (n.screen_flags2 == 1 || n.screen_flags2 == 2) length += (palette ? 512 : 0) + 81920;
    if (n.screen_flags2 == 3) length += palette ? 512 : 0;
  }
  if (n.copper) length += 2048;
  return length;
}

// Where the first bank starts: the header's own offset in V1.3, else after the screen.
inline std::size_t first_bank_offset(const NexRead& n) {
  if (n.version == "V1.3" && n.banks_offset != 0) return n.banks_offset;
  return 512 + screen_length(n);
}

// The file order of the banks: 5, 2, 0, 1, 3, 4, 6, 7, then 8 upwards.
inline std::vector<std::uint8_t> banks_in_file_order(const NexRead& n) {
  std::vector<std::uint8_t> order;
  for (std::uint8_t b : {5, 2, 0, 1, 3, 4, 6, 7})
    if (n.bank_flags[b]) order.push_back(b);
  for (std::size_t b = 8; b < 112; ++b)
    if (n.bank_flags[b]) order.push_back(static_cast<std::uint8_t>(b));
  return order;
}

// The 16 KB of a stored bank, or nothing when the bank is not in the file.
inline std::optional<std::vector<std::uint8_t>> bank_data(const std::vector<std::uint8_t>& f,
                                                          const NexRead& n, std::uint8_t bank) {
  const auto order = banks_in_file_order(n);
  std::size_t at = first_bank_offset(n);
  for (std::uint8_t b : order) {
    if (b == bank) {
      if (at + 16384 > f.size()) return std::nullopt;
      return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(at),
                                       f.begin() + static_cast<std::ptrdiff_t>(at + 16384));
    }
    at += 16384;
  }
  return std::nullopt;
}

// The listing of one file: the header line, the banks present and the warnings.
inline std::string nex_summary(const std::string& name, const std::vector<std::uint8_t>& f) {
  const auto n = read_nex(f);
  if (!n) return fmt::format("== {}\n  ERROR file shorter than a header\n", name);
  std::string out = fmt::format("== {}\n", name);
  out += fmt::format(
      "    {} ram={} numBanks={} loadScr=0x{:02x} border={} SP=0x{:04x} PC=0x{:04x} entryBank={} "
      "core={}.{}.{} fileHandle=0x{:04x}\n",
      n->version, n->ram, n->num_banks, n->loading_screen, n->border, n->sp, n->pc, n->entry_bank, n->core[0],
      n->core[1], n->core[2], n->file_handle);
  std::string present;
  for (std::uint8_t b : n->banks_present) present += (present.empty() ? "" : ",") + std::to_string(b);
  out += fmt::format("    banks present: {}\n", present);
  if (n->num_banks != n->banks_present.size())
    out += fmt::format("  WARN numBanks={} but {} bank flags set\n", n->num_banks, n->banks_present.size());
  if (n->entry_bank != 0 && n->version < "V1.2") out += "  WARN entry bank set but version < V1.2\n";
  const std::size_t implied = first_bank_offset(*n) + 16384 * n->banks_present.size();
  if (f.size() != implied)
    out += fmt::format("  WARN file is {} bytes, header implies {} ({} {} bytes)\n", f.size(), implied,
                       f.size() > implied ? f.size() - implied : implied - f.size(),
                       f.size() > implied ? "trailing" : "missing");
  if (n->pc >= 0x4000) {
    const std::uint8_t pc_bank = n->pc < 0x8000 ? 5 : n->pc < 0xC000 ? 2 : n->entry_bank;
    if (pc_bank >= 112 || !n->bank_flags[pc_bank])
      out += fmt::format("  WARN PC 0x{:04x} lies in bank {}, which is not in the file\n", n->pc, pc_bank);
  }
  return out;
}

}  // namespace morvane::nex_test
