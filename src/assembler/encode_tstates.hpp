// T-states of an assembled instruction, read back from its encoded bytes, and the running
// total that the `_tstates` built-in reports. Counting from the bytes (not the mnemonic) keeps
// one rule for every spelling of a form. Pure functions over values; the total is updated on
// the assembler's own thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "context/assembler_context.hpp"
#include "context/data_item.hpp"
#include "lex/names.hpp"

namespace morvane {

// The time of one instruction: a fixed count; the taken/not-taken pair of a conditional
// instruction; or the repeating/last pair of a repeating block instruction.
struct InstructionTStates {
  enum class Kind : std::uint8_t { Fixed, Conditional, Repeating };
  Kind kind = Kind::Fixed;
  std::uint8_t first = 0;   // the fixed count, the taken count or the repeating count
  std::uint8_t second = 0;  // not taken, or the last iteration; equal to `first` when fixed

  // What the running total grows by: the taken or repeating count.
  std::uint8_t total_share() const { return first; }

  static constexpr InstructionTStates fixed(std::uint8_t n) { return {Kind::Fixed, n, n}; }
  static constexpr InstructionTStates conditional(std::uint8_t taken, std::uint8_t not_taken) {
    return {Kind::Conditional, taken, not_taken};
  }
  static constexpr InstructionTStates repeating(std::uint8_t repeat, std::uint8_t last) {
    return {Kind::Repeating, repeat, last};
  }
  friend constexpr bool operator==(const InstructionTStates&, const InstructionTStates&) = default;
};

// The count of an instruction from its leading `Byte` items; nothing when the bytes that
// decide it are not plain bytes (or there are none).
std::optional<InstructionTStates> instruction_tstates(std::span<const DataItem> items);

// Adds the instruction's share to the session's T-state total; `break` and `exit` add nothing.
void add_instruction_tstates(AssemblerContext& context, Mnemonic mnemonic, std::span<const DataItem> items);

}  // namespace morvane
