// The Z80N instructions, checked against the published description of each opcode (bytes and effect)
// of the ZX Spectrum Next's instruction tests. Where this simulator chooses otherwise on purpose, the
// case says so: ADD rr,A clears C (the description leaves C undefined) and LDWS sets C as ADD D,1 would
// (the description says "as INC D").
#include <gtest/gtest.h>

#include <vector>

#include "sim_test_util.hpp"

namespace morvane {
namespace {

using testing::machine_with;
using testing::reg_a;
using testing::reg_f;
using testing::step;

struct Regs {
  uint16_t af, bc, de, hl;
};

struct Case {
  const char* what;
  std::vector<uint8_t> code;
  Regs in;
  Regs want;
  uint32_t tstates;
};

SimMachine run_case(const Case& c, bool z80n, uint32_t& t) {
  SimMachine m = sim_reset();
  for (size_t k = 0; k < c.code.size(); ++k) sim_write_byte(m, static_cast<uint16_t>(0x8000 + k), c.code[k]);
  m.cpu.pc = 0x8000;
  m.cpu.set_z80n(z80n);
  m.cpu.af = c.in.af, m.cpu.bc = c.in.bc, m.cpu.de = c.in.de, m.cpu.hl = c.in.hl;
  t = step(m);
  return m;
}

TEST(SimZ80n, RegisterInstructions) {
  const Case cases[] = {
      {"SWAPNIB", {0xED, 0x23}, {0xA500, 0, 0, 0}, {0x5A00, 0, 0, 0}, 8},
      {"MIRROR A", {0xED, 0x24}, {0xA600, 0, 0, 0}, {0x6500, 0, 0, 0}, 8},
      {"MIRROR A of 1", {0xED, 0x24}, {0x0100, 0, 0, 0}, {0x8000, 0, 0, 0}, 8},
      {"TEST $0F keeps A, flags as AND", {0xED, 0x27, 0x0F}, {0xF001, 0, 0, 0}, {0xF054, 0, 0, 0}, 11},
      {"TEST $F1", {0xED, 0x27, 0xF1}, {0xF000, 0, 0, 0}, {0xF0B4, 0, 0, 0}, 11},
      {"BSLA DE,B by 4", {0xED, 0x28}, {0, 0x0400, 0x0001, 0}, {0, 0x0400, 0x0010, 0}, 8},
      {"BSLA DE,B by 16 gives 0", {0xED, 0x28}, {0, 0x1000, 0xFFFF, 0}, {0, 0x1000, 0x0000, 0}, 8},
      {"BSLA DE,B uses B & 31", {0xED, 0x28}, {0, 0x2100, 0x0001, 0}, {0, 0x2100, 0x0002, 0}, 8},
      {"BSRA DE,B by 20", {0xED, 0x29}, {0, 0x1400, 0x8000, 0}, {0, 0x1400, 0xFFFF, 0}, 8},
      {"BSRA DE,B by 1", {0xED, 0x29}, {0, 0x0100, 0x8002, 0}, {0, 0x0100, 0xC001, 0}, 8},
      {"BSRL DE,B by 1", {0xED, 0x2A}, {0, 0x0100, 0x8002, 0}, {0, 0x0100, 0x4001, 0}, 8},
      {"BSRL DE,B by 16", {0xED, 0x2A}, {0, 0x1000, 0x8002, 0}, {0, 0x1000, 0x0000, 0}, 8},
      {"BSRF DE,B by 4", {0xED, 0x2B}, {0, 0x0400, 0x0000, 0}, {0, 0x0400, 0xF000, 0}, 8},
      {"BSRF DE,B by 16", {0xED, 0x2B}, {0, 0x1000, 0x0000, 0}, {0, 0x1000, 0xFFFF, 0}, 8},
      {"BRLC DE,B by 1", {0xED, 0x2C}, {0, 0x0100, 0x8001, 0}, {0, 0x0100, 0x0003, 0}, 8},
      {"BRLC DE,B by 17 rotates by 1", {0xED, 0x2C}, {0, 0x1100, 0x8001, 0}, {0, 0x1100, 0x0003, 0}, 8},
      {"BRLC DE,B by 4", {0xED, 0x2C}, {0, 0x0400, 0x1234, 0}, {0, 0x0400, 0x2341, 0}, 8},
      {"MUL D,E", {0xED, 0x30}, {0, 0, 0xFFFF, 0}, {0, 0, 0xFE01, 0}, 8},
      {"MUL D,E small", {0xED, 0x30}, {0, 0, 0x0C0A, 0}, {0, 0, 0x0078, 0}, 8},
      {"ADD HL,A clears C", {0xED, 0x31}, {0x02FF, 0, 0, 0xFFFF}, {0x02FE, 0, 0, 0x0001}, 8},
      {"ADD DE,A", {0xED, 0x32}, {0x8000, 0, 0x1000, 0}, {0x8000, 0, 0x1080, 0}, 8},
      {"ADD BC,A", {0xED, 0x33}, {0xFF00, 0x0001, 0, 0}, {0xFF00, 0x0100, 0, 0}, 8},
      {"ADD HL,$FFFF changes no flag", {0xED, 0x34, 0xFF, 0xFF}, {0x00FF, 0, 0, 1}, {0x00FF, 0, 0, 0}, 16},
      {"ADD DE,nn", {0xED, 0x35, 0x34, 0x12}, {0, 0, 0x0001, 0}, {0, 0, 0x1235, 0}, 16},
      {"ADD BC,nn", {0xED, 0x36, 0x00, 0x80}, {0, 0x8000, 0, 0}, {0, 0x0000, 0, 0}, 16},
      {"PIXELDN within a character row", {0xED, 0x93}, {0, 0, 0, 0x4000}, {0, 0, 0, 0x4100}, 8},
      {"PIXELDN to the next character row", {0xED, 0x93}, {0, 0, 0, 0x4705}, {0, 0, 0, 0x4025}, 8},
      {"PIXELDN to the next third", {0xED, 0x93}, {0, 0, 0, 0x47E0}, {0, 0, 0, 0x4800}, 8},
      {"PIXELDN past the last row", {0xED, 0x93}, {0, 0, 0, 0x57FF}, {0, 0, 0, 0x581F}, 8},
      {"PIXELAD of (0,0)", {0xED, 0x94}, {0, 0, 0x0000, 0}, {0, 0, 0x0000, 0x4000}, 8},
      {"PIXELAD of (255,191)", {0xED, 0x94}, {0, 0, 0xBFFF, 0}, {0, 0, 0xBFFF, 0x57FF}, 8},
      {"PIXELAD of (9,65)", {0xED, 0x94}, {0, 0, 0x4109, 0}, {0, 0, 0x4109, 0x4901}, 8},
      {"SETAE of 0", {0xED, 0x95}, {0, 0, 0x0000, 0}, {0x8000, 0, 0x0000, 0}, 8},
      {"SETAE of 11", {0xED, 0x95}, {0, 0, 0x000B, 0}, {0x1000, 0, 0x000B, 0}, 8},
      {"SETAE of 7", {0xED, 0x95}, {0, 0, 0x0007, 0}, {0x0100, 0, 0x0007, 0}, 8},
  };
  for (const auto& c : cases) {
    uint32_t t = 0;
    const SimMachine m = run_case(c, true, t);
    EXPECT_EQ(m.cpu.af, c.want.af) << c.what;
    EXPECT_EQ(m.cpu.bc, c.want.bc) << c.what;
    EXPECT_EQ(m.cpu.de, c.want.de) << c.what;
    EXPECT_EQ(m.cpu.hl, c.want.hl) << c.what;
    EXPECT_EQ(t, c.tstates) << c.what;
    EXPECT_EQ(m.cpu.pc, 0x8000 + c.code.size()) << c.what;

    // Without Z80N every one of them is an 8 T-state no-operation of two bytes.
    uint32_t t_off = 0;
    const SimMachine off = run_case(c, false, t_off);
    EXPECT_EQ(t_off, 8u) << c.what;
    EXPECT_EQ(off.cpu.pc, 0x8002) << c.what;
    EXPECT_EQ(off.cpu.af, c.in.af) << c.what;
    EXPECT_EQ(off.cpu.de, c.in.de) << c.what;
    EXPECT_EQ(off.cpu.hl, c.in.hl) << c.what;
  }
}

TEST(SimZ80n, PushImmediateIsStoredHighByteFirst) {
  SimMachine m = machine_with({0xED, 0x8A, 0x12, 0x34, 0xE1}, true);  // PUSH $1234 : POP HL
  m.cpu.sp = 0xA000;
  EXPECT_EQ(step(m), 23u);
  EXPECT_EQ(sim_read_byte(m, 0x9FFF), 0x12);
  EXPECT_EQ(sim_read_byte(m, 0x9FFE), 0x34);
  step(m);
  EXPECT_EQ(m.cpu.hl, 0x1234);
}

TEST(SimZ80n, NextregAndOutinb) {
  SimMachine m = machine_with({0xED, 0x91, 0x56, 0x10, 0x3E, 0x2A, 0xED, 0x92, 0x07, 0xED, 0x90}, true);
  EXPECT_EQ(step(m), 20u);
  EXPECT_EQ(m.slot_pages[6], 16);
  step(m);
  EXPECT_EQ(step(m), 17u);
  EXPECT_EQ(m.next_registers[7], 0x2A);
  EXPECT_EQ(sim_io_read(m, 0x243B), 0);  // NEXTREG does not touch the select port
  m.cpu.bc = 0x1234;
  m.cpu.hl = 0x9000;
  sim_write_byte(m, 0x9000, 0x77);
  EXPECT_EQ(step(m), 16u);
  EXPECT_EQ(sim_io_read(m, 0x1234), 0x77);
  EXPECT_EQ(m.cpu.hl, 0x9001);
  EXPECT_EQ(m.cpu.bc, 0x1234);
}

TEST(SimZ80n, JumpThroughPort) {
  SimMachine m = machine_with({0xED, 0x98}, true);
  m.cpu.bc = 0x1234;
  sim_io_write(m, 0x1234, 0x05);
  EXPECT_EQ(step(m), 13u);
  EXPECT_EQ(m.cpu.pc, 0x8140);

  // The PC combined is the one after the instruction: at $BFFE it is already $C000.
  SimMachine edge = sim_reset();
  testing::load(edge, 0xBFFE, {0xED, 0x98});
  edge.cpu.pc = 0xBFFE;
  edge.cpu.set_z80n(true);
  step(edge);
  EXPECT_EQ(edge.cpu.pc, 0xC000);
}

TEST(SimZ80n, CopiesThatSkipA) {
  // LDIX: a byte equal to A is not written, but every pointer still moves.
  SimMachine m = machine_with({0xED, 0xA4, 0xED, 0xA4}, true);
  m.cpu.af = 0x5500, m.cpu.hl = 0x9000, m.cpu.de = 0xA000, m.cpu.bc = 2;
  testing::load(m, 0x9000, {0x55, 0x66});
  testing::load(m, 0xA000, {0xEE, 0xEE});
  EXPECT_EQ(step(m), 16u);
  EXPECT_EQ(sim_read_byte(m, 0xA000), 0xEE);
  EXPECT_EQ(m.cpu.hl, 0x9001);
  EXPECT_EQ(m.cpu.de, 0xA001);
  EXPECT_EQ(m.cpu.bc, 1);
  step(m);
  EXPECT_EQ(sim_read_byte(m, 0xA001), 0x66);
  EXPECT_EQ(reg_f(m.cpu) & sim_flag::kPV, 0);

  // LDDRX: HL goes down, DE up, repeated while BC is not 0.
  SimMachine r = machine_with({0xED, 0xBC, 0x76}, true);
  r.cpu.af = 0x5500, r.cpu.hl = 0x9002, r.cpu.de = 0xA000, r.cpu.bc = 3;
  testing::load(r, 0x9000, {0x11, 0x55, 0x33});
  const SimRunResult run = sim_run(r, kSimDefaultCycleLimit);
  EXPECT_EQ(run.tstates, 21u + 21 + 16 + 4);
  EXPECT_EQ(sim_read_byte(r, 0xA000), 0x33);
  EXPECT_EQ(sim_read_byte(r, 0xA001), 0x00);
  EXPECT_EQ(sim_read_byte(r, 0xA002), 0x11);
  EXPECT_EQ(r.cpu.hl, 0x8FFF);
  EXPECT_EQ(r.cpu.de, 0xA003);

  // LDIRSCALE copies as LDIRX.
  SimMachine s = machine_with({0xED, 0xB6, 0x76}, true);
  s.cpu.af = 0x0000, s.cpu.hl = 0x9000, s.cpu.de = 0xA000, s.cpu.bc = 2;
  testing::load(s, 0x9000, {0x01, 0x02});
  sim_run(s, kSimDefaultCycleLimit);
  EXPECT_EQ(sim_read_byte(s, 0xA001), 0x02);
  EXPECT_EQ(s.cpu.hl, 0x9002);

  // LDPIRX: the source is the 8-byte pattern at HL & $FFF8, indexed by E & 7; HL does not move.
  SimMachine p = machine_with({0xED, 0xB7, 0x76}, true);
  p.cpu.af = 0x5300, p.cpu.hl = 0x9005, p.cpu.de = 0xA006, p.cpu.bc = 4;
  testing::load(p, 0x9000, {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57});
  sim_run(p, kSimDefaultCycleLimit);
  EXPECT_EQ(sim_read_byte(p, 0xA006), 0x56);
  EXPECT_EQ(sim_read_byte(p, 0xA007), 0x57);
  EXPECT_EQ(sim_read_byte(p, 0xA008), 0x50);
  EXPECT_EQ(sim_read_byte(p, 0xA009), 0x51);
  EXPECT_EQ(p.cpu.hl, 0x9005);
  EXPECT_EQ(p.cpu.de, 0xA00A);
  EXPECT_EQ(p.cpu.bc, 0);

  SimMachine q = machine_with({0xED, 0xB7}, true);
  q.cpu.af = 0x5300, q.cpu.hl = 0x9000, q.cpu.de = 0xA003, q.cpu.bc = 1;
  testing::load(q, 0x9000, {0x50, 0x51, 0x52, 0x53});
  step(q);
  EXPECT_EQ(sim_read_byte(q, 0xA003), 0x00);  // equal to A: skipped
}

TEST(SimZ80n, Ldws) {
  // (DE) = (HL); L and D count up without carrying into H or out of E.
  SimMachine m = machine_with({0xED, 0xA5}, true);
  m.cpu.hl = 0x90FF, m.cpu.de = 0x7F10, m.cpu.af = 0x0000;
  sim_write_byte(m, 0x90FF, 0x42);
  EXPECT_EQ(step(m), 14u);
  EXPECT_EQ(sim_read_byte(m, 0x7F10), 0x42);
  EXPECT_EQ(m.cpu.hl, 0x9000);
  EXPECT_EQ(m.cpu.de, 0x8010);
  EXPECT_EQ(reg_f(m.cpu), 0x94);  // S, H, P/V as INC D

  // D = $FF: flags as ADD D,1, so C is set (INC D would leave it).
  SimMachine c = machine_with({0xED, 0xA5}, true);
  c.cpu.hl = 0x9000, c.cpu.de = 0xFF00, c.cpu.af = 0x3300;
  step(c);
  EXPECT_EQ(c.cpu.de, 0x0000);
  EXPECT_EQ(reg_f(c.cpu), 0x51);  // Z, H, C
  EXPECT_EQ(reg_a(c.cpu), 0x33);
}

TEST(SimZ80n, IndexPrefixRedirectsHlForms) {
  SimMachine m = machine_with({0xDD, 0xED, 0x31, 0xFD, 0xED, 0x34, 0x00, 0x01}, true);
  m.cpu.af = 0x1001, m.cpu.ix = 0x1000, m.cpu.iy = 0x2000, m.cpu.hl = 0x5555;
  EXPECT_EQ(step(m), 12u);
  EXPECT_EQ(m.cpu.ix, 0x1010);
  EXPECT_EQ(reg_f(m.cpu), 0x00);
  EXPECT_EQ(step(m), 20u);
  EXPECT_EQ(m.cpu.iy, 0x2100);
  EXPECT_EQ(m.cpu.hl, 0x5555);

  // LD (nn),HL and ADC HL,HL under DD use IX; the sum still goes to HL.
  SimMachine s = machine_with({0xDD, 0xED, 0x63, 0x00, 0x90, 0xDD, 0xED, 0x6A});
  s.cpu.ix = 0xBEEF, s.cpu.hl = 0x0001, s.cpu.af = 0;
  step(s);
  EXPECT_EQ(sim_read_byte(s, 0x9000), 0xEF);
  EXPECT_EQ(sim_read_byte(s, 0x9001), 0xBE);
  step(s);
  EXPECT_EQ(s.cpu.hl, 0xBEF0);
  EXPECT_EQ(s.cpu.ix, 0xBEEF);
}

}  // namespace
}  // namespace morvane
