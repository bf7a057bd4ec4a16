// `!test` blocks end to end: a small program assembled in memory, its tests prepared by
// the pass driver and run on the simulator; what passes, what fails and with which text.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assembler/assemble.hpp"
#include "assembler/test_runner.hpp"
#include "context/device.hpp"
#include "directives/directive_table.hpp"

namespace morvane {
namespace {

using ::testing::HasSubstr;

// Keeps the assembler beside the program because `run_tests` takes both, and one test runs the
// same pair a second time. `program`, `ran` and `output` are filled in after `assembled` has
// succeeded, so check `assembled` before reading them.
struct TestRun {
  Assembler assembler;
  AssemblyResult program;  // what the assembly left, once it assembled
  Result<void, AsmDiagnostic> assembled;
  Result<void, AsmDiagnostic> ran;
  std::string output;  // what the runner printed
};

// Columns are stored from 0 and shown from 1: a step indented by two spaces has column 2 and
// prints as `:3`.
std::string where(const AsmDiagnostic& d) { return fmt::format("{}:{} E{} {}", d.line, d.column + 1, d.code, d.message); }

// Takes a source through the whole path: first assembly, pass driver, taking the result, running
// its tests. A null `device` leaves the assembler's own default machine. When assembly fails the
// function returns early, before any output is captured.
TestRun run_source(const std::string& text, const char* device = nullptr) {
  // Other tests of this program install smaller maps; put the whole table back.
  directive_handler_map_install(&directive_handler_table());
  TestRun run{assembler_new(), {}, {}, {}, {}};
  Assembler& a = run.assembler;
  a.source_path = "main.asm";
  if (device != nullptr) select_device(asm_device_target(a), device);
  auto first = asm_assemble_in_memory(a, text, "main.asm");
  // The pass driver runs only on a first pass that succeeded; otherwise the first error is kept as
  // the outcome.
  run.assembled = first ? asm_pass_driver(a) : first;
  if (!run.assembled) return run;
  // Capture begins after assembly, so `output` holds the runner's text alone and can be compared
  // as a whole.
  testing::internal::CaptureStdout();
  // The result has to be taken before the run, because `run_tests` records its counts and failures
  // in it.
  run.program = take_assembly_result(a);
  run.ran = run_tests(a, run.program);
  run.output = testing::internal::GetCapturedStdout();
  return run;
}

// The failure message of the only test of `text`, or "" when it passed.
std::string failure_of(const std::string& text, const char* device = nullptr) {
  // The two fallback texts below keep a broken set-up from looking like a pass: a caller expecting
  // "" then sees what went wrong in the mismatch.
  TestRun run = run_source(text, device);
  if (!run.assembled) return "assembly failed: " + where(run.assembled.error());
  if (run.ran) return "";
  if (run.program.test_failures.empty()) return "no failure recorded";
  return run.program.test_failures.front().message;
}

constexpr const char* kProgram =
    "  org $8000\n"
    "double: add a, a\n"
    "  ret\n"
    "result = $9000\n";

// 21 goes in through A, `double` makes it 42, and the body stores that at $9000, so both the
// register and the memory step see it. No step or instruction sets HL, which shows that registers
// start at 0.
TEST(TestRunner, PassingTestCallsProgramCode) {
  TestRun run = run_source(std::string(kProgram) +
                           "!test \"doubles\"\n"
                           "  init_reg a, 21\n"
                           "  call double\n"
                           "here:\n"
                           "  ld (result), a\n"
                           "  halt\n"
                           "  assert_reg a, 42\n"
                           "  assert_mem result, 42\n"
                           "  assert_reg hl, 0\n"
                           "!endtest\n");
  ASSERT_TRUE(run.assembled) << where(run.assembled.error());
  ASSERT_TRUE(run.ran) << where(run.ran.error()) << run.output;
  EXPECT_EQ(run.output, "test result: 1 passed, 0 failed\n");
  EXPECT_EQ(run.program.tests_passed, 1u);
  // The body's label stays out of the program.
  EXPECT_EQ(run.program.symbols.symbols.labels().count("here"), 0u);
}

// Does by hand what `run_source` does, for two reasons: `verbose` must be set before assembling,
// and the capture has to span assembly as well as the run.
TEST(TestRunner, VerboseRunReportsEveryTest) {
  directive_handler_map_install(&directive_handler_table());
  Assembler a = assembler_new();
  a.settings.verbose = true;
  testing::internal::CaptureStdout();
  auto first = asm_assemble_in_memory(a, "  org $8000\n  nop\n!test quiet\n  halt\n!endtest\n", "main.asm");
  ASSERT_TRUE(first && asm_pass_driver(a));
  AssemblyResult program = take_assembly_result(a);
  ASSERT_TRUE(run_tests(a, program));
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_THAT(output, HasSubstr("Info: collected test `quiet`\n"));
  EXPECT_THAT(output, HasSubstr("Info: running 1 tests\n"));
  EXPECT_THAT(output, HasSubstr("Info: test quiet ... ok\n"));
}

TEST(TestRunner, AssertionFailureTexts) {
  struct Case {
    const char* body;
    const char* message;
  };
  // An empty message means the test passes. An 8-bit register is compared with the low byte of the
  // expected value, but the message shows the value as written: $105 matches 5 in A, and against 6
  // it reports 261. The cycle limit is inclusive: `halt` takes 4 T-states, so a limit of 4 passes
  // and 3 fails.
  const Case cases[] = {
      {"  ld a, 5\n  halt\n  assert_reg a, $105\n", ""},
      {"  ld a, 6\n  halt\n  assert_reg a, $105\n", "assert_reg A: expected 261, got 6"},
      {"  ld bc, $1234\n  halt\n  assert_reg bc, $1235\n", "assert_reg Bc: expected 4661, got 4660"},
      {"  ld a, 7\n  ld ($9000), a\n  halt\n  assert_mem $9000, 8\n", "assert_mem at $9000: expected 8, got 7"},
      {"  halt\n  assert_cycles 3\n", "assert_cycles: expected at most 3, took 4"},
      {"  halt\n  assert_cycles 4\n", ""},
      // Bytes 2, 3 and 7 of the eight differ: a run of two from offset 2.
      {"  ld a, 1\n  ld ($9002), a\n  ld ($9003), a\n  ld ($9007), a\n  halt\n"
       "  assert_mem addr=$9000, length=8, fill=0\n",
       "assert_mem: 3 of 8 bytes differ\nfirst at offset 2 (0x9002) for 2 bytes\nexpected $00, got $01"},
      {"  halt\n  assert_mem phys=$1F000, length=2, fill=9\n",
       "assert_mem: 2 of 2 bytes differ\nfirst at offset 0 (phys 0x01F000) for 2 bytes\nexpected $09, got $00"},
      // The CRC-32C of the one byte "1".
      {"  halt\n  init_mem addr=$9000, length=1, fill=$31\n  assert_checksum addr=$9000, length=1, value=0\n",
       "assert_checksum: expected $00000000, got $90F599E3"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(kProgram) + "!test t\n" + c.body + "!endtest\n";
    EXPECT_EQ(failure_of(text), c.message) << c.body;
  }
}

// The first two steps cut their values down: 300 - 256 = 44, and $12345 loses its top digit. The
// `phys` span lies above the 64K the CPU can address, and the body does no paging, so set-up and
// check must reach physical memory directly.
TEST(TestRunner, SetUpStepsTakeLowBitsAndSpans) {
  EXPECT_EQ(failure_of(std::string(kProgram) +
                       "!test t\n"
                       "  init_mem $9000, 300\n"  // stores 44
                       "  init_reg hl, $12345\n"  // low 16 bits
                       "  init_mem addr=$9100, length=3, fill=$AB\n"
                       "  init_mem phys=$3F000, length=2, fill=$CD\n"
                       "  halt\n"
                       "  assert_mem $9000, 44\n"
                       "  assert_reg hl, $2345\n"
                       "  assert_mem addr=$9100, length=3, fill=$AB\n"
                       "  assert_mem phys=$3F000, length=2, fill=$CD\n"
                       "!endtest\n"),
            "");
}

// The body goes to the first multiple of 256 above the program's highest byte. A last byte at
// $80FF still gives $8100, while one at $8100 pushes the body to $8200. `ld hl, $` is the first
// instruction, so HL ends up holding the start address, and the test checks its own placement.
TEST(TestRunner, BodyIsPlacedAboveTheProgramOnA256ByteBoundary) {
  struct Case {
    const char* program;
    const char* expected_start;
  };
  const Case cases[] = {
      {"  org $8000\n  ds $FF, 1\n", "$8100"},  // last byte at $80FE
      {"  org $8000\n  ds $100, 1\n", "$8100"},  // last byte at $80FF
      {"  org $8000\n  ds $101, 1\n", "$8200"},  // last byte at $8100
      {"  org $FE00\n  ds $100, 1\n", "$FF00"},  // highest byte at $FEFF
  };
  for (const Case& c : cases) {
    const std::string text = std::string(c.program) + "!test t\n  ld hl, $\n  halt\n  assert_reg hl, " +
                             c.expected_start + "\n!endtest\n";
    EXPECT_EQ(failure_of(text), "") << c.program;
  }
  // With a byte at $FF00 the next boundary would be $10000, outside the address space. The program
  // itself still assembles; the lack of room is recorded as a failure of that test.
  TestRun full = run_source("  org $FF00\n  nop\n!test late\n  halt\n!endtest\n");
  ASSERT_TRUE(full.assembled);
  ASSERT_EQ(full.program.test_failures.size(), 1u);
  EXPECT_EQ(where(full.program.test_failures[0]), "3:1 E1140 no room for test `late` above the program");
}

// A label produces no bytes, so a body holding just `here:` counts as empty. `jr $` jumps to
// itself and can end only through the T-state limit, which is 1000000 unless a step raises it.
TEST(TestRunner, EmptyBodyAndBodiesThatNeverHalt) {
  EXPECT_EQ(failure_of("  org $8000\n  nop\n!test t\nhere:\n!endtest\n"), "test `t` has an empty body");

  TestRun loop = run_source("  org $8000\n  nop\n!test spin\n  jr $\n!endtest\n");
  ASSERT_TRUE(loop.assembled);
  ASSERT_EQ(loop.program.test_failures.size(), 1u);
  const AsmDiagnostic& d = loop.program.test_failures[0];
  EXPECT_EQ(where(d), "3:1 E1104 test `spin` did not halt within 1000000 T-states");
  EXPECT_EQ(d.help, "check the body reaches `halt`, or raise the limit with `init_cycle_limit`");

  struct Case {
    const char* steps;
    const char* message;
  };
  // A requested limit can raise the default but not lower it: 500 still stops at 1000000.
  // `assert_cycles` raises the limit as well, since a budget of 3000000 could not be judged after
  // a stop at 1000000, and its own message then replaces the one about not halting.
  const Case cases[] = {
      {"  init_cycle_limit 500\n", "test `spin` did not halt within 1000000 T-states"},
      {"  init_cycle_limit 2000000\n", "test `spin` did not halt within 2000000 T-states"},
      {"  assert_cycles 3000000\n", "assert_cycles: expected at most 3000000, took at least 3000000"},
      // A request above a billion T-states holds as written: no ceiling below it.
      {"  init_cycle_limit 1000000001\n", "test `spin` did not halt within 1000000001 T-states"},
  };
  for (const Case& c : cases) {
    // The step stands after the endless jump and still takes effect, so limits are read before the
    // body runs and not when execution reaches them.
    const std::string text = std::string("  org $8000\n  nop\n!test spin\n  jr $\n") + c.steps + "!endtest\n";
    EXPECT_EQ(failure_of(text), c.message) << c.steps;
  }
}

// A failure does not stop the run: `second` is still counted as passed. The two errors point to
// different places: the run's error to the first `!test` line, 3, and the recorded failure to the
// step that failed, 6.
TEST(TestRunner, SummaryAndRunErrorCountFailures) {
  TestRun run = run_source(
      "  org $8000\n"
      "  nop\n"
      "!test first\n"
      "  ld a, 1\n"
      "  halt\n"
      "  assert_reg a, 2\n"
      "!endtest\n"
      "!test second\n"
      "  halt\n"
      "!endtest\n");
  ASSERT_TRUE(run.assembled);
  ASSERT_FALSE(run.ran);
  EXPECT_EQ(where(run.ran.error()), "3:1 E1138 1 test failed");
  EXPECT_EQ(run.program.tests_passed, 1u);
  EXPECT_EQ(run.program.tests_failed, 1u);
  EXPECT_THAT(run.output, HasSubstr("test first ... FAILED\n"));
  EXPECT_THAT(run.output, HasSubstr("assert_reg A: expected 2, got 1"));
  EXPECT_THAT(run.output, ::testing::EndsWith("test result: 1 passed, 1 failed\n"));
  ASSERT_EQ(run.program.test_failures.size(), 1u);
  EXPECT_EQ(run.program.test_failures[0].line, 6);  // at the failing step

  // A project build prints its own summary.
  run.assembler.target_name = "game";
  // Just the printed text matters in this second run. Its result is discarded because the same
  // test fails again.
  testing::internal::CaptureStdout();
  (void)run_tests(run.assembler, run.program);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), ::testing::Not(HasSubstr("test result")));
}

// 7 * 6 = 42, so `mul d, e` leaves 42 in DE. Without the Next device the program still assembles:
// a body instruction the machine lacks makes its own test fail, not the build.
TEST(TestRunner, Z80nInstructionsOnlyOnTheNext) {
  const std::string text =
      "  org $8000\n  nop\n!test mul\n  ld de, $0706\n  mul d, e\n  halt\n  assert_reg de, 42\n!endtest\n";
  EXPECT_EQ(failure_of(text, "zxnext"), "");
  TestRun plain = run_source(text);
  ASSERT_TRUE(plain.assembled);
  ASSERT_EQ(plain.program.test_failures.size(), 1u);
  EXPECT_THAT(plain.program.test_failures[0].message, HasSubstr("Z80N"));

  // The same opcode written as bytes: the simulator runs it only on the Next; elsewhere it
  // is an ED hole that changes nothing.
  const char* raw = "  org $8000\n  nop\n!test raw\n  ld de, $0706\n  db $ED, $30\n  halt\n  assert_reg de, {}\n!endtest\n";
  // The placeholder is the expected DE: 42 where the bytes multiply, the untouched $0706 where
  // they do nothing. `fmt::runtime` is needed because `raw` is not a compile-time constant.
  EXPECT_EQ(failure_of(fmt::format(fmt::runtime(raw), 42), "zxnext"), "");
  EXPECT_EQ(failure_of(fmt::format(fmt::runtime(raw), "$0706")), "");
}

// Physical addresses follow from the page size. $7FFD selects 16K banks, so bank 1 starts at 1 *
// $4000. The Next registers select 8K pages, and $C001 is offset 1 of slot 6, hence 30*8192+1.
// `inc b` turns the select port $243B into the data port $253B.
TEST(TestRunner, PagingThroughPort7FFDAndNextMmu) {
  // Bank 1 paged in at $C000 through $7FFD: the byte lands at physical $4000.
  EXPECT_EQ(failure_of("  org $8000\n  nop\n!test p\n"
                       "  ld bc, $7FFD\n  ld a, 1\n  out (c), a\n  ld a, $AA\n  ld ($C000), a\n  halt\n"
                       "  assert_mem phys=$4000, length=1, fill=$AA\n!endtest\n"),
            "");
  // Page 30 in slot 6 through the Next register ports, and with nextreg on the Next.
  EXPECT_EQ(failure_of("  org $8000\n  nop\n!test p\n"
                       "  ld bc, $243B\n  ld a, $56\n  out (c), a\n  inc b\n  ld a, 30\n  out (c), a\n"
                       "  ld a, $55\n  ld ($C001), a\n  halt\n"
                       "  assert_mem phys=30*8192+1, length=1, fill=$55\n!endtest\n"),
            "");
  // Register $57 belongs to slot 7, which starts at $E000. This case names the device because
  // `nextreg` is a Z80N instruction; the one above gets by with plain `out`.
  EXPECT_EQ(failure_of("  org $8000\n  nop\n!test p\n"
                       "  nextreg $57, 40\n  ld a, $66\n  ld ($E000), a\n  halt\n"
                       "  assert_mem phys=40*8192, length=1, fill=$66\n!endtest\n",
                       "zxnext"),
            "");
}

TEST(TestRunner, FileSpansCompareAgainstTheFile) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "morvane_test_span.bin";
  {
    // The inner scope closes the stream, so all 25 bytes are on disk before the assembler opens
    // the file. Each byte equals its offset, which makes a wrong offset visible.
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 25; ++i) out.put(static_cast<char>(i));
  }
  const std::string name = file.string();
  // Without a length the span runs to the end of the file: 25 - 10 = 15 bytes, values 10 to 24,
  // with the last at $900E.
  EXPECT_EQ(failure_of(fmt::format("  org $8000\n  nop\n!test f\n"
                                   "  init_mem addr=$9000, file=\"{0}\", file_offset=10\n  halt\n"
                                   "  assert_mem addr=$9000, length=15, file=\"{0}\", file_offset=10\n"
                                   "  assert_checksum addr=$9000, length=15, file=\"{0}\", file_offset=10\n"
                                   "  assert_mem $900E, 24\n!endtest\n",
                                   name)),
            "");
  // 10 + 20 = 30 is past the 25 bytes. File spans are checked while assembling, so this is a build
  // error at the step's position and no test runs.
  TestRun past = run_source(fmt::format(
      "  org $8000\n  nop\n!test f\n  halt\n  assert_mem addr=$9000, file=\"{}\", file_offset=10, length=20\n!endtest\n",
      name));
  ASSERT_FALSE(past.assembled);
  EXPECT_EQ(where(past.assembled.error()),
            fmt::format("5:3 E1112 span file_offset=10, length=20 runs past the end of `{}` (25 bytes)", name));
  std::filesystem::remove(file);
}

// `later` is defined below the test that uses it, so step operands must be resolved once the
// program's labels are known. Values out of range are cut down with a warning and do not fail the
// test: 300 becomes $2C, and $12345 becomes $2345, where memory still holds 0.
TEST(TestRunner, StepOperandsResolveWithTheProgramsLabelsAndWarnOutsideTheirRange) {
  TestRun run = run_source(
      "  org $8000\n"
      "  nop\n"
      "!test t\n"
      "  init_mem later, 300\n"
      "  halt\n"
      "  assert_mem $12345, 0\n"
      "!endtest\n"
      "later: nop\n");
  ASSERT_TRUE(run.assembled) << where(run.assembled.error());
  std::vector<std::string> warnings;
  for (const AsmDiagnostic& w : run.program.warnings) warnings.push_back(where(w));
  // `ElementsAre` fixes the number as well as the order, so a step that warned again in a later
  // pass would fail here.
  EXPECT_THAT(warnings, ::testing::ElementsAre("4:3 E1011 value 300 truncated to 8 bits ($2C)",
                                               "6:3 E1010 address $12345 truncated to $2345"));
  EXPECT_TRUE(run.ran);
}

}  // namespace
}  // namespace morvane
