// What an instruction encoder knows about the form it chose, beside its items: how long the
// instruction takes, whether execution falls through it and whether it jumps to a target the
// emit pass relocates. The encoders state these with each form, so nothing reads them back
// from the bytes. Constant values: safe from any thread.
#pragma once

#include <cstdint>

namespace morvane {

// The time of one instruction: a fixed count; the taken/not-taken pair of a conditional
// instruction; or the repeating/last pair of a repeating block instruction.
struct InstructionTStates {
  enum class Kind : std::uint8_t { Fixed, Conditional, Repeating };
  Kind kind = Kind::Fixed;
  std::uint8_t taken = 0;  // the fixed count, the taken count or the repeating count
  std::uint8_t exit = 0;   // leaving: not taken, or the last iteration; equal to `taken` when fixed

  // What the running total grows by: the taken or repeating count.
  constexpr std::uint8_t total_share() const { return taken; }

  static constexpr InstructionTStates fixed(std::uint8_t n) { return {Kind::Fixed, n, n}; }
  static constexpr InstructionTStates conditional(std::uint8_t taken, std::uint8_t not_taken) {
    return {Kind::Conditional, taken, not_taken};
  }
  static constexpr InstructionTStates repeating(std::uint8_t repeat, std::uint8_t last) {
    return {Kind::Repeating, repeat, last};
  }
  friend constexpr bool operator==(const InstructionTStates&, const InstructionTStates&) = default;
};

struct InstructionFacts {
  InstructionTStates tstates;
  bool ends_flow = false;  // execution never falls through: jp, jr and ret without a condition, reti, retn
  bool is_jump = false;    // jp nn, call, jr or djnz: the target is relocated with the code

  friend constexpr bool operator==(const InstructionFacts&, const InstructionFacts&) = default;
};

// An index prefix in front of a form that has no (ix+d) operand adds this to the form's count.
inline constexpr std::uint8_t kIndexPrefixTStates = 4;

// The facts of a form that execution runs through, taking a fixed count or another time.
constexpr InstructionFacts takes(std::uint8_t tstates) { return {InstructionTStates::fixed(tstates)}; }
constexpr InstructionFacts takes(InstructionTStates tstates) { return {tstates}; }
// The same form behind an index prefix when there is one.
constexpr InstructionFacts takes(std::uint8_t tstates, bool prefixed) {
  return takes(static_cast<std::uint8_t>(prefixed ? tstates + kIndexPrefixTStates : tstates));
}

}  // namespace morvane
