// A small harness that runs one directive line through its handler, without the rest of
// the statement processor, and flattens literal items into bytes; and the fixture of the
// tests that run directive lines one at a time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/statement_cursor.hpp"
#include "directives/directives.hpp"
#include "lex/token_reader.hpp"
#include "support/assemble_fixture.hpp"

namespace morvane::testing_support {

struct HandlerRun {
  DirectiveResult result = std::vector<DataItem>{};
  std::size_t tokens_left = 0;
};

// Reads `line`, whose first word must be a directive, and runs that directive's handler
// on the assembler with the rest of the line as its statement.
inline HandlerRun run_directive_line(Assembler& assembler, const std::string& line) {
  TokenReader reader(line + "\n");
  auto read = reader.read();
  EXPECT_TRUE(read.ok()) << line;
  if (!read.ok()) return {};
  const TokenLine& entries = *read;
  EXPECT_FALSE(entries.empty());
  EXPECT_TRUE(entries.front().token.is(TokenKind::Directive)) << line;
  ctx_set_line_text(assembler.ctx, line);
  stmt_begin(assembler, std::span<const LexToken>(entries).subspan(1));
  const DirectiveKind kind = entries.front().token.directive_kind();
  HandlerRun run;
  run.result = directive_handler_table()[static_cast<std::size_t>(kind)](assembler);
  run.tokens_left = stmt_tokens_left(assembler);
  return run;
}

// The bytes of items that were settled now; a kept expression makes the test fail.
inline std::vector<std::uint8_t> literal_bytes(const std::vector<DataItem>& items) {
  std::vector<std::uint8_t> bytes;
  for (const DataItem& it : items) {
    if (const auto* b = std::get_if<item::Byte>(&it)) {
      bytes.push_back(b->value);
    } else if (const auto* w = std::get_if<item::Word>(&it)) {
      bytes.push_back(static_cast<std::uint8_t>(w->value & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(w->value >> 8));
    } else if (const auto* f = std::get_if<item::Fill>(&it)) {
      bytes.insert(bytes.end(), f->count, f->value);
    } else {
      ADD_FAILURE() << "item kept for the emit pass (variant index " << it.index() << ")";
    }
  }
  return bytes;
}

inline std::vector<std::uint32_t> warning_codes(const Assembler& assembler) {
  std::vector<std::uint32_t> codes;
  for (const AsmDiagnostic& d : assembler.warnings) codes.push_back(d.code);
  return codes;
}

// Directive lines run one at a time on `a`, an assembly in its first pass at line 5 of t.asm.
class DirectiveLineTest : public ::testing::Test {
 protected:
  // Starts again on a fresh assembly, at line `line`.
  void restart(std::int64_t line = 5) { a = test_assembly_in_file("t.asm", line); }
  // Runs the line, which must succeed.
  void ok(const std::string& line) {
    auto run = run_directive_line(a, line);
    EXPECT_TRUE(run.result.ok()) << line << ": " << (run.result.ok() ? "" : run.result.error().message);
  }
  // Runs the line, which must fail; its diagnostic, or its message.
  AsmDiagnostic diagnostic_of(const std::string& line) {
    auto run = run_directive_line(a, line);
    EXPECT_FALSE(run.result.ok()) << line;
    return run.result.ok() ? AsmDiagnostic{} : run.result.error();
  }
  std::string error_of(const std::string& line) { return diagnostic_of(line).message; }

  Assembler a = test_assembly_in_file();
};

}  // namespace morvane::testing_support
