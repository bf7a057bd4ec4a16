#include "sim/sim_cpu.hpp"

#include <gtest/gtest.h>

#include "sim_test_util.hpp"

namespace morvane {
namespace {

using testing::machine_with;
using testing::reg_a;
using testing::reg_f;
using testing::step;

TEST(SimCpu, AluFlags) {
  struct Case {
    const char* what;
    uint8_t op, n, a, f;
    uint8_t want_a, want_f;
  };
  const Case cases[] = {
      {"CP $08 takes X from the operand and keeps A", 0xFE, 0x08, 0x03, 0x00, 0x03, 0x9B},
      {"ADD A,$01 overflows into S", 0xC6, 0x01, 0x7F, 0x00, 0x80, 0x94},
      {"SUB $01 to zero", 0xD6, 0x01, 0x01, 0x00, 0x00, 0x42},
      {"SBC A,$00 with carry borrows", 0xDE, 0x00, 0x00, 0x01, 0xFF, 0xBB},
      {"AND $0F sets H and parity", 0xE6, 0x0F, 0x3C, 0x00, 0x0C, 0x1C},
      {"XOR A,A", 0xEE, 0x55, 0x55, 0xFF, 0x00, 0x44},
  };
  for (const auto& c : cases) {
    SimMachine m = machine_with({c.op, c.n});
    m.cpu.af = static_cast<uint16_t>((c.a << 8) | c.f);
    EXPECT_EQ(step(m), 7u) << c.what;
    EXPECT_EQ(reg_a(m.cpu), c.want_a) << c.what;
    EXPECT_EQ(reg_f(m.cpu), c.want_f) << c.what;
  }
}

// Q is not modelled, so SCF and CCF take X and Y from A OR F.
TEST(SimCpu, ScfAndCcfTakeUndocumentedFlagsFromAOrF) {
  SimMachine m = machine_with({0x37});
  m.cpu.af = 0x2800;
  step(m);
  EXPECT_EQ(reg_f(m.cpu), 0x29);

  SimMachine n = machine_with({0x3F});
  n.cpu.af = 0x0009;  // X already in F, C set
  step(n);
  EXPECT_EQ(reg_f(n.cpu), 0x18);  // H from the old C, C cleared, X kept from F
}

TEST(SimCpu, IndexPrefixes) {
  // LD H,(IX+5) loads H itself, not IXH.
  SimMachine m = machine_with({0xDD, 0x66, 0x05});
  m.cpu.ix = 0x9000;
  sim_write_byte(m, 0x9005, 0x5A);
  EXPECT_EQ(step(m), 19u);
  EXPECT_EQ(m.cpu.hl, 0x5A00);
  EXPECT_EQ(m.cpu.ix, 0x9000);
  EXPECT_EQ(m.cpu.wz, 0x9005);

  // LD IXH,IXL.
  SimMachine n = machine_with({0xDD, 0x65});
  n.cpu.ix = 0x12AB;
  n.cpu.hl = 0x3344;
  EXPECT_EQ(step(n), 8u);
  EXPECT_EQ(n.cpu.ix, 0xABAB);
  EXPECT_EQ(n.cpu.hl, 0x3344);

  // DD DD 21 nn: one LD IX,nn with 4 more T-states.
  SimMachine d = machine_with({0xDD, 0xDD, 0x21, 0x34, 0x12});
  EXPECT_EQ(step(d), 18u);
  EXPECT_EQ(d.cpu.ix, 0x1234);
  EXPECT_EQ(d.cpu.pc, 0x8005);

  // LD (IY-2),n takes 19, not 10 + 12.
  SimMachine s = machine_with({0xFD, 0x36, 0xFE, 0x77});
  s.cpu.iy = 0x9002;
  EXPECT_EQ(step(s), 19u);
  EXPECT_EQ(sim_read_byte(s, 0x9000), 0x77);

  // EX DE,HL is not redirected by a prefix.
  SimMachine e = machine_with({0xDD, 0xEB});
  e.cpu.de = 1, e.cpu.hl = 2, e.cpu.ix = 3;
  step(e);
  EXPECT_EQ(e.cpu.de, 2);
  EXPECT_EQ(e.cpu.hl, 1);
  EXPECT_EQ(e.cpu.ix, 3);
}

TEST(SimCpu, IndexedCbWritesBackToMemoryAndRegister) {
  SimMachine m = machine_with({0xDD, 0xCB, 0x02, 0x06});  // RLC (IX+2)
  m.cpu.ix = 0x9000;
  m.cpu.bc = 0x1111;
  sim_write_byte(m, 0x9002, 0x81);
  EXPECT_EQ(step(m), 23u);
  EXPECT_EQ(sim_read_byte(m, 0x9002), 0x03);
  EXPECT_EQ(m.cpu.bc, 0x1111);
  EXPECT_EQ(m.cpu.r, 2);  // the operation byte is read, not fetched

  SimMachine n = machine_with({0xDD, 0xCB, 0x02, 0x00});  // RLC (IX+2),B
  n.cpu.ix = 0x9000;
  sim_write_byte(n, 0x9002, 0x81);
  step(n);
  EXPECT_EQ(sim_read_byte(n, 0x9002), 0x03);
  EXPECT_EQ(n.cpu.bc >> 8, 0x03);

  SimMachine b = machine_with({0xFD, 0xCB, 0x10, 0x46});  // BIT 0,(IY+$10): X and Y from WZ's high byte
  b.cpu.iy = 0x2800;
  EXPECT_EQ(step(b), 20u);
  EXPECT_EQ(reg_f(b.cpu) & 0x28, 0x28);
}

TEST(SimCpu, RefreshRegisterCountsFetches) {
  SimMachine m = machine_with({0x00, 0x00, 0x00, 0xED, 0x44, 0xDD, 0x21, 0x00, 0x00});
  m.cpu.r = 0xFE;
  step(m), step(m), step(m);
  EXPECT_EQ(m.cpu.r, 0x81);  // bit 7 stays, the low seven bits wrap
  step(m);
  EXPECT_EQ(m.cpu.r, 0x83);  // ED counts twice
  step(m);
  EXPECT_EQ(m.cpu.r, 0x85);
}

TEST(SimCpu, BlockInstructions) {
  // LDIR with BC = 3: 21 + 21 + 16 T-states, BC 0 and P/V clear at the end.
  SimMachine m = machine_with({0xED, 0xB0, 0x76});
  m.cpu.hl = 0x9000, m.cpu.de = 0xA000, m.cpu.bc = 3;
  testing::load(m, 0x9000, {1, 2, 3});
  const SimRunResult r = sim_run(m, kSimDefaultCycleLimit);
  EXPECT_EQ(r.tstates, 58u + 4);
  EXPECT_EQ(m.cpu.bc, 0);
  EXPECT_EQ(reg_f(m.cpu) & sim_flag::kPV, 0);
  EXPECT_EQ(sim_read_byte(m, 0xA002), 3);

  // CPIR stops at a match with Z set although BC is not 0.
  SimMachine c = machine_with({0xED, 0xB1, 0x76});
  c.cpu.hl = 0x9000, c.cpu.bc = 10, c.cpu.af = 0x0300;
  testing::load(c, 0x9000, {1, 2, 3, 4});
  sim_run(c, kSimDefaultCycleLimit);
  EXPECT_EQ(c.cpu.bc, 7);
  EXPECT_EQ(c.cpu.hl, 0x9003);
  EXPECT_TRUE(reg_f(c.cpu) & sim_flag::kZ);
  EXPECT_TRUE(reg_f(c.cpu) & sim_flag::kPV);
}

TEST(SimCpu, EdHolesAreEightTStateNoOps) {
  for (uint8_t op : {0x00, 0x30, 0x77, 0x7F, 0x80, 0xA4, 0xBC, 0xFF}) {
    SimMachine m = machine_with({0xED, op});
    const SimCpu before = m.cpu;
    EXPECT_EQ(step(m), 8u) << int(op);
    EXPECT_EQ(m.cpu.pc, 0x8002);
    EXPECT_EQ(m.cpu.af, before.af);
    EXPECT_EQ(m.cpu.de, before.de);
    EXPECT_EQ(m.cpu.r, 2);
  }
}

TEST(SimCpu, InterruptBookkeeping) {
  // EI delays acceptance by one instruction; the line is never raised in a test run, but the
  // bookkeeping must still follow the hardware.
  SimMachine m = machine_with({0xFB, 0x00, 0x00});
  m.cpu.im = 1;
  step(m);
  m.cpu.status |= sim_status::kIntLine;
  EXPECT_TRUE(m.cpu.iff1);
  sim_ei_di_update(m.cpu);  // EI's delay ended with EI itself
  EXPECT_TRUE(m.cpu.status & sim_status::kIntPending);
  EXPECT_FALSE(m.cpu.iff1);
  m.cpu.status &= static_cast<uint8_t>(~sim_status::kIntLine);
  EXPECT_EQ(step(m), 13u);  // RST $38 in IM 1
  EXPECT_EQ(m.cpu.pc, 0x38);
  EXPECT_EQ(m.cpu.sp, 0xFFFD);

  SimMachine d = machine_with({0xFB, 0x00});
  d.cpu.status |= sim_status::kIntLine;
  step(d);  // EI: the delay blocks the line for this instruction
  EXPECT_FALSE(d.cpu.status & sim_status::kIntPending);
  step(d);
  EXPECT_TRUE(d.cpu.status & sim_status::kIntPending);
}

TEST(SimCpu, HaltStopsWithPcAfterIt) {
  SimMachine m = machine_with({0x76});
  EXPECT_EQ(step(m), 4u);
  EXPECT_TRUE(m.cpu.halted());
  EXPECT_EQ(m.cpu.pc, 0x8001);
}

TEST(SimCpu, RegisterAccessByName) {
  SimCpu cpu;
  EXPECT_EQ(sim_register_operand(cpu, SimReg16::SP), 0xFFFF);
  EXPECT_EQ(sim_register8(cpu, SimReg8::A), 0xFF);
  sim_set_register8(cpu, SimReg8::L, 0x34);
  sim_set_register8(cpu, SimReg8::H, 0x12);
  EXPECT_EQ(cpu.hl, 0x1234);
  sim_register_error_text(cpu, SimReg16::IY) = 0xBEEF;
  EXPECT_EQ(cpu.iy, 0xBEEF);
  EXPECT_EQ(sim_register_by_name(SimReg8::C).pair, SimReg16::BC);
  EXPECT_FALSE(sim_register_by_name(SimReg8::C).high);
  EXPECT_TRUE(sim_register_by_name(SimReg8::A).high);
  EXPECT_EQ(sim_register_by_name(SimReg8::A).pair, SimReg16::AF);
}

}  // namespace
}  // namespace morvane
