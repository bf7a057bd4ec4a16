#include "sim/sim_machine.hpp"

#include "sim/sim_core.hpp"

namespace morvane {

namespace {
constexpr uint16_t kPaging128 = 0x7FFD;
constexpr uint16_t kNextSelect = 0x243B;
constexpr uint16_t kNextData = 0x253B;
constexpr uint8_t kFirstMmuRegister = 0x50;
constexpr uint8_t kLastMmuRegister = 0x57;
}  // namespace

SimMachine sim_reset() { return SimMachine{}; }

uint8_t SimMachine::in(uint16_t port) const {
  if (port == kNextData && selected_register >= kFirstMmuRegister && selected_register <= kLastMmuRegister)
    return static_cast<uint8_t>(slot_pages[selected_register - kFirstMmuRegister]);
  // Any other register reads back the last byte written to the data port, whichever register it went to.
  return ports[port];
}

void SimMachine::out(uint16_t port, uint8_t value) {
  ports[port] = value;
  switch (port) {
    case kPaging128: {
      // Only the bank bits page; the screen, ROM and lock bits have nothing to act on here.
      const uint16_t page = static_cast<uint16_t>(2 * (value & 7));
      slot_pages[6] = page;
      slot_pages[7] = static_cast<uint16_t>(page + 1);
      break;
    }
    case kNextSelect:
      selected_register = value;
      break;
    case kNextData:
      next_reg(selected_register, value);
      break;
    default:
      break;
  }
}

void SimMachine::next_reg(uint8_t reg, uint8_t value) {
  next_registers[reg] = value;
  if (reg >= kFirstMmuRegister && reg <= kLastMmuRegister) slot_pages[reg - kFirstMmuRegister] = value;
}

uint8_t sim_write_next_register(SimMachine& m, uint8_t reg, uint8_t value) {
  m.next_reg(reg, value);
  return value;
}

SimRunResult sim_run(SimMachine& m, uint64_t limit) {
  SimCore<SimMachine> core(m.cpu, m);
  uint64_t run = 0;
  while (!m.cpu.halted() && run < limit) run += core.run_one();
  m.tstates += run;
  return {m.cpu.halted() ? SimStop::Halted : SimStop::CycleLimit, run};
}

}  // namespace morvane
