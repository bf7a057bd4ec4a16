// The simulated ZX Spectrum Next side of the test simulator: 2 MiB of memory seen through eight 8 KB
// slots, the 128K paging port $7FFD, the Next register ports $243B/$253B, the last byte written to every
// port, the CPU and the T-state count. A machine is owned by one thread; create one per test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_cpu.hpp"

namespace morvane {

inline constexpr std::size_t kSimMemorySize = 2 * 1024 * 1024;
inline constexpr uint64_t kSimDefaultCycleLimit = 1'000'000;

struct SimMachine {
  std::vector<uint8_t> memory = std::vector<uint8_t>(kSimMemorySize);  // 256 pages of 8 KB
  std::vector<uint8_t> ports = std::vector<uint8_t>(0x10000);          // last byte written, 0 if never
  std::array<uint16_t, 8> slot_pages{20, 21, 10, 11, 4, 5, 0, 1};
  std::array<uint8_t, 256> next_registers{};
  uint8_t selected_register = 0;
  SimCpu cpu;
  uint64_t tstates = 0;

  // The bus the CPU runs on (see sim_core.hpp).
  [[gnu::always_inline]] uint8_t read(uint16_t addr) const { return memory[physical(addr)]; }
  [[gnu::always_inline]] void write(uint16_t addr, uint8_t value) { memory[physical(addr)] = value; }
  uint8_t in(uint16_t port) const;
  void out(uint16_t port, uint8_t value);
  void next_reg(uint8_t reg, uint8_t value);

  // The physical offset of a 16-bit address; a page above 255 wraps into the 2 MiB.
  [[gnu::always_inline]] std::size_t physical(uint16_t addr) const {
    return (static_cast<std::size_t>(slot_pages[addr >> 13] & 0xFF) << 13) | (addr & 0x1FFF);
  }
};

// A fresh machine: memory and ports zero, the default slot pages, the CPU at reset.
SimMachine sim_reset();

inline std::size_t sim_physical_address(const SimMachine& m, uint16_t addr) { return m.physical(addr); }
inline uint8_t sim_read_byte(const SimMachine& m, uint16_t addr) { return m.read(addr); }
inline void sim_write_byte(SimMachine& m, uint16_t addr, uint8_t value) { m.write(addr, value); }
inline void sim_io_write(SimMachine& m, uint16_t port, uint8_t value) { m.out(port, value); }
inline uint8_t sim_io_read(const SimMachine& m, uint16_t port) { return m.in(port); }
// Stores a Next register; registers $50 to $57 set the page of slots 0 to 7. Returns the value.
uint8_t sim_write_next_register(SimMachine& m, uint8_t reg, uint8_t value);

// How a run ended.
enum class SimStop : uint8_t { Halted, CycleLimit };

struct SimRunResult {
  SimStop stop;
  uint64_t tstates;  // run in this call; the machine's own count includes them
};

// Runs until HALT or until the T-states run in this call reach `limit` (the last instruction may pass
// it). An interrupt pending in the CPU is served first, as the hardware would.
SimRunResult sim_run(SimMachine& m, uint64_t limit);

}  // namespace morvane
