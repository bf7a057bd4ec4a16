/*
 * Runs an assembled program's test blocks one after another and reports the outcome. For each
 * block, run_one picks an address above the program, assembles the body there with a separate
 * assembler, loads image and body into a new machine, applies the setup steps, runs until halt or
 * the cycle limit, and then checks the assertions. That order matters, since setup writes go over
 * the loaded image and assertions read the state the run left behind. An error ends its own test
 * only; run_tests prints it, counts it and goes on. Setup, memory checks and checksums share
 * test_span_address as the mapping from span index to place.
 */
#include "assembler/test_runner.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "assembler/script_hooks.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"
#include "assembler/test_resolve.hpp"
#include "diag/console.hpp"
#include "support/crc32c.hpp"
#include "support/input_file.hpp"

namespace morvane {

namespace {

using TestOutcome = Result<void, AsmDiagnostic>;

// Register names as the language prints them in assertion failures.
constexpr std::array<std::string_view, 8> kReg8Display = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr std::array<std::string_view, 7> kPairDisplay = {"Bc", "De", "Hl", "Sp", "Ix", "Iy", "Af"};

AsmDiagnostic at_test_line(const TestBlock& block, const AsmError& error) {
  return diag_error_at(DiagLocation{block.file, block.line, 0}, error);
}

AsmDiagnostic step_failure(const StepPosition& position, std::string text) {
  return diag_error_at_position(position, AsmError::make(AsmErrorKind::TestFailure, std::move(text)));
}

// A missing count and a negative one both become 0, so -4 gives 0 and 12 stays 12. Callers cast
// the result to std::size_t, where a negative value would turn into a huge size.
std::int64_t positive_or_zero(const std::optional<std::int64_t>& value) {
  return value && *value > 0 ? *value : 0;
}

// Where the body goes: above everything the program wrote, on a 256-byte boundary.
std::optional<std::int64_t> body_start(const MemoryModel& memory) {
  std::int64_t top = static_cast<std::int64_t>(memory.origin) + static_cast<std::int64_t>(memory.code.size());
  // The second bound counts as the last written address itself, hence the + 1. The larger of the
  // two ends wins, so bytes written above the code are not overlaid.
  if (memory.written_range) top = std::max(top, memory.written_range->second + 1);
  // Rounds up to a multiple of 256: 0x8001 becomes 0x8100, while 0x8100 stays. A top of 0xFF01
  // becomes 0x10000, which no 16-bit address can reach, so 0xFF00 is the highest start given out.
  top = (top + 0xFF) & ~std::int64_t{0xFF};
  if (top >= 0x10000) return std::nullopt;
  return top;
}

// One statement of a body, processed by the test assembler.
TestOutcome test_body_assemble(Assembler& t, const std::vector<LexToken>& entries, const StepPosition& position) {
  if (entries.empty()) return {};
  session_reset(t.ctx, PositionRecord{position.file, position.text, position.line});
  stmt_begin(t, entries);
  SessionState& s = t.ctx.session;
  s.column = 0;
  s.indented = entries.front().column > 0;
  s.statement_location = s.location;
  ++t.statement_count;
  auto processed = process_statement(t);
  // Runs before the result is looked at, so the rest of a failed statement is discarded too.
  stmt_discard_rest(t);
  if (!processed) return processed;
  // Processing can report success and still leave entries in the assembler's error list; the first
  // of them fails the test.
  if (!t.errors.empty()) return Err{t.errors.front()};
  return {};
}

// The test assembler: the program's symbols and macros, the block's modules, the body's start.
Assembler make_test_assembler(const Assembler& main, const AssemblyResult& program, const TestBlock& block,
                              std::int64_t start) {
  Assembler t = assembler_new();
  t.settings.device = main.settings.device;  // with its RAM size
  t.cspect = main.cspect;
  t.ctx.session.z80n = program.symbols.session.z80n;
  t.ctx.symbols = program.symbols.symbols;
  t.ctx.script_engine = program.symbols.script_engine;
  t.ctx.script_library = program.symbols.script_library;
  t.macros = main.macros;
  t.ctx.session.pass = 1;
  session_reset(t.ctx, PositionRecord{block.file, "", block.line});
  for (const std::string& name : block.module_path) module_stack_push(t.ctx.session, name, false);
  // The same start goes to the assembler, the session's addresses and the emitter, so that label
  // values in the body agree with where its bytes are loaded. The narrowing to 16 bits loses
  // nothing, because body_start gives no value at or above 0x10000.
  t.origin = static_cast<std::uint64_t>(start);
  t.ctx.session.location = start;
  t.ctx.session.statement_location = start;
  t.emitter.memory.emit_address = start;
  t.emitter.memory.origin = static_cast<std::uint16_t>(start);
  return t;
}

// Assembles the body; the emitted bytes, or the first error of a statement or the emit pass.
Result<std::vector<std::uint8_t>, AsmDiagnostic> assemble_body(Assembler& t, const TestBlock& block) {
  std::size_t next_script = 0;  // script blocks run when the replay reaches their entry
  std::vector<LexToken> pending;
  std::size_t next_position = 0;
  const auto position_for_statement = [&]() -> StepPosition {
    if (next_position < block.positions.size()) return block.positions[next_position++];
    return StepPosition{block.file, "", block.line, 0};
  };
  for (std::size_t index = 0; index < block.body.size(); ++index) {
    const LexToken& entry = block.body[index];
    // Scripts due at this entry run before the entry itself is handled. The call after the loop
    // passes body.size() to reach those placed behind the last token.
    if (auto ran = test_body_run_scripts(t, block, index, next_script); !ran) return Err{std::move(ran).error()};
    if (!entry.token.is(TokenKind::Eol)) {
      pending.push_back(entry);
      continue;
    }
    // The position is drawn before the callee looks at the tokens, so each end of line uses one
    // up, even when nothing is pending. To stay in step, block.positions needs an entry for blank
    // lines as well.
    if (auto done = test_body_assemble(t, pending, position_for_statement()); !done) return Err{std::move(done).error()};
    pending.clear();
  }
  if (auto ran = test_body_run_scripts(t, block, block.body.size(), next_script); !ran)
    return Err{std::move(ran).error()};
  // A body whose last line has no end-of-line token still has a statement waiting here.
  if (!pending.empty()) {
    if (auto done = test_body_assemble(t, pending, position_for_statement()); !done) return Err{std::move(done).error()};
  }
  // The emit pass starts only after every statement went through pass 1, so labels defined late in
  // the body are known by then.
  t.ctx.session.pass = 2;
  if (auto emitted = asm_emit_pass(t); !emitted) return Err{std::move(emitted).error()};
  return t.emitter.memory.code;
}

// A fresh machine with the program's image, the body at `start` and PC on it.
SimMachine load_machine(const AssemblyResult& program, const Assembler& t, const std::vector<std::uint8_t>& body,
                        std::int64_t start) {
  SimMachine m = sim_reset();
  const BankStore& banks = program.memory.banks;
  for (std::uint8_t n : banks.bank_numbers()) {
    const BankArray* bank = banks.find(n);
    // Bank n sits at physical offset n * kBankSize. Banks beyond the machine's memory are skipped,
    // and one that straddles its end is copied only as far as it fits.
    const std::size_t offset = static_cast<std::size_t>(n) * kBankSize;
    if (bank == nullptr || offset >= m.memory.size()) continue;
    const std::size_t count = std::min<std::size_t>(kBankSize, m.memory.size() - offset);
    std::copy_n(bank->begin(), count, m.memory.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // The slot mapping comes from the test assembler and is in place before the body is written,
  // because the body goes in by 16-bit address while the banks above were copied by physical
  // offset.
  for (std::size_t slot = 0; slot < m.slot_pages.size(); ++slot) m.slot_pages[slot] = t.ctx.session.slot_pages[slot];
  for (std::size_t i = 0; i < body.size(); ++i)
    sim_write_byte(m, static_cast<std::uint16_t>((start + static_cast<std::int64_t>(i)) & 0xFFFF), body[i]);
  m.cpu.set_z80n(program.symbols.session.z80n);
  m.cpu.pc = static_cast<std::uint16_t>(start);
  return m;
}

// The expected bytes of a span; a file that fails now fails the step.
Result<std::vector<std::uint8_t>, AsmDiagnostic> step_span_bytes(const ResolvedSpan& span, const StepPosition& at) {
  auto bytes = test_expected_bytes(span);
  // The error from test_expected_bytes knows no step, so only its message is kept and placed at
  // the step's position.
  if (!bytes) return Err{step_failure(at, std::move(bytes).error().message)};
  return bytes;
}

// Steps take effect in list order, so a later one overwrites an earlier one for the same register
// or byte. As the machine is already loaded, they can also change bytes of the program or the
// body. Values are cut to the width of their target: 0x1FF put into an 8-bit register becomes
// 0xFF.
TestOutcome apply_setup(SimMachine& m, const std::vector<ResolvedStep>& steps) {
  for (const ResolvedStep& step : steps) {
    if (step.kind != TestStepKind::InitReg && step.kind != TestStepKind::InitMem) continue;
    if (const auto* reg = std::get_if<resolved::Reg8>(&step.form)) {
      sim_set_register8(m.cpu, static_cast<SimReg8>(reg->code), static_cast<std::uint8_t>(reg->value));
    } else if (const auto* pair = std::get_if<resolved::RegPair>(&step.form)) {
      sim_register_error_text(m.cpu, static_cast<SimReg16>(pair->code)) = static_cast<std::uint16_t>(pair->value);
    } else if (const auto* at = std::get_if<resolved::Address>(&step.form)) {
      sim_write_byte(m, static_cast<std::uint16_t>(at->address), static_cast<std::uint8_t>(at->value));
    } else if (const auto* span = std::get_if<resolved::Span>(&step.form)) {
      auto bytes = step_span_bytes(span->span, step.position);
      if (!bytes) return Err{std::move(bytes).error()};
      for (std::size_t i = 0; i < bytes->size(); ++i) {
        const SpanPlace place = test_span_address(span->span, static_cast<std::int64_t>(i));
        // Logical addresses go through sim_write_byte, physical offsets straight into the memory
        // array. A physical offset outside that array is skipped.
        if (!place.physical)
          sim_write_byte(m, static_cast<std::uint16_t>(place.where), (*bytes)[i]);
        else if (place.where >= 0 && static_cast<std::size_t>(place.where) < m.memory.size())
          m.memory[static_cast<std::size_t>(place.where)] = (*bytes)[i];
      }
    }
  }
  return {};
}

// Picks how long the body may run. Requests are folded with keep_larger_cycle_limit, setup first
// and assertions second, so on a tie the assertion's request replaces the other and brings its
// position. With init_cycle_limit and assert_cycles both at 2,000,000, an overrun is therefore
// reported at the assertion.
CycleLimitRequest cycle_limit(const RunnableTest& test) {
  std::optional<CycleLimitRequest> kept;
  const auto fold = [&](const ResolvedStep& step, bool with_position) {
    const auto* count = std::get_if<resolved::Count>(&step.form);
    if (count == nullptr || count->count < 1) return;
    CycleLimitRequest request{count->count, with_position ? std::optional<StepPosition>(step.position) : std::nullopt};
    kept = kept ? keep_larger_cycle_limit(*kept, request) : request;
  };
  for (const ResolvedStep& step : test.setup)
    if (step.kind == TestStepKind::InitCycleLimit) fold(step, false);
  for (const ResolvedStep& step : test.assertions)
    if (step.kind == TestStepKind::AssertCycles) fold(step, true);
  // Requests can raise the default but not lower it. With assert_cycles at 500 the body may still
  // run for 1,000,000 T-states, and check_assertion compares the real count with 500 after the
  // halt. The position is dropped, so a body that never halts is reported as such.
  if (!kept || kept->count <= kTestDefaultCycleLimit) return CycleLimitRequest{kTestDefaultCycleLimit, std::nullopt};
  return *kept;
}

// Goes through the whole span before reporting, so that the message can give the total of
// differing bytes. An empty span passes.
TestOutcome check_span_memory(const SimMachine& m, const ResolvedSpan& span, const StepPosition& at) {
  auto expected = step_span_bytes(span, at);
  if (!expected) return Err{std::move(expected).error()};
  const std::vector<std::uint8_t>& want = *expected;
  std::size_t differ = 0;
  std::optional<std::size_t> first;
  std::size_t run = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::uint8_t got = sim_read_span_byte(m, test_span_address(span, static_cast<std::int64_t>(i)));
    if (got == want[i]) continue;
    ++differ;
    if (!first) first = i;
    // Counts the unbroken stretch of differing bytes that begins at the first one. With
    // differences at offsets 1, 2 and 4, first is 1 and run grows to 2; at offset 4 the sum is 3,
    // so run stays 2 while differ reaches 3.
    if (*first + run == i) ++run;
  }
  if (differ == 0) return {};
  const SpanPlace place = test_span_address(span, static_cast<std::int64_t>(*first));
  const std::uint8_t got = sim_read_span_byte(m, place);
  return Err{step_failure(at, fmt::format("assert_mem: {} of {} bytes differ\nfirst at offset {} ({}) for {} bytes\n"
                                          "expected ${:02X}, got ${:02X}",
                                          differ, want.size(), *first, place.text, run, want[*first], got))};
}

// The expected checksum is the step's own value or, without one, that of the bytes the span stands
// for. The actual one is taken over the same length of the machine's memory.
TestOutcome check_checksum(const SimMachine& m, const resolved::Span& step, const StepPosition& at) {
  std::uint32_t expected = 0;
  if (step.value) {
    expected = static_cast<std::uint32_t>(*step.value);
  } else {
    auto bytes = step_span_bytes(step.span, at);
    if (!bytes) return Err{std::move(bytes).error()};
    expected = crc32c_checksum(*bytes);
  }
  const std::int64_t length = positive_or_zero(step.span.length);
  std::vector<std::uint8_t> actual(static_cast<std::size_t>(length));
  for (std::int64_t i = 0; i < length; ++i)
    actual[static_cast<std::size_t>(i)] = sim_read_span_byte(m, test_span_address(step.span, i));
  const std::uint32_t got = crc32c_checksum(actual);
  if (got == expected) return {};
  return Err{step_failure(at, fmt::format("assert_checksum: expected ${:08X}, got ${:08X}", expected, got))};
}

// Register and memory values are compared after a cut to the target's width, while the message
// prints them uncut: an expected -1 matches 255 in an 8-bit register, and a mismatch reads
// "expected -1, got 254".
TestOutcome check_assertion(const SimMachine& m, const ResolvedStep& step) {
  const StepPosition& at = step.position;
  switch (step.kind) {
    case TestStepKind::AssertReg:
      if (const auto* reg = std::get_if<resolved::Reg8>(&step.form)) {
        const std::uint8_t got = sim_register8(m.cpu, static_cast<SimReg8>(reg->code));
        if (got == static_cast<std::uint8_t>(reg->value)) return {};
        // The mask here, like the std::min in the pair case, keeps the code from indexing past the
        // table of names.
        return Err{step_failure(at, fmt::format("assert_reg {}: expected {}, got {}", kReg8Display[reg->code & 7],
                                                reg->value, got))};
      }
      if (const auto* pair = std::get_if<resolved::RegPair>(&step.form)) {
        const std::uint16_t got = sim_register_operand(m.cpu, static_cast<SimReg16>(pair->code));
        if (got == static_cast<std::uint16_t>(pair->value)) return {};
        return Err{step_failure(at, fmt::format("assert_reg {}: expected {}, got {}",
                                                kPairDisplay[std::min<std::uint64_t>(pair->code, 6)], pair->value, got))};
      }
      return {};
    case TestStepKind::AssertMem:
      if (const auto* one = std::get_if<resolved::Address>(&step.form)) {
        const std::uint8_t got = sim_read_byte(m, static_cast<std::uint16_t>(one->address));
        if (got == static_cast<std::uint8_t>(one->value)) return {};
        return Err{step_failure(at, fmt::format("assert_mem at ${:04X}: expected {}, got {}",
                                                static_cast<std::uint64_t>(one->address), one->value, got))};
      }
      if (const auto* span = std::get_if<resolved::Span>(&step.form)) return check_span_memory(m, span->span, at);
      return {};
    case TestStepKind::AssertCycles:
      if (const auto* count = std::get_if<resolved::Count>(&step.form)) {
        // Meeting the count exactly passes. Only a body that halted gets this far, so tstates
        // covers the complete run.
        if (m.tstates <= static_cast<std::uint64_t>(count->count)) return {};
        return Err{step_failure(at, fmt::format("assert_cycles: expected at most {}, took {}", count->count, m.tstates))};
      }
      return {};
    case TestStepKind::AssertChecksum:
      if (const auto* span = std::get_if<resolved::Span>(&step.form)) return check_checksum(m, *span, at);
      return {};
    default: return {};
  }
}

TestOutcome run_one(const Assembler& main, const AssemblyResult& program, const RunnableTest& test) {
  const TestBlock& block = test.block;
  const std::optional<std::int64_t> start = body_start(program.memory);
  if (!start) return Err{at_test_line(block, AsmError::make(AsmErrorKind::NoRoomForTest, block.name))};

  Assembler t = make_test_assembler(main, program, block, *start);
  auto body = assemble_body(t, block);
  if (!body) return Err{std::move(body).error()};
  if (body->empty()) return Err{at_test_line(block, AsmError::make(AsmErrorKind::EmptyTestBody, block.name))};

  SimMachine m = load_machine(program, t, *body, *start);
  if (auto set = apply_setup(m, test.setup); !set) return set;

  // The limit is at least the default and at most 2^63 - 1, so the 64-bit count never overflows.
  const CycleLimitRequest limit = cycle_limit(test);
  const SimRunResult ran = sim_run(m, static_cast<std::uint64_t>(limit.count));
  if (ran.stop != SimStop::Halted) {
    // A position is present only when an assert_cycles step set a limit above the default; the
    // overrun is then that assertion's failure. Otherwise the test is reported as not halting.
    // Either way the assertions below are not checked, since the machine was stopped in the middle
    // of the body.
    if (limit.position)
      return Err{
          step_failure(*limit.position,
                       fmt::format("assert_cycles: expected at most {0}, took at least {0}", limit.count))};
    AsmDiagnostic diag = at_test_line(block, AsmError::make(AsmErrorKind::TestDidNotHalt, block.name,
                                                            static_cast<std::uint64_t>(limit.count)));
    diag.help = "check the body reaches `halt`, or raise the limit with `init_cycle_limit`";
    return Err{std::move(diag)};
  }
  for (const ResolvedStep& step : test.assertions)
    if (auto checked = check_assertion(m, step); !checked) return checked;
  return {};
}

}  // namespace

CycleLimitRequest keep_larger_cycle_limit(const CycleLimitRequest& current, const CycleLimitRequest& next) {
  return next.count >= current.count ? next : current;
}

// A missing or negative length is no error and gives an empty result. A named file is opened even
// then, so one that cannot be opened fails an empty span as well.
Result<std::vector<std::uint8_t>, AsmDiagnostic> test_expected_bytes(const ResolvedSpan& span) {
  const std::int64_t length = positive_or_zero(span.length);
  if (!span.file)
    return std::vector<std::uint8_t>(static_cast<std::size_t>(length), static_cast<std::uint8_t>(span.fill.value_or(0)));
  const std::int64_t offset = positive_or_zero(span.file_offset);
  auto file = InputFile::open(*span.file);
  if (!file) return Err{diag_from_io_error(fmt::format("cannot open `{}`: {}", *span.file, file.error().reason))};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  auto got = file->read_at(static_cast<std::uint64_t>(offset), bytes.data(), bytes.size());
  if (!got) return Err{diag_from_io_error(fmt::format("cannot read `{}`: {}", *span.file, got.error().reason))};
  // The file may have become shorter since the steps were resolved: never read past its end.
  if (*got != bytes.size())
    return Err{diag_from_io_error(fmt::format("`{}` is shorter than the span (file_offset={}, length={})", *span.file,
                                              offset, length))};
  return bytes;
}

// A physical offset takes precedence when both kinds are set. A 16-bit address wraps, so addr
// 0xFFFF with index 1 gives 0x0000. A physical offset does not wrap, which is why its users check
// it against the memory size. Its text is padded to six hex digits: 0x1C000 shows as "phys
// 0x01C000".
SpanPlace test_span_address(const ResolvedSpan& span, std::int64_t index) {
  if (span.phys) {
    const std::int64_t where = *span.phys + index;
    const std::string digits = fmt::format("{:X}", static_cast<std::uint64_t>(where));
    return {true, where, fmt::format("phys 0x{}{}", std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0'), digits)};
  }
  const std::int64_t where = (span.addr.value_or(0) + index) & 0xFFFF;
  return {false, where, fmt::format("0x{:04X}", where)};
}

std::uint8_t sim_read_span_byte(const SimMachine& machine, const SpanPlace& place) {
  if (!place.physical) return sim_read_byte(machine, static_cast<std::uint16_t>(place.where));
  // Reading outside the physical memory gives 0, the counterpart of apply_setup skipping writes
  // there.
  if (place.where < 0 || static_cast<std::size_t>(place.where) >= machine.memory.size()) return 0;
  return machine.memory[static_cast<std::size_t>(place.where)];
}

Result<void, AsmDiagnostic> run_tests(const Assembler& assembler, AssemblyResult& program) {
  // Results of an earlier run are cleared first, so repeated runs do not add up.
  program.test_failures.clear();
  program.tests_passed = 0;
  program.tests_failed = 0;
  if (program.tests.empty()) return {};
  asm_verbose_info(assembler, fmt::format("running {} tests", program.tests.size()));
  std::optional<DiagLocation> first_failure;
  for (const RunnableTest& test : program.tests) {
    TestOutcome outcome = run_one(assembler, program, test);
    if (outcome) {
      ++program.tests_passed;
      asm_verbose_info(assembler, fmt::format("test {} ... ok", test.block.name));
      continue;
    }
    print_styled_line(Style::Red, fmt::format("test {} ... FAILED", test.block.name));
    AsmDiagnostic diag = std::move(outcome).error();
    // Has to come before the push_back below, which moves the diagnostic away.
    diag_render_console(diag);
    program.test_failures.push_back(std::move(diag));
    ++program.tests_failed;
    // Keeps the test's own line, which can differ from the step position the diagnostic carries.
    if (!first_failure) first_failure = DiagLocation{test.block.file, test.block.line, 0};
  }
  if (assembler.target_name.empty()) {
    const std::string summary =
        fmt::format("test result: {} passed, {} failed\n", program.tests_passed, program.tests_failed);
    print_plain_text(summary);
  }
  if (program.tests_failed == 0) return {};
  // The failure count and first_failure are set in the same branch, so the optional holds a value
  // here.
  return Err{diag_error_at(*first_failure, AsmError::make(AsmErrorKind::TestsFailed, program.tests_failed))};
}

}  // namespace morvane
