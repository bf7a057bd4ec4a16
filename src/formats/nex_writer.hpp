// The NEX writer: the executable format of the ZX Spectrum Next (V1.2 or V1.3): a
// 512-byte header, the loading-screen blocks, the 16 KB banks in NEX order, an optional
// CRC-32C. Pure functions of their inputs; one write per thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assembler/image_header.hpp"
#include "context/memory_model.hpp"
#include "formats/output_format.hpp"

namespace morvane {

inline constexpr std::size_t kNexHeaderSize = 512;
inline constexpr std::size_t kNexBankBitmapOffset = 18;
inline constexpr std::size_t kNexBankBitmapSize = 112;
inline constexpr std::size_t kNexCrcOffset = 508;

using NexHeader = std::array<std::uint8_t, kNexHeaderSize>;

// The first V1.3 feature the header uses, by the name messages give it, or nothing.
std::optional<std::string_view> nex_block_name(const NexHeader& header);

// Position of a bank in the file: 5, 2, 0, 1, 3, 4, 6, 7, then 8 upwards.
constexpr unsigned nex_bank_order_key(std::uint8_t bank) {
  constexpr std::uint8_t kFirstEight[8] = {2, 3, 1, 4, 5, 0, 6, 7};  // key of banks 0..7
  return bank < 8 ? kFirstEight[bank] : bank;
}

// The CRC-32C of a NEX file: over the bytes from offset 512 to the end, then header
// bytes 0 to 507. The file must hold at least the header.
std::uint32_t nex_file_crc(std::span<const std::uint8_t> file);

// Reads the 512 palette bytes of `!nex palette <address>` from the memory image: byte i
// from address (address + i) mod $10000 through the page table; unwritten banks read 0.
std::vector<std::uint8_t> nex_palette_from_memory(const MemoryModel& memory, std::int64_t address,
                                                  const SlotPages& pages);
// Puts those bytes in place of the declared screen's palette; without a screen they
// have nowhere to go and are dropped.
void nex_apply_palette_operand(ImageHeaderSettings& settings, const MemoryModel& memory, std::int64_t address,
                               const SlotPages& pages);

Result<void, AsmDiagnostic> write_nex(ByteSink& sink, const FormatInput& input);

}  // namespace morvane
