// The source register pair of a 16-bit ADD, ADC or SBC, checked against its
// destination. Pure function.
#pragma once

#include <cstdint>

#include "diag/asm_error.hpp"
#include "lex/names.hpp"
#include "support/result.hpp"

namespace morvane {

// The 2-bit pair field: bc 0, de 1, sp 3, and 2 for hl, ix or iy only when the
// destination is that same pair; anything else is "invalid register pair".
inline Result<std::uint8_t, AsmError> operand_form_check(RegPair source, RegPair destination) {
  switch (source) {
    case RegPair::BC:
      return std::uint8_t{0};
    case RegPair::DE:
      return std::uint8_t{1};
    case RegPair::SP:
      return std::uint8_t{3};
    case RegPair::HL:
    case RegPair::IX:
    case RegPair::IY:
      if (source == destination) return std::uint8_t{2};
      break;
    default:
      break;
  }
  return Err{AsmError(AsmErrorKind::InvalidRegisterPair)};
}

}  // namespace morvane
