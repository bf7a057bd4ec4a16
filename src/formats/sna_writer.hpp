// The SNA snapshot writer (48K form, and the 128K form on the zx128 device) and the
// check of the `sp`/`pc` header addresses that the NEX writer shares. Pure functions of
// their FormatInput; one write per thread.
#pragma once

#include <array>
#include <cstdint>

#include "assembler/image_header.hpp"
#include "formats/output_format.hpp"

namespace morvane {

inline constexpr std::size_t kSnaHeaderSize = 27;
inline constexpr std::size_t kSna48Size = kSnaHeaderSize + 49152;

// The register header of a snapshot. The writer sets SP, the interrupt mode and the
// border; every other register starts at 0.
struct SnaHeader {
  std::uint8_t i = 0;
  std::uint16_t hl_alt = 0, de_alt = 0, bc_alt = 0, af_alt = 0;
  std::uint16_t hl = 0, de = 0, bc = 0, iy = 0, ix = 0;
  std::uint8_t iff2 = 0;  // bit 2: interrupts enabled
  std::uint8_t r = 0;
  std::uint16_t af = 0;
  std::uint16_t sp = 0;
  std::uint8_t interrupt_mode = 1;
  std::uint8_t border = 7;
};

// The 27 bytes of the header, little-endian, in the field order of the format.
std::array<std::uint8_t, kSnaHeaderSize> sna_header_field(const SnaHeader& header);

// The value of an `sp` or `pc` setting: the default when the source gave none (used as it
// is), else the value when it lies in low..high (both included), else the Error
// "invalid address $XXXX" at the setting's file and line.
Result<std::uint16_t, AsmDiagnostic> check_header_address(const EvaluatedSetting& setting, std::uint32_t low,
                                                          std::uint32_t high, std::uint64_t default_value);

// The image-header settings a write reads; the defaults when the input carries none.
inline const ImageHeaderSettings& image_header_of(const FormatInput& input) {
  static const ImageHeaderSettings kDefaults{};
  return input.image_header != nullptr ? *input.image_header : kDefaults;
}

Result<void, AsmDiagnostic> write_sna(ByteSink& sink, const FormatInput& input);

}  // namespace morvane
