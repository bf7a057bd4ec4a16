// The T-states the assembler states for each instruction form, checked against what the
// simulator counts when it runs the encoded bytes: every form, prefixed ones included, and for
// the conditional and repeating forms both of their times.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_core.hpp"
#include "sim/sim_machine.hpp"

#include "encode_test_util.hpp"

namespace morvane::test {
namespace {

using Operands = std::span<const std::string_view>;

constexpr std::string_view kR8[] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
constexpr std::string_view kR7[] = {"b", "c", "d", "e", "h", "l", "a"};
constexpr std::string_view kHalves[] = {"ixh", "ixl", "iyh", "iyl"};
constexpr std::string_view kIndexed[] = {"(ix+5)", "(iy-3)"};
constexpr std::string_view kImmediate[] = {"0x5A"};
constexpr std::string_view kConditions[] = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};
constexpr std::string_view kPairs[] = {"bc", "de", "hl", "sp"};
constexpr std::string_view kIndexPairs[] = {"ix", "iy"};
constexpr std::string_view kStackPairs[] = {"bc", "de", "hl", "af", "ix", "iy"};
constexpr std::string_view kAluOps[] = {"add", "adc", "sub", "sbc", "and", "xor", "or", "cp"};
constexpr std::string_view kShiftOps[] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"};
constexpr std::string_view kRestarts[] = {"0", "8", "16", "24", "32", "40", "48", "56"};

// One line for each operand: `pattern` with {} replaced by it.
void add_each(std::vector<std::string>& forms, std::string_view pattern, Operands operands) {
  for (std::string_view operand : operands) forms.push_back(fmt::format(fmt::runtime(pattern), operand));
}

// Every instruction form, each spelled once, but for the emulator's break and exit, which the
// count leaves out. Jumps go well away from the next instruction so that a run shows whether
// it was taken.
std::vector<std::string> every_form() {
  std::vector<std::string> forms = {
      "nop", "ccf", "cpl", "daa", "di", "ei", "exx", "scf", "halt", "rla", "rlca", "rra", "rrca", "neg",
      "rld", "rrd", "reti", "retn", "ldi", "ldd", "cpi", "cpd", "ini", "ind", "outi", "outd", "ldir", "lddr",
      "cpir", "cpdr", "inir", "indr", "otir", "otdr", "im 0", "im 1", "im 2",
      // Z80N.
      "ldix", "ldws", "ldirx", "ldirscale", "lddx", "lddrx", "ldpirx", "outinb", "swapnib", "mirror",
      "pixeldn", "pixelad", "setae", "mul d,e", "nextreg 7,3", "nextreg 7,a", "test 0x5A", "bsla de,b",
      "bsra de,b", "bsrl de,b", "bsrf de,b", "brlc de,b", "add hl,a", "add de,a", "add bc,a", "add hl,0x1234",
      "add de,0x1234", "add bc,0x1234", "push 0x1234", "jp (c)",
      // Exchanges, ports, jumps, calls and returns.
      "ex (sp),hl", "ex (sp),ix", "ex (sp),iy", "ex af,af'", "ex de,hl", "in f,(c)", "in (c)", "in a,(0xFE)",
      "out (c),0", "out (0xFE),a", "ret", "jp 0x9000", "jp (hl)", "jp (ix)", "jp (iy)", "call 0x9000",
      "jr $+20", "djnz $+20", "jr nz,$+20", "jr z,$+20", "jr nc,$+20", "jr c,$+20",
      // 16-bit arithmetic and loads.
      "add ix,bc", "add ix,de", "add ix,ix", "add ix,sp", "add iy,bc", "add iy,de", "add iy,iy", "add iy,sp",
      "ld sp,hl", "ld sp,ix", "ld sp,iy", "ld i,a", "ld r,a", "ld a,i", "ld a,r", "ld a,(bc)", "ld a,(de)",
      "ld (bc),a", "ld (de),a", "ld a,(0x4321)", "ld (0x4321),a"};
  for (std::string_view op : kAluOps) {
    for (Operands set : {Operands(kR8), Operands(kHalves), Operands(kIndexed), Operands(kImmediate)})
      add_each(forms, fmt::format("{} {{}}", op), set);
  }
  add_each(forms, "add hl,{}", kPairs);
  add_each(forms, "adc hl,{}", kPairs);
  add_each(forms, "sbc hl,{}", kPairs);
  for (std::string_view op : {"bit", "res", "set"}) {
    for (int bit = 0; bit < 8; ++bit) {
      add_each(forms, fmt::format("{} {},{{}}", op, bit), kR8);
      add_each(forms, fmt::format("{} {},{{}}", op, bit), kIndexed);
      add_each(forms, fmt::format("{} {},(ix+5),{{}}", op, bit), kR7);
    }
  }
  for (std::string_view op : kShiftOps) {
    add_each(forms, fmt::format("{} {{}}", op), kR8);
    add_each(forms, fmt::format("{} {{}}", op), kIndexed);
    add_each(forms, fmt::format("{} (iy-3),{{}}", op), kR7);
  }
  for (std::string_view op : {"inc", "dec"}) {
    for (Operands set :
         {Operands(kR8), Operands(kHalves), Operands(kIndexed), Operands(kPairs), Operands(kIndexPairs)})
      add_each(forms, fmt::format("{} {{}}", op), set);
  }
  add_each(forms, "push {}", kStackPairs);
  add_each(forms, "pop {}", kStackPairs);
  add_each(forms, "in {},(c)", kR7);
  add_each(forms, "out (c),{}", kR7);
  add_each(forms, "ret {}", kConditions);
  add_each(forms, "jp {},0x9000", kConditions);
  add_each(forms, "call {},0x9000", kConditions);
  add_each(forms, "rst {}", kRestarts);
  for (std::string_view dst : kR8) {
    for (std::string_view src : kR8) {
      if (dst != "(hl)" || src != "(hl)") forms.push_back(fmt::format("ld {},{}", dst, src));
    }
    forms.push_back(fmt::format("ld {},0x5A", dst));
  }
  for (std::string_view r : kR7) {
    add_each(forms, fmt::format("ld {},{{}}", r), kIndexed);
    add_each(forms, fmt::format("ld {{}},{}", r), kIndexed);
  }
  add_each(forms, "ld {},0x5A", kIndexed);
  for (std::string_view half : kHalves) {
    const std::string_view ix = half.substr(0, 2);
    for (std::string_view other : {"b", "c", "d", "e", "a", "0x5A"})
      forms.push_back(fmt::format("ld {},{}", half, other));
    for (std::string_view other : {"b", "c", "d", "e", "a"})
      forms.push_back(fmt::format("ld {},{}", other, half));
    forms.push_back(fmt::format("ld {},{}h", half, ix));
    forms.push_back(fmt::format("ld {},{}l", half, ix));
  }
  for (Operands set : {Operands(kPairs), Operands(kIndexPairs)}) {
    for (std::string_view pair : set) {
      forms.push_back(fmt::format("ld {},0x1234", pair));
      forms.push_back(fmt::format("ld {},(0x4321)", pair));
      forms.push_back(fmt::format("ld (0x4321),{}", pair));
    }
  }
  return forms;
}

constexpr std::uint16_t kCodeAt = 0x8000;
constexpr std::uint16_t kReturnAddress = 0x9000;

// The states each form runs from. Between them every conditional form goes both ways: the
// flags all clear or all set; B of 1 ends djnz and the port loops, B of 2 repeats them; BC
// of 1 ends the other block loops, 0x0101 repeats them.
struct StartState {
  std::uint8_t flags;
  std::uint16_t bc;
};
constexpr StartState kStarts[] = {{0x00, 0x0101}, {0xFF, 0x0201}, {0x00, 0x0001}};

struct SimRun {
  std::uint32_t tstates;
  bool went_elsewhere;  // the next instruction is not the one after it: taken or repeating
};

SimRun run_once(const std::vector<std::uint8_t>& code, const StartState& start) {
  SimMachine m = sim_reset();
  for (std::size_t i = 0; i < code.size(); ++i)
    sim_write_byte(m, static_cast<std::uint16_t>(kCodeAt + i), code[i]);
  SimCpu& cpu = m.cpu;
  cpu.set_z80n(true);
  cpu.pc = kCodeAt;
  cpu.af = static_cast<std::uint16_t>(0x5500 | start.flags);  // A differs from the zero bytes cpir compares
  cpu.bc = start.bc;
  cpu.hl = 0xA000;
  cpu.de = 0xA100;
  cpu.ix = 0xA200;
  cpu.iy = 0xA300;
  cpu.sp = 0xC000;
  sim_write_byte(m, cpu.sp, kReturnAddress & 0xFF);
  sim_write_byte(m, static_cast<std::uint16_t>(cpu.sp + 1), kReturnAddress >> 8);
  const std::uint32_t tstates = sim_run_one(cpu, m);
  return {tstates, cpu.pc != kCodeAt + code.size()};
}

TEST(InstructionTStates, AgreeWithTheSimulatorForEveryForm) {
  for (const std::string& line : every_form()) {
    SCOPED_TRACE(line);
    const EncodedLine e = encode_line(line, {.z80n = true});
    ASSERT_FALSE(e.error.has_value()) << e.error->message;
    ASSERT_TRUE(e.facts.has_value());
    const InstructionTStates stated = e.facts->tstates;
    bool saw_first = false;
    bool saw_second = false;
    for (const StartState& start : kStarts) {
      SCOPED_TRACE(fmt::format("flags {:02X}, bc {:04X}", start.flags, start.bc));
      const SimRun run = run_once(e.bytes, start);
      if (stated.kind == InstructionTStates::Kind::Fixed) {
        EXPECT_EQ(run.tstates, unsigned{stated.taken});
        continue;
      }
      // Taken or repeating: the first count; fallen through or done: the second.
      (run.went_elsewhere ? saw_first : saw_second) = true;
      EXPECT_EQ(run.tstates, unsigned{run.went_elsewhere ? stated.taken : stated.exit})
          << (run.went_elsewhere ? "taken or repeating" : "not taken or last");
    }
    if (stated.kind != InstructionTStates::Kind::Fixed) {
      EXPECT_TRUE(saw_first && saw_second) << "the start states did not exercise both times";
    }
  }
}

}  // namespace
}  // namespace morvane::test
