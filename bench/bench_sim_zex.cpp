// Runs the full ZEXDOC instruction exerciser on morvane's simulator (its paged machine) and, when the
// library is present, on libz80ex over flat memory, then prints the ratio of the two run times.
// Both use the same minimal CP/M shim: load at $0100, SP $F000, BDOS at $0005, stop at $0000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/sim_core.hpp"
#include "sim/sim_machine.hpp"

#ifdef MORVANE_HAVE_Z80EX
#include <z80ex/z80ex.h>
#endif

namespace {

using namespace morvane;

// The environment variable takes precedence over the directory compiled in. A file that cannot be
// opened yields an empty string, which the benchmarks report as not found.
std::string zexdoc_program() {
  const char* env = std::getenv("MORVANE_TESTDATA_DIR");
  const std::filesystem::path dir = env ? env : MORVANE_TESTDATA_DIR;
  std::ifstream in(dir / "zex" / "zexdoc.com", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
  uint64_t tstates = 0;
  std::size_t output_chars = 0;
  double seconds = 0;
};

// Filled by the benchmarks and read by main once they have finished. Seconds stays 0 for a
// simulator that did not run.
Outcome g_morvane, g_z80ex;

// Watches PC before each instruction and stands in for the operating system at addresses 5 and 0.
// The clock starts before the machine is set up, so loading the program counts, as it does in
// run_z80ex.
Outcome run_morvane(const std::string& program) {
  const auto start = std::chrono::steady_clock::now();
  SimMachine m = sim_reset();
  for (std::size_t k = 0; k < program.size(); ++k)
    sim_write_byte(m, static_cast<uint16_t>(0x100 + k), static_cast<uint8_t>(program[k]));
  // A RET at the BDOS entry: the loop does the call's work when PC reaches 5, then this
  // instruction returns to the program.
  sim_write_byte(m, 5, 0xC9);
  // Low byte first, the word at 6 reads $F000, where CP/M programs look for the top of usable
  // memory.
  sim_write_byte(m, 6, 0x00);
  sim_write_byte(m, 7, 0xF0);
  m.cpu.pc = 0x100;
  m.cpu.sp = 0xF000;
  Outcome out;
  SimCore<SimMachine> core(m.cpu, m);
  for (;;) {
    const uint16_t pc = m.cpu.pc;
    if (pc == 5) [[unlikely]] {
      // The function number is in C, the low byte of BC. Function 2 prints one character; function
      // 9 prints the string at DE up to a '$', which is not counted, so "OK$" adds 2.
      const uint8_t fn = static_cast<uint8_t>(m.cpu.bc);
      if (fn == 2) ++out.output_chars;
      if (fn == 9)
        for (uint16_t a = m.cpu.de; sim_read_byte(m, a) != '$'; ++a) ++out.output_chars;
    } else if (pc == 0) [[unlikely]] {
      break;
    }
    out.tstates += core.run_one();
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

void BM_MorvaneZexdoc(benchmark::State& state) {
  const std::string program = zexdoc_program();
  if (program.empty()) {
    state.SkipWithError("zexdoc.com not found");
    return;
  }
  // Each run replaces the stored outcome, so the counters below and the ratio in main describe the
  // last one.
  for (auto _ : state) g_morvane = run_morvane(program);
  state.counters["tstates"] = static_cast<double>(g_morvane.tstates);
  state.counters["MT/s"] = static_cast<double>(g_morvane.tstates) / g_morvane.seconds / 1e6;
}
// A single iteration, since one pass already runs the whole exerciser.
BENCHMARK(BM_MorvaneZexdoc)->Iterations(1)->Unit(benchmark::kSecond);

#ifdef MORVANE_HAVE_Z80EX
// Covers the full 16-bit address range, so the callbacks can index it with any address unchecked.
struct FlatMemory {
  uint8_t mem[0x10000];
};

Z80EX_BYTE z80ex_mread(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* user) {
  return static_cast<FlatMemory*>(user)->mem[addr];
}
void z80ex_mwrite(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* user) {
  static_cast<FlatMemory*>(user)->mem[addr] = value;
}
// Stubs for the callbacks z80ex_create takes: port reads give 0 and port writes are dropped. The
// run loop requests no interrupt.
Z80EX_BYTE z80ex_pread(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0; }
void z80ex_pwrite(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE z80ex_intread(Z80EX_CONTEXT*, void*) { return 0xFF; }

Outcome run_z80ex(const std::string& program) {
  const auto start = std::chrono::steady_clock::now();
  // The braces zero the memory, so bytes outside the program and the shim start at 0.
  auto* memory = new FlatMemory{};
  for (std::size_t k = 0; k < program.size(); ++k)
    memory->mem[(0x100 + k) & 0xFFFF] = static_cast<uint8_t>(program[k]);
  memory->mem[5] = 0xC9;
  memory->mem[6] = 0x00;
  memory->mem[7] = 0xF0;
  Z80EX_CONTEXT* cpu = z80ex_create(z80ex_mread, memory, z80ex_mwrite, memory, z80ex_pread, nullptr,
                                    z80ex_pwrite, nullptr, z80ex_intread, nullptr);
  z80ex_set_reg(cpu, regPC, 0x100);
  z80ex_set_reg(cpu, regSP, 0xF000);
  Outcome out;
  for (;;) {
    // z80ex steps prefixes on their own: look at PC only between whole instructions.
    if (z80ex_last_op_type(cpu) == 0) {
      const Z80EX_WORD pc = z80ex_get_reg(cpu, regPC);
      if (pc == 5) {
        const uint8_t fn = static_cast<uint8_t>(z80ex_get_reg(cpu, regBC));
        if (fn == 2) ++out.output_chars;
        if (fn == 9)
          for (uint16_t a = z80ex_get_reg(cpu, regDE); memory->mem[a] != '$'; ++a) ++out.output_chars;
      } else if (pc == 0) {
        break;
      }
    }
    // A prefix is a step of its own with its own T-states, so every step is added, including those
    // where PC is not examined.
    out.tstates += static_cast<uint64_t>(z80ex_step(cpu));
  }
  // The context holds pointers to the memory, so it goes first.
  z80ex_destroy(cpu);
  delete memory;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

void BM_Z80exZexdoc(benchmark::State& state) {
  const std::string program = zexdoc_program();
  if (program.empty()) {
    state.SkipWithError("zexdoc.com not found");
    return;
  }
  for (auto _ : state) g_z80ex = run_z80ex(program);
  state.counters["tstates"] = static_cast<double>(g_z80ex.tstates);
  state.counters["MT/s"] = static_cast<double>(g_z80ex.tstates) / g_z80ex.seconds / 1e6;
}
BENCHMARK(BM_Z80exZexdoc)->Iterations(1)->Unit(benchmark::kSecond);
#endif

}  // namespace

// Written out in place of BENCHMARK_MAIN because the comparison needs both outcomes after the
// benchmarks have run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Without both times there is no ratio, for instance when a filter selects one benchmark or the
  // library is absent. With 6 s against 8 s it prints 0.750.
  if (g_morvane.seconds > 0 && g_z80ex.seconds > 0) {
    std::printf("zexdoc: morvane %.2f s, libz80ex %.2f s, ratio morvane/libz80ex = %.3f (target <= 1.0)\n",
                g_morvane.seconds, g_z80ex.seconds, g_morvane.seconds / g_z80ex.seconds);
    // The times compare like with like only if both simulators did the same work, so differing
    // totals are reported. Neither this nor a missed target changes the exit code.
    if (g_morvane.tstates != g_z80ex.tstates)
      std::printf("warning: T-state totals differ: %llu vs %llu\n",
                  static_cast<unsigned long long>(g_morvane.tstates),
                  static_cast<unsigned long long>(g_z80ex.tstates));
  }
  return 0;
}
