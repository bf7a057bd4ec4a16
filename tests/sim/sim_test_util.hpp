// Helpers for the simulator's unit tests: load bytes into a fresh machine and execute instructions.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "sim/sim_core.hpp"
#include "sim/sim_machine.hpp"

namespace morvane::testing {

inline constexpr uint16_t kCodeAt = 0x8000;

inline void load(SimMachine& m, uint16_t addr, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) sim_write_byte(m, addr++, b);
}

// A fresh machine with `code` at $8000 and PC there.
inline SimMachine machine_with(std::initializer_list<uint8_t> code, bool z80n = false) {
  SimMachine m = sim_reset();
  load(m, kCodeAt, code);
  m.cpu.pc = kCodeAt;
  m.cpu.set_z80n(z80n);
  return m;
}

// Executes one instruction (or one repetition of a block instruction); returns its T-states.
inline uint32_t step(SimMachine& m) { return sim_run_one(m.cpu, m); }

inline uint8_t reg_a(const SimCpu& c) { return static_cast<uint8_t>(c.af >> 8); }
inline uint8_t reg_f(const SimCpu& c) { return static_cast<uint8_t>(c.af); }

}  // namespace morvane::testing
