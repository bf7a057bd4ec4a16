/*
 * Writes a memory snapshot in the 48K or the 128K form, chosen by the device. write_sna checks the
 * device and the two start addresses before any byte reaches the sink, then fills the header and
 * hands over to the writer of that form. The forms differ in where the start address goes: the 48K
 * one stores it on the stack inside the RAM image, the 128K one in a small block after the first
 * three banks. Trailing bytes come last in both.
 */
#include "formats/sna_writer.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "assembler/image_header.hpp"
#include "context/device.hpp"

namespace morvane {

namespace {

constexpr std::uint32_t kRamStart = 0x4000;
constexpr std::size_t kRam48Size = 49152;
// RAM is copied in 8 KB steps, the unit in which the address map assigns banks, so the 48K image
// takes six steps.
constexpr std::size_t kSlotSize = 0x2000;

void put_u16(std::array<std::uint8_t, kSnaHeaderSize>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::string address_text(std::int64_t value) {
  // Adding one before the negation and again after it keeps the lowest 64-bit value from
  // overflowing. An input of -1 gives -$0001.
  if (value < 0) return fmt::format("-${:04X}", static_cast<std::uint64_t>(-(value + 1)) + 1);
  return fmt::format("${:04X}", value);
}

Result<void, AsmDiagnostic> put(ByteSink& sink, std::span<const std::uint8_t> bytes,
                                const FormatInput& input) {
  if (auto ec = sink.write_bytes(bytes)) return Err{output_write_error(input.output_path, ec)};
  return {};
}

std::uint8_t border_of(const FormatInput& input) { return image_header_of(input).border; }

// The 48K RAM as the standard map shows it: banks 5, 2 and 0 at $4000, $8000 and $C000.
// Reading the banks (not the code stream) keeps every ORG block at its own address.
std::vector<std::uint8_t> ram_48k(const MemoryModel* memory) {
  // Starts zeroed, so a bank that was never stored reads as zeros and a missing memory model gives
  // a blank 48K.
  std::vector<std::uint8_t> ram(kRam48Size, 0);
  if (memory == nullptr) return ram;
  for (std::size_t offset = 0; offset < kRam48Size; offset += kSlotSize) {
    const MappedAddress at =
        mem_map_address(static_cast<std::int64_t>(kRamStart + offset), kDefaultSlotPages);
    if (const BankArray* bank = memory->banks.find(at.bank))
      std::memcpy(ram.data() + offset, bank->data() + at.offset, kSlotSize);
  }
  return ram;
}

Result<void, AsmDiagnostic> write_sna_48k(ByteSink& sink, const FormatInput& input, SnaHeader header,
                                          std::uint16_t pc) {
  std::vector<std::uint8_t> ram = ram_48k(input.memory);
  // The start address is pushed on the stack, so the stack must lie in RAM with room
  // for both of its bytes.
  const std::uint32_t stack_offset = static_cast<std::uint32_t>(header.sp) - kRamStart;
  if (stack_offset >= 0xBFFF) return Err{diag_fatal(input.output_path, "48K SNA: stack pointer below $4000")};
  // The header's stack pointer already names the pushed word, so the low byte goes exactly there
  // and is not placed below it.
  ram[stack_offset] = static_cast<std::uint8_t>(pc & 0xFF);
  ram[stack_offset + 1] = static_cast<std::uint8_t>(pc >> 8);

  const auto head = sna_header_field(header);
  if (auto r = put(sink, head, input); !r) return r;
  if (auto r = put(sink, ram, input); !r) return r;
  return put(sink, input.trailing_bytes, input);
}

// The code stream's bytes of a 16 KB window, when the stream runs from its origin in
// address order and covers the whole window.
std::optional<std::span<const std::uint8_t>> window_from_code(const MemoryModel& memory,
                                                              std::uint32_t window) {
  // A window below the origin has to be refused before the subtraction, which would otherwise
  // wrap. With the origin at $8000 and 32 KB of code, the window at $C000 starts at offset $4000
  // and just fits.
  if (!memory.in_address_order || window < memory.origin) return std::nullopt;
  const std::size_t start = window - memory.origin;
  if (start + kBankSize > memory.code.size()) return std::nullopt;
  return std::span<const std::uint8_t>(memory.code).subspan(start, kBankSize);
}

Result<void, AsmDiagnostic> write_sna_128k(ByteSink& sink, const FormatInput& input, const SnaHeader& header,
                                           std::uint16_t pc) {
  const std::uint8_t paged = input.bank;
  // Static because bank_bytes hands out spans over it, which must stay valid after the lambda
  // returns.
  static const std::vector<std::uint8_t> zeros(kBankSize, 0);
  // An empty span means no choice was made. With 256 entries any 8-bit bank number is a valid
  // index.
  std::array<std::span<const std::uint8_t>, 256> chosen{};
  // Looks first for a window taken from the code stream, then for the stored bank, and falls back
  // to zeros, so a full 16 KB is written for every bank.
  auto bank_bytes = [&](std::uint8_t bank) -> std::span<const std::uint8_t> {
    if (!chosen[bank].empty()) return chosen[bank];
    if (input.memory != nullptr)
      if (const BankArray* stored = input.memory->banks.find(bank)) return *stored;
    return zeros;
  };
  if (input.memory != nullptr) {
    for (std::uint8_t bank : {std::uint8_t{5}, std::uint8_t{2}, paged}) {
      // Stored banks win over the code stream. The stream is consulted just for the three banks
      // visible at the start, since only those have a known address window: $4000 for bank 5,
      // $8000 for bank 2 and $C000 for the paged one.
      if (input.memory->banks.contains(bank)) continue;
      const std::uint32_t window = bank == 5 ? 0x4000 : bank == 2 ? 0x8000 : 0xC000;
      if (auto bytes = window_from_code(*input.memory, window)) chosen[bank] = *bytes;
    }
  }

  const auto head = sna_header_field(header);
  if (auto r = put(sink, head, input); !r) return r;
  // The paged bank is written here even when it is 5 or 2 and so appears twice. The loop further
  // down then has six banks left to write instead of five.
  for (std::uint8_t bank : {std::uint8_t{5}, std::uint8_t{2}, paged})
    if (auto r = put(sink, bank_bytes(bank), input); !r) return r;
  // Start address low byte first, then the paged bank's low three bits with bit 4 set, then a
  // zero. Bank 3 gives a third byte of 0x13.
  const std::array<std::uint8_t, 4> state = {static_cast<std::uint8_t>(pc & 0xFF),
                                             static_cast<std::uint8_t>(pc >> 8),
                                             static_cast<std::uint8_t>((paged & 7) | 0x10), 0};
  if (auto r = put(sink, state, input); !r) return r;
  // The remaining banks go out in rising order with no number attached, so a reader has to work
  // out which is which from the paged bank in the state block.
  for (std::uint8_t bank = 0; bank < 8; ++bank) {
    if (bank == 5 || bank == 2 || bank == paged) continue;
    if (auto r = put(sink, bank_bytes(bank), input); !r) return r;
  }
  return put(sink, input.trailing_bytes, input);
}

}  // namespace

// Each field has a fixed offset, and the 16-bit ones are stored low byte first. The last field
// sits at offset 26, making 27 bytes in all.
std::array<std::uint8_t, kSnaHeaderSize> sna_header_field(const SnaHeader& header) {
  std::array<std::uint8_t, kSnaHeaderSize> out{};
  out[0] = header.i;
  put_u16(out, 1, header.hl_alt);
  put_u16(out, 3, header.de_alt);
  put_u16(out, 5, header.bc_alt);
  put_u16(out, 7, header.af_alt);
  put_u16(out, 9, header.hl);
  put_u16(out, 11, header.de);
  put_u16(out, 13, header.bc);
  put_u16(out, 15, header.iy);
  put_u16(out, 17, header.ix);
  out[19] = header.iff2;
  out[20] = header.r;
  put_u16(out, 21, header.af);
  put_u16(out, 23, header.sp);
  out[25] = header.interrupt_mode;
  out[26] = header.border;
  return out;
}

Result<std::uint16_t, AsmDiagnostic> check_header_address(const EvaluatedSetting& setting, std::uint32_t low,
                                                          std::uint32_t high, std::uint64_t default_value) {
  // An unset value takes the default, cut to 16 bits and not tested against the range.
  if (!setting.value) return static_cast<std::uint16_t>(default_value & 0xFFFF);
  const std::int64_t value = *setting.value;
  // Both limits are inclusive. With a lower limit of $4000, $3FFF is refused and the error points
  // at the line of the setting.
  if (value >= static_cast<std::int64_t>(low) && value <= static_cast<std::int64_t>(high))
    return static_cast<std::uint16_t>(value);
  const auto line = static_cast<std::int64_t>(setting.line);
  return Err{diag_error_at(
      DiagLocation{setting.file, line, 0},
      AsmError::make(AsmErrorKind::InvalidValue, fmt::format("address {}", address_text(value))))};
}

Result<void, AsmDiagnostic> write_sna(ByteSink& sink, const FormatInput& input) {
  if (auto spectrum = check_output_device_spectrum("sna", input.device, input.source_path); !spectrum)
    return spectrum;
  // Any other device that passes the check above gets the 48K form.
  const bool form_128k = input.device == Device::Zx128;
  // All 16-bit stack addresses pass here, because only the 48K form writes to the stack; it
  // applies its own tighter limit later.
  auto sp = check_header_address(input.sp, 0x0000, 0xFFFF, 0xFFFE);
  if (!sp) return Err{std::move(sp).error()};
  auto pc = check_header_address(input.pc, 0x4000, 0xFFFF, input.default_entry);
  if (!pc) return Err{std::move(pc).error()};

  // Registers not assigned below keep the defaults of SnaHeader.
  SnaHeader header;
  header.sp = *sp;
  header.interrupt_mode = 1;
  header.border = border_of(input);
  if (form_128k) return write_sna_128k(sink, input, header, *pc);
  return write_sna_48k(sink, input, header, *pc);
}

}  // namespace morvane
