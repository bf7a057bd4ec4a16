// Display names of register codes as the token model numbers them: register
// pairs (bc de hl sp ix iy af af') and 8-bit operands (b c d e h l (hl) a).
// Constant data; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace morvane {

inline constexpr std::array<std::string_view, 8> kReg16Names = {"bc", "de", "hl", "sp",
                                                                "ix", "iy", "af", "af'"};
inline constexpr std::array<std::string_view, 8> kReg8Names = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};

// The name of a register-pair code; "?" for a code outside 0..7.
constexpr std::string_view fmt_reg16(std::uint32_t code) {
  return code < kReg16Names.size() ? kReg16Names[code] : std::string_view("?");
}
// The name of an 8-bit register code; "?" for a code outside 0..7.
constexpr std::string_view fmt_reg8(std::uint32_t code) {
  return code < kReg8Names.size() ? kReg8Names[code] : std::string_view("?");
}

}  // namespace morvane
