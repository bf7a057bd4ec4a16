// The records of `!test` blocks: the block as the first pass collects it (body lines,
// script blocks, steps with their operands as tokens) and the steps once resolved for
// the test runner. Plain values; copies are deep and independent, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "context/session_state.hpp"
#include "lex/token.hpp"
#include "objfile/object_codes.hpp"

namespace morvane {

// TestStepKind, the kind of a step, is the object container's code for it.

// Where a step was written: file, line text, line, column.
using StepPosition = CurrentPosition;

// A memory span written as `name=value` options; expression fields keep their tokens.
struct TestSpan {
  std::optional<std::vector<Token>> addr;
  std::optional<std::vector<Token>> phys;
  std::optional<std::vector<Token>> length;
  std::optional<std::vector<Token>> fill;
  std::optional<std::string> file;  // the path the source-file search found
  std::optional<std::vector<Token>> file_offset;
};

namespace step {
// 8-bit register: code as the Z80 encodes it (b 0, c 1, d 2, e 3, h 4, l 5, a 7).
struct Reg8 {
  std::uint8_t code = 0;
  std::vector<Token> value;
};
// Register pair: bc 0, de 1, hl 2, sp 3, ix 4, iy 5, af 6.
struct RegPair {
  std::uint64_t code = 0;
  std::vector<Token> value;
};
struct Address {
  std::vector<Token> address;
  std::vector<Token> value;
};
struct Count {
  std::vector<Token> count;
};
struct Span {
  TestSpan span;
  std::optional<std::vector<Token>> value;  // the expected checksum of assert_checksum
};
}  // namespace step

struct TestStep {
  TestStepKind kind = TestStepKind::InitReg;
  std::variant<step::Reg8, step::RegPair, step::Address, step::Count, step::Span> form;
  StepPosition position;
};

// A one-line `!vesk` block written in a body; it runs before body entry `index`.
struct TestScriptBlock {
  std::size_t index = 0;
  std::string text;
  std::int64_t line = 0;  // the source line of the `!vesk` statement (script line 1)
};

struct TestBlock {
  std::string name;
  std::vector<LexToken> body;  // statements separated by end-of-line entries
  std::vector<TestScriptBlock> scripts;
  std::vector<StepPosition> positions;  // one per recorded body statement
  std::string file;
  std::int64_t line = 0;
  std::vector<std::string> module_path;
  ScopeNames scope_names;
  std::vector<TestStep> setup;
  std::vector<TestStep> assertions;
  bool brace = false;
};

// A span with its options evaluated; absent options stay absent.
struct ResolvedSpan {
  std::optional<std::int64_t> addr;
  std::optional<std::int64_t> phys;
  std::optional<std::int64_t> length;
  std::optional<std::int64_t> fill;
  std::optional<std::int64_t> file_offset;
  std::optional<std::string> file;
};

namespace resolved {
struct Reg8 {
  std::uint8_t code = 0;
  std::int64_t value = 0;
};
struct RegPair {
  std::uint64_t code = 0;
  std::int64_t value = 0;
};
struct Address {
  std::int64_t address = 0;
  std::int64_t value = 0;
};
struct Count {
  std::int64_t count = 0;
};
struct Span {
  ResolvedSpan span;
  std::optional<std::int64_t> value;
};
}  // namespace resolved

struct ResolvedStep {
  TestStepKind kind = TestStepKind::InitReg;
  std::variant<resolved::Reg8, resolved::RegPair, resolved::Address, resolved::Count, resolved::Span> form;
  StepPosition position;
};

// An operand of a step as an object file keeps it (the variant's index is the tag the
// object writer stores): a value the assembly settles, a symbol plus an offset that the
// link settles, a register name, a physical address of a span, or the bytes of a span's file.
struct StepSymbol {
  std::string name;  // qualified as the symbol table holds it
  std::int32_t offset = 0;
  friend bool operator==(const StepSymbol&, const StepSymbol&) = default;
};
struct StepPhysical {
  std::uint32_t address = 0;
  friend bool operator==(const StepPhysical&, const StepPhysical&) = default;
};
using StepOperand =
    std::variant<std::int64_t, StepSymbol, std::string, StepPhysical, std::vector<std::uint8_t>>;

struct ObjectTestStep {
  TestStepKind kind = TestStepKind::InitReg;
  std::vector<StepOperand> operands;
  friend bool operator==(const ObjectTestStep&, const ObjectTestStep&) = default;
};

// A `!test` block of an object build, for the object writer: its body is assembled into a
// section of the object and its steps resolved to object operands (set-up steps first).
struct ObjectTest {
  std::string name;
  std::string file;
  std::uint32_t line = 0;
  std::uint16_t section = 0;
  std::vector<ObjectTestStep> steps;
  friend bool operator==(const ObjectTest&, const ObjectTest&) = default;
};

// A block ready for the test runner: the recorded block and its two resolved step lists.
struct RunnableTest {
  TestBlock block;
  std::vector<ResolvedStep> setup;
  std::vector<ResolvedStep> assertions;
};

}  // namespace morvane
