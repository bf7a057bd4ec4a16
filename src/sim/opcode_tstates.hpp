// T-states of unprefixed Z80 opcodes and whether an opcode addresses (HL), as constant tables.
// A lookup by opcode byte; the assembler's encoders state the count of each form they choose, and
// the simulator counts its own.
// Pure constexpr data and functions: safe from any thread, no dependency on the rest of the simulator.
#pragma once

#include <array>
#include <cstdint>

namespace morvane {

// The time of one opcode: `taken` alone for a fixed count; for the conditional instructions whose time
// depends on the condition, `taken` and `not_taken`.
struct OpcodeTStates {
  uint8_t taken = 0;
  uint8_t not_taken = 0;
  bool conditional = false;

  friend constexpr bool operator==(const OpcodeTStates&, const OpcodeTStates&) = default;
};

namespace opcode_tstates_detail {

constexpr bool uses_hl_indirect(uint8_t op) {
  const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  switch (x) {
    case 0:
      return y == 6 && z >= 4 && z <= 6;
    case 1:
      return op != 0x76 && (z == 6 || y == 6);
    case 2:
      return z == 6;
    default:
      return false;
  }
}

constexpr OpcodeTStates fixed(uint8_t n) { return {n, n, false}; }
constexpr OpcodeTStates pair(uint8_t taken, uint8_t not_taken) { return {taken, not_taken, true}; }

constexpr OpcodeTStates compute(uint8_t op) {
  const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  switch (x) {
    case 0:
      switch (z) {
        case 0:
          if (y <= 1) return fixed(4);
          if (y == 2) return pair(13, 8);
          if (y == 3) return fixed(12);
          return pair(12, 7);
        case 1:
          return fixed(q == 0 ? 10 : 11);
        case 2: {
          constexpr uint8_t by_y[8] = {7, 7, 7, 7, 16, 16, 13, 13};
          return fixed(by_y[y]);
        }
        case 3:
          return fixed(6);
        case 4:
        case 5:
          return fixed(y == 6 ? 11 : 4);
        case 6:
          return fixed(y == 6 ? 10 : 7);
        default:
          return fixed(4);
      }
    case 1:
      return fixed(uses_hl_indirect(op) ? 7 : 4);
    case 2:
      return fixed(z == 6 ? 7 : 4);
    default:
      switch (z) {
        case 0:
          return pair(11, 5);
        case 1: {
          if (q == 0) return fixed(10);
          constexpr uint8_t by_p[4] = {10, 4, 4, 6};
          return fixed(by_p[p]);
        }
        case 2:
          return fixed(10);
        case 3: {
          constexpr uint8_t by_y[8] = {10, 4, 11, 11, 19, 4, 4, 4};
          return fixed(by_y[y]);
        }
        case 4:
          return pair(17, 10);
        case 5:
          return fixed(q == 0 ? 11 : 17);
        case 6:
          return fixed(7);
        default:
          return fixed(11);
      }
  }
}

constexpr auto make_table() {
  std::array<OpcodeTStates, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = compute(static_cast<uint8_t>(i));
  return t;
}

constexpr auto make_hl_table() {
  std::array<bool, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = uses_hl_indirect(static_cast<uint8_t>(i));
  return t;
}

inline constexpr std::array<OpcodeTStates, 256> kTStates = make_table();
inline constexpr std::array<bool, 256> kUsesHlIndirect = make_hl_table();

}  // namespace opcode_tstates_detail

// T-states of an unprefixed opcode. The prefix bytes give 4 (CB) and 17 (DD, ED, FD); a prefixed
// instruction's count is built by the caller.
constexpr OpcodeTStates tstates_of_opcode(uint8_t opcode) { return opcode_tstates_detail::kTStates[opcode]; }

// Whether an unprefixed opcode reads or writes memory at (HL).
constexpr bool opcode_uses_hl_indirect(uint8_t opcode) {
  return opcode_tstates_detail::kUsesHlIndirect[opcode];
}

}  // namespace morvane
