#include "sim/sim_machine.hpp"

#include <gtest/gtest.h>

#include "sim_test_util.hpp"

namespace morvane {
namespace {

using testing::machine_with;
using testing::step;

TEST(SimMachine, ResetState) {
  const SimMachine m = sim_reset();
  EXPECT_EQ(sim_physical_address(m, 0xC000), 0u);
  EXPECT_EQ(sim_physical_address(m, 0x4000), 10u * 8192);
  EXPECT_EQ(sim_physical_address(m, 0x0000), 20u * 8192);
  EXPECT_EQ(sim_physical_address(m, 0x9FFF), 4u * 8192 + 0x1FFF);
  EXPECT_EQ(m.cpu.sp, 0xFFFF);
  EXPECT_EQ(m.cpu.af, 0xFFFF);
  EXPECT_EQ(m.cpu.af_alt, 0xFFFF);
  EXPECT_EQ(m.cpu.pc, 0);
  EXPECT_EQ(m.tstates, 0u);
  EXPECT_EQ(sim_io_read(m, 0x1234), 0);  // never written
}

TEST(SimMachine, NoRomAndPagesAboveTheMemoryWrap) {
  SimMachine m = sim_reset();
  sim_write_byte(m, 0x0000, 0xAB);
  EXPECT_EQ(m.memory[20 * 8192], 0xAB);
  m.slot_pages[1] = 256 + 3;  // wraps to page 3
  sim_write_byte(m, 0x2001, 0xCD);
  EXPECT_EQ(m.memory[3 * 8192 + 1], 0xCD);
}

TEST(SimMachine, Paging128Port) {
  SimMachine m = sim_reset();
  sim_io_write(m, 0x7FFD, 0x17);  // only the low three bits page
  EXPECT_EQ(m.slot_pages[6], 14);
  EXPECT_EQ(m.slot_pages[7], 15);
  EXPECT_EQ(sim_io_read(m, 0x7FFD), 0x17);
  sim_io_write(m, 0x7FFD, 0x00);
  EXPECT_EQ(m.slot_pages[6], 0);
  EXPECT_EQ(m.slot_pages[7], 1);
  // Partial decoding is not modelled: $FFFD is an ordinary port.
  sim_io_write(m, 0xFFFD, 0x03);
  EXPECT_EQ(m.slot_pages[6], 0);
}

TEST(SimMachine, NextRegisterPorts) {
  SimMachine m = sim_reset();
  sim_io_write(m, 0x243B, 0x50);
  sim_io_write(m, 0x253B, 0x40);
  EXPECT_EQ(m.slot_pages[0], 64);
  EXPECT_EQ(sim_physical_address(m, 0x0005), 64u * 8192 + 5);
  EXPECT_EQ(sim_io_read(m, 0x253B), 0x40);

  // An MMU register reads back the current page, also after $7FFD changed it.
  sim_io_write(m, 0x243B, 0x56);
  EXPECT_EQ(sim_io_read(m, 0x253B), 0);
  sim_io_write(m, 0x7FFD, 0x03);
  EXPECT_EQ(sim_io_read(m, 0x253B), 6);

  // Any other register reads back the last byte written to the data port, whichever register took it.
  sim_io_write(m, 0x243B, 0x07);
  sim_io_write(m, 0x253B, 0x03);
  EXPECT_EQ(m.next_registers[0x07], 3);
  EXPECT_EQ(sim_io_read(m, 0x253B), 3);
  sim_io_write(m, 0x243B, 0x08);
  EXPECT_EQ(sim_io_read(m, 0x253B), 3);

  EXPECT_EQ(sim_write_next_register(m, 0x57, 0x22), 0x22);
  EXPECT_EQ(m.slot_pages[7], 0x22);
  EXPECT_EQ(sim_write_next_register(m, 0x58, 0x09), 0x09);  // outside the MMU range: table only
  EXPECT_EQ(m.slot_pages[7], 0x22);
  EXPECT_EQ(m.next_registers[0x58], 0x09);
}

// The CPU pages through the same operations: OUT (C),A to $7FFD and NEXTREG.
TEST(SimMachine, CpuPagesThroughPortsAndNextreg) {
  SimMachine m = machine_with({0xED, 0x79,                    // OUT (C),A
                               0xED, 0x91, 0x53, 0x30,        // NEXTREG $53,$30
                               0x3E, 0x52, 0xED, 0x92, 0x52,  // LD A,$52 : NEXTREG $52,A
                               0x76},
                              true);
  m.cpu.bc = 0x7FFD;
  m.cpu.af = 0x0500;
  const SimRunResult r = sim_run(m, kSimDefaultCycleLimit);
  EXPECT_EQ(r.stop, SimStop::Halted);
  EXPECT_EQ(m.slot_pages[6], 10);
  EXPECT_EQ(m.slot_pages[7], 11);
  EXPECT_EQ(m.slot_pages[3], 0x30);
  EXPECT_EQ(m.slot_pages[2], 0x52);
  EXPECT_EQ(r.tstates, 12u + 20 + 7 + 17 + 4);
}

TEST(SimMachine, RunStopsAtHaltWithItsTStatesCounted) {
  SimMachine m = machine_with({0x00, 0x00, 0x76});
  const SimRunResult r = sim_run(m, kSimDefaultCycleLimit);
  EXPECT_EQ(r.stop, SimStop::Halted);
  EXPECT_EQ(r.tstates, 12u);
  EXPECT_EQ(m.tstates, 12u);
  EXPECT_EQ(m.cpu.pc, 0x8003);  // after the HALT byte
}

// A body that never halts ends at the cycle limit; the last instruction may pass it.
TEST(SimMachine, RunEndsAtTheCycleLimit) {
  SimMachine m = machine_with({0x18, 0xFE});  // JR $
  const SimRunResult r = sim_run(m, 1000);
  EXPECT_EQ(r.stop, SimStop::CycleLimit);
  EXPECT_EQ(r.tstates, 1008u);  // 84 jumps of 12
  EXPECT_FALSE(m.cpu.halted());

  SimMachine big = machine_with({0x18, 0xFE});
  EXPECT_EQ(sim_run(big, kSimDefaultCycleLimit).tstates, 1'000'008u);

  // A repeating block instruction is stepped one repetition at a time, so it cannot overrun far.
  SimMachine ldir = machine_with({0xED, 0xB0, 0x76});
  ldir.cpu.bc = 0;  // 65536 repetitions
  ldir.cpu.hl = 0x4000;
  ldir.cpu.de = 0x4000;
  const SimRunResult lr = sim_run(ldir, 100);
  EXPECT_EQ(lr.stop, SimStop::CycleLimit);
  EXPECT_EQ(lr.tstates, 105u);
}

}  // namespace
}  // namespace morvane
