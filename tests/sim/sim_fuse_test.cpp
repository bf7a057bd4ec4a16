// The FUSE emulator's per-instruction Z80 tests, run on the simulator's CPU over a flat 64 KB bus.
// Compared after each test: every register (AF BC DE HL, the alternate set, IX IY SP PC), MEMPTR, I, R,
// IFF1, IFF2, IM, the halted state, the final T-state count and all 64 KB of memory. Not compared: the
// timeline of memory and port events and the contention cycles, which the simulator does not model.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_core.hpp"

namespace morvane {
namespace {

// The bus of the FUSE test harness: flat memory, a port read gives the high byte of the port number.
struct FuseBus {
  std::array<uint8_t, 0x10000> mem{};
  uint8_t read(uint16_t a) const { return mem[a]; }
  void write(uint16_t a, uint8_t v) { mem[a] = v; }
  uint8_t in(uint16_t port) const { return static_cast<uint8_t>(port >> 8); }
  void out(uint16_t, uint8_t) {}
  void next_reg(uint8_t, uint8_t) {}
};

struct FuseState {
  std::array<uint16_t, 13> words{};  // AF BC DE HL AF' BC' DE' HL' IX IY SP PC MEMPTR
  unsigned i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0;
  uint64_t tstates = 0;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> memory;
};

struct FuseCase {
  std::string name;
  FuseState in;
  FuseState expected;
};

bool read_memory_blocks(std::istream& s, FuseState& st) {
  std::string tok;
  while (s >> tok) {
    if (tok == "-1") return true;
    const auto addr = static_cast<uint16_t>(std::stoul(tok, nullptr, 16));
    std::vector<uint8_t> bytes;
    while (s >> tok && tok != "-1") bytes.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
    st.memory.emplace_back(addr, std::move(bytes));
  }
  return false;
}

void read_registers(std::istream& s, FuseState& st) {
  for (auto& w : st.words) {
    std::string tok;
    s >> tok;
    w = static_cast<uint16_t>(std::stoul(tok, nullptr, 16));
  }
  std::string i, r;
  s >> i >> r >> st.iff1 >> st.iff2 >> st.im >> st.halted >> st.tstates;
  st.i = static_cast<unsigned>(std::stoul(i, nullptr, 16));
  st.r = static_cast<unsigned>(std::stoul(r, nullptr, 16));
}

std::vector<FuseCase> load_cases(const std::filesystem::path& dir) {
  std::vector<FuseCase> cases;
  std::ifstream in(dir / "tests.in");
  std::string name;
  while (in >> name) {
    FuseCase c;
    c.name = name;
    read_registers(in, c.in);
    read_memory_blocks(in, c.in);
    cases.push_back(std::move(c));
  }
  // The expected file: name, event lines (four or three fields, starting with a time), registers, and
  // the changed memory blocks up to a blank line.
  std::ifstream ex(dir / "tests.expected");
  std::map<std::string, FuseState> expected;
  std::string line;
  while (std::getline(ex, line)) {
    if (line.empty()) continue;
    FuseState st;
    const std::string case_name = line;
    std::string regs;
    while (std::getline(ex, line) && line.size() > 0 && line[0] == ' ') {
    }
    regs = line;
    std::getline(ex, line);
    regs += " " + line;
    std::istringstream rs(regs);
    read_registers(rs, st);
    while (std::getline(ex, line) && !line.empty()) {
      std::istringstream ms(line + " -1");
      read_memory_blocks(ms, st);
    }
    expected[case_name] = std::move(st);
  }
  for (auto& c : cases) c.expected = expected[c.name];
  return cases;
}

// Tests whose expected state the simulator differs from on purpose.
// HALT: the simulator leaves PC after the HALT byte and stops the run there; FUSE keeps PC on the HALT
// and re-executes it. Everything else must match, so these compare PC as the expected PC + 1.
const std::map<std::string, std::string>& exceptions() {
  static const std::map<std::string, std::string> kExceptions = {
      {"76", "HALT leaves PC after the HALT byte"},
  };
  return kExceptions;
}

TEST(SimFuse, EveryInstructionMatches) {
  const std::filesystem::path dir = std::filesystem::path(MORVANE_TESTDATA_DIR) / "fuse-z80-tests";
  if (!std::filesystem::exists(dir / "tests.in")) GTEST_SKIP() << "FUSE tests not found at " << dir;
  const auto cases = load_cases(dir);
  ASSERT_EQ(cases.size(), 1356u);
  for (const auto& c : cases) ASSERT_GT(c.expected.tstates, 0u) << "no expected state for " << c.name;
  int failures = 0;
  for (const auto& c : cases) {
    auto bus = std::make_unique<FuseBus>();
    SimCpu cpu;
    const auto& w = c.in.words;
    cpu.af = w[0], cpu.bc = w[1], cpu.de = w[2], cpu.hl = w[3];
    cpu.af_alt = w[4], cpu.bc_alt = w[5], cpu.de_alt = w[6], cpu.hl_alt = w[7];
    cpu.ix = w[8], cpu.iy = w[9], cpu.sp = w[10], cpu.pc = w[11], cpu.wz = w[12];
    cpu.i = static_cast<uint8_t>(c.in.i), cpu.r = static_cast<uint8_t>(c.in.r);
    cpu.iff1 = c.in.iff1, cpu.iff2 = c.in.iff2, cpu.im = static_cast<uint8_t>(c.in.im);
    for (const auto& [addr, bytes] : c.in.memory)
      for (size_t k = 0; k < bytes.size(); ++k) bus->mem[static_cast<uint16_t>(addr + k)] = bytes[k];
    auto want_mem = bus->mem;
    for (const auto& [addr, bytes] : c.expected.memory)
      for (size_t k = 0; k < bytes.size(); ++k) want_mem[static_cast<uint16_t>(addr + k)] = bytes[k];

    uint64_t t = 0;
    while (t < c.in.tstates && !cpu.halted()) t += sim_run_one(cpu, *bus);

    const auto& e = c.expected;
    uint16_t want_pc = e.words[11];
    if (exceptions().count(c.name)) want_pc = static_cast<uint16_t>(want_pc + 1);
    const std::array<uint16_t, 13> got = {cpu.af,     cpu.bc,     cpu.de,     cpu.hl, cpu.af_alt,
                                          cpu.bc_alt, cpu.de_alt, cpu.hl_alt, cpu.ix, cpu.iy,
                                          cpu.sp,     cpu.pc,     cpu.wz};
    std::array<uint16_t, 13> want = e.words;
    want[11] = want_pc;
    bool ok = got == want && cpu.i == e.i && cpu.r == e.r && cpu.iff1 == (e.iff1 != 0) &&
              cpu.iff2 == (e.iff2 != 0) && cpu.im == e.im && cpu.halted() == (e.halted != 0) &&
              t == e.tstates && bus->mem == want_mem;
    if (!ok) {
      ++failures;
      static const char* const kNames[13] = {"AF",  "BC", "DE", "HL", "AF'", "BC'", "DE'",
                                             "HL'", "IX", "IY", "SP", "PC",  "WZ"};
      std::ostringstream msg;
      msg << "test " << c.name << ":";
      for (int k = 0; k < 13; ++k)
        if (got[k] != want[k])
          msg << " " << kNames[k] << " got " << std::hex << got[k] << " want " << want[k];
      msg << std::dec;
      if (cpu.i != e.i) msg << " I";
      if (cpu.r != e.r) msg << " R got " << int(cpu.r) << " want " << e.r;
      if (cpu.iff1 != (e.iff1 != 0) || cpu.iff2 != (e.iff2 != 0)) msg << " IFF";
      if (cpu.im != e.im) msg << " IM";
      if (cpu.halted() != (e.halted != 0)) msg << " halted";
      if (t != e.tstates) msg << " T got " << t << " want " << e.tstates;
      if (bus->mem != want_mem) msg << " memory";
      ADD_FAILURE() << msg.str();
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace morvane
