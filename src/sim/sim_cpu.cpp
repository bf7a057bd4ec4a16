/*
 * Turns register names into the fields of SimCpu that hold them. An 8-bit access takes two steps,
 * from the name to a pair and a half, then from the pair to its 16-bit field, which is shifted or
 * masked. The 8-bit registers have no storage of their own, so writing one changes its pair at
 * once.
 */
#include "sim/sim_cpu.hpp"

namespace morvane {

SimRegisterHalf sim_register_by_name(SimReg8 reg) {
  switch (reg) {
    case SimReg8::B:
      return {SimReg16::BC, true};
    case SimReg8::C:
      return {SimReg16::BC, false};
    case SimReg8::D:
      return {SimReg16::DE, true};
    case SimReg8::E:
      return {SimReg16::DE, false};
    case SimReg8::H:
      return {SimReg16::HL, true};
    case SimReg8::L:
      return {SimReg16::HL, false};
    case SimReg8::A:
      break;
  }
  return {SimReg16::AF, true};
}

uint16_t& sim_register_error_text(SimCpu& cpu, SimReg16 pair) {
  switch (pair) {
    case SimReg16::BC:
      return cpu.bc;
    case SimReg16::DE:
      return cpu.de;
    case SimReg16::HL:
      return cpu.hl;
    case SimReg16::SP:
      return cpu.sp;
    case SimReg16::IX:
      return cpu.ix;
    case SimReg16::IY:
      return cpu.iy;
    case SimReg16::AF:
      break;
  }
  return cpu.af;
}

uint16_t sim_register_operand(const SimCpu& cpu, SimReg16 pair) {
  // The const_cast is sound because the reference is only read, and the value is returned as a
  // copy.
  return sim_register_error_text(const_cast<SimCpu&>(cpu), pair);
}

uint8_t sim_register8(const SimCpu& cpu, SimReg8 reg) {
  const SimRegisterHalf half = sim_register_by_name(reg);
  const uint16_t v = sim_register_operand(cpu, half.pair);
  return static_cast<uint8_t>(half.high ? v >> 8 : v);
}

void sim_set_register8(SimCpu& cpu, SimReg8 reg, uint8_t value) {
  const SimRegisterHalf half = sim_register_by_name(reg);
  uint16_t& v = sim_register_error_text(cpu, half.pair);
  // The other half is kept: with HL = 0x1234, writing 0xAB to H gives 0xAB34 and to L gives
  // 0x12AB.
  v = half.high ? static_cast<uint16_t>((v & 0x00FF) | (value << 8))
                : static_cast<uint16_t>((v & 0xFF00) | value);
}

}  // namespace morvane
