// ZEXDOC and ZEXALL, the CP/M instruction exercisers, run on the simulator's machine through a minimal
// CP/M shim. Each run's console output must equal the recorded output of a correct Z80 (every group
// "OK"), and ZEXDOC must take exactly the T-states a correct Z80 takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/sim_core.hpp"
#include "sim/sim_machine.hpp"

namespace morvane {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CpmRun {
  std::string output;
  uint64_t tstates = 0;
  bool finished = false;
};

// The program loads at $0100 with SP $F000 and the BDOS entry at $0005: a RET there, after the shim has
// served function 2 (print E) or 9 (print the $-terminated string at DE). A jump to $0000 ends the run.
CpmRun run_cpm_program(const std::string& program, uint64_t max_tstates) {
  SimMachine m = sim_reset();
  for (size_t k = 0; k < program.size() && 0x100 + k < 0x10000; ++k)
    sim_write_byte(m, static_cast<uint16_t>(0x100 + k), static_cast<uint8_t>(program[k]));
  sim_write_byte(m, 0x0005, 0xC9);
  sim_write_byte(m, 0x0006, 0x00);
  sim_write_byte(m, 0x0007, 0xF0);
  m.cpu.pc = 0x100;
  m.cpu.sp = 0xF000;
  CpmRun run;
  SimCore<SimMachine> core(m.cpu, m);
  while (run.tstates < max_tstates) {
    const uint16_t pc = m.cpu.pc;
    if (pc == 0x0005) [[unlikely]] {
      const uint8_t fn = static_cast<uint8_t>(m.cpu.bc);
      if (fn == 2) {
        run.output += static_cast<char>(m.cpu.de & 0xFF);
      } else if (fn == 9) {
        for (uint16_t a = m.cpu.de; sim_read_byte(m, a) != '$' && run.output.size() < 100000; ++a)
          run.output += static_cast<char>(sim_read_byte(m, a));
      }
    } else if (pc == 0x0000) [[unlikely]] {
      run.finished = true;
      break;
    }
    run.tstates += core.run_one();
  }
  return run;
}

// The recorded output ends with a note line "Total T-states (...): N" that the recording tool added after
// the console output; it gives the T-states of the whole run.
void run_exerciser(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(MORVANE_TESTDATA_DIR) / "zex";
  const auto com = dir / (std::string(name) + ".com");
  if (!std::filesystem::exists(com)) GTEST_SKIP() << "instruction exerciser not found at " << com;
  std::string expected = read_file(dir / (std::string(name) + ".expected-output.txt"));
  uint64_t expected_tstates = 0;
  if (const auto note = expected.rfind("\nTotal T-states"); note != std::string::npos) {
    expected_tstates = std::stoull(expected.substr(expected.rfind(": ") + 2));
    expected.resize(note);
  }
  const CpmRun run = run_cpm_program(read_file(com), 100'000'000'000ULL);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, expected);
  if (expected_tstates) {
    EXPECT_EQ(run.tstates, expected_tstates);
  }
}

TEST(SimZex, ZexdocAllGroupsPass) { run_exerciser("zexdoc"); }

TEST(SimZex, ZexallAllGroupsPass) { run_exerciser("zexall"); }

}  // namespace
}  // namespace morvane
