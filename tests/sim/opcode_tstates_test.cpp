/*
 * Checks the T-state table for unprefixed Z80 opcodes from two sides. A short list pins absolute
 * counts and the (HL) property, then the simulator executes each opcode except the prefixes and
 * must take the time the table gives.
 */
#include "sim/opcode_tstates.hpp"

#include <gtest/gtest.h>

#include "sim_test_util.hpp"

namespace morvane {
namespace {

using testing::machine_with;
using testing::step;

TEST(OpcodeTStates, DocumentedCounts) {
  struct Case {
    uint8_t op;
    OpcodeTStates want;
    bool hl;
  };
  // Unconditional entries hold the same count twice; DJNZ takes 13 when it jumps and 8 when not.
  // 0x76 is HALT and 0xE9 only copies HL to PC, so neither counts as an (HL) access.
  const Case cases[] = {
      {0x76, {4, 4, false}, false},   {0x77, {7, 7, false}, true},    {0x10, {13, 8, true}, false},
      {0x18, {12, 12, false}, false}, {0xC9, {10, 10, false}, false}, {0xC0, {11, 5, true}, false},
      {0xE3, {19, 19, false}, false}, {0xF9, {6, 6, false}, false},   {0x34, {11, 11, false}, true},
      {0x36, {10, 10, false}, true},  {0x46, {7, 7, false}, true},    {0x86, {7, 7, false}, true},
      {0xCB, {4, 4, false}, false},   {0xDD, {17, 17, false}, false}, {0xED, {17, 17, false}, false},
      {0xCD, {17, 17, false}, false}, {0xC4, {17, 10, true}, false},  {0x2A, {16, 16, false}, false},
      {0x3A, {13, 13, false}, false}, {0xE9, {4, 4, false}, false},   {0xFF, {11, 11, false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tstates_of_opcode(c.op), c.want) << std::hex << int(c.op);
    EXPECT_EQ(opcode_uses_hl_indirect(c.op), c.hl) << std::hex << int(c.op);
  }
  static_assert(tstates_of_opcode(0x00).taken == 4);
}

// The table must agree with the simulator for every unprefixed instruction, both ways of a condition.
TEST(OpcodeTStates, AgreesWithTheSimulator) {
  for (int op = 0; op < 256; ++op) {
    // After a prefix, step() would run the whole prefixed instruction, which the table's single
    // entry does not describe.
    if (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD) continue;
    const OpcodeTStates want = tstates_of_opcode(static_cast<uint8_t>(op));
    // Flags clear make the conditions of even y true; B = 2 makes DJNZ jump.
    for (int pass = 0; pass < 2; ++pass) {
      SimMachine m = machine_with({static_cast<uint8_t>(op), 0x00, 0x00});
      m.cpu.af = pass == 0 ? 0x0000 : 0x00FF;
      m.cpu.bc = pass == 0 ? 0x0200 : 0x0100;
      const uint32_t t = step(m);
      const bool djnz = op == 0x10;
      const bool even_y = ((op >> 3) & 1) == 0;
      // For 0xC0 (RET NZ) y is 0, so pass 0 returns in 11 and pass 1 falls through in 5.
      const bool taken = djnz ? pass == 0 : (pass == 0) == even_y;
      const uint8_t expect = want.conditional && !taken ? want.not_taken : want.taken;
      EXPECT_EQ(t, expect) << "opcode " << std::hex << op << " pass " << pass;
    }
  }
}

}  // namespace
}  // namespace morvane
