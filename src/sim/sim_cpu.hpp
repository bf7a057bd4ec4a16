// The register file of the simulated Z80/Z80N and access to its registers by name, for test steps.
// Execution lives in sim_core.hpp; this header is plain data. A SimCpu belongs to one thread at a time.
#pragma once

#include <cstdint>

namespace morvane {

// Bits of the F register.
namespace sim_flag {
inline constexpr uint8_t kC = 0x01;
inline constexpr uint8_t kN = 0x02;
inline constexpr uint8_t kPV = 0x04;
inline constexpr uint8_t kX = 0x08;
inline constexpr uint8_t kH = 0x10;
inline constexpr uint8_t kY = 0x20;
inline constexpr uint8_t kZ = 0x40;
inline constexpr uint8_t kS = 0x80;
}  // namespace sim_flag

// Bits of SimCpu::status. Whether H and L mean the index halves is decided when an instruction is
// decoded, so it needs no bit here.
namespace sim_status {
inline constexpr uint8_t kHalted = 0x01;
inline constexpr uint8_t kIntLine = 0x02;  // maskable interrupt line raised
inline constexpr uint8_t kNmiLine = 0x04;  // non-maskable interrupt line raised
inline constexpr uint8_t kEiDelay = 0x08;  // the previous instruction was EI
inline constexpr uint8_t kNmiPending = 0x10;
inline constexpr uint8_t kIntPending = 0x20;
inline constexpr uint8_t kZ80n = 0x40;  // the Z80N instructions run
}  // namespace sim_status

// Processor state. The values below are the reset values. Q (whether the last instruction wrote F) is
// not modelled: it is always clear, so SCF and CCF take X and Y from A OR F.
struct SimCpu {
  uint16_t pc = 0;
  uint16_t sp = 0xFFFF;
  uint16_t af = 0xFFFF;
  uint16_t bc = 0;
  uint16_t de = 0;
  uint16_t hl = 0;
  uint16_t af_alt = 0xFFFF;
  uint16_t bc_alt = 0;
  uint16_t de_alt = 0;
  uint16_t hl_alt = 0;
  uint16_t ix = 0;
  uint16_t iy = 0;
  uint16_t wz = 0;  // MEMPTR, visible only through X and Y of BIT n,(HL)
  uint8_t i = 0;
  uint8_t r = 0;
  uint8_t im = 0;
  bool iff1 = false;
  bool iff2 = false;
  uint8_t status = 0;

  bool halted() const { return status & sim_status::kHalted; }
  bool z80n() const { return status & sim_status::kZ80n; }
  void set_z80n(bool on) { status = on ? (status | sim_status::kZ80n) : (status & ~sim_status::kZ80n); }
};

// Register names as test steps use them: the 8-bit registers and the register pairs of the language,
// numbered as the token model's register codes (8-bit code 6 is (HL) and pair code 7 is AF', which test
// steps never name), so a code converts with a cast.
enum class SimReg8 : uint8_t { B = 0, C = 1, D = 2, E = 3, H = 4, L = 5, A = 7 };
enum class SimReg16 : uint8_t { BC = 0, DE = 1, HL = 2, SP = 3, IX = 4, IY = 5, AF = 6 };

// Where an 8-bit register lives: the pair that holds it and whether it is the high half.
struct SimRegisterHalf {
  SimReg16 pair;
  bool high;
};

// The pair and half that hold an 8-bit register (A is the high half of AF).
SimRegisterHalf sim_register_by_name(SimReg8 reg);

// The 16-bit register a register-pair name denotes, for reading and writing.
uint16_t& sim_register_error_text(SimCpu& cpu, SimReg16 pair);

// Reads the 16-bit register a register-pair name denotes.
uint16_t sim_register_operand(const SimCpu& cpu, SimReg16 pair);

// Reads and writes an 8-bit register through sim_register_by_name.
uint8_t sim_register8(const SimCpu& cpu, SimReg8 reg);
void sim_set_register8(SimCpu& cpu, SimReg8 reg, uint8_t value);

}  // namespace morvane
