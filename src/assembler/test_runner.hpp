// The test runner behind `--test`: every `!test` block of an assembled program is
// assembled above the program, run on the simulator from a fresh machine, and checked.
// It prints a line per failing test (and per passing one under -v) and, for an assembly
// without a target name, the summary line. Works on one assembly on its own thread;
// each test has its own test assembler and machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/test_block.hpp"
#include "sim/sim_machine.hpp"

namespace morvane {

// A test body that never halts stops at this many T-states when nothing raises the limit;
// init_cycle_limit and assert_cycles raise it to whatever count they ask for.
inline constexpr std::int64_t kTestDefaultCycleLimit = 1'000'000;

struct CycleLimitRequest {
  std::int64_t count = 0;
  std::optional<StepPosition> position;  // present when an assert_cycles step asked
};

// The request to keep: the larger count; on a tie the new one.
CycleLimitRequest keep_larger_cycle_limit(const CycleLimitRequest& current, const CycleLimitRequest& next);

// The bytes a span stands for: `length` bytes of `fill` without a file, else `length`
// bytes of the file from `file_offset`.
Result<std::vector<std::uint8_t>, AsmDiagnostic> test_expected_bytes(const ResolvedSpan& span);

// Where byte `index` of a span lies: a physical offset or a 16-bit address, with its text.
struct SpanPlace {
  bool physical = false;
  std::int64_t where = 0;
  std::string text;
};
SpanPlace test_span_address(const ResolvedSpan& span, std::int64_t index);
std::uint8_t sim_read_span_byte(const SimMachine& machine, const SpanPlace& place);

// Runs every prepared test of a finished assembly (program.tests) over its image and symbols,
// with the macros and settings of the assembler that made it. Ok when all passed; otherwise
// "{} {} failed" at the first failing test's `!test` line. The counts go to the result's
// tests_passed / tests_failed and the failures to its test_failures.
Result<void, AsmDiagnostic> run_tests(const Assembler& assembler, AssemblyResult& program);

}  // namespace morvane
