// Collecting `!test` blocks during the first pass: opening a block, recording the plain
// lines of its body, attaching its script blocks and closing it. Works on one Assembler
// on its own thread.
#pragma once

#include <string>
#include <string_view>

#include "assembler/assembler.hpp"

namespace morvane {

// True for init_reg, init_mem, assert_reg, assert_mem, assert_cycles, init_cycle_limit,
// assert_checksum and `!vesk`: the statements of a `!test` body that are steps, not code.
bool is_test_step_directive(const Token* first);

// Opens a block (the `!test` line is the current statement) and makes the collect
// state the test body.
void test_open_block(Assembler& assembler, std::string name, bool brace);

// Called by the statement loop with a statement installed. While a `!test` body is open,
// records a plain body line (its position and its line entries, ended by an end-of-line
// entry) and returns true; returns false for every statement the loop must process:
// `!endtest`, a lone `}` closing a braced body, the step directives and `!vesk`, and
// every statement when no body is open.
bool test_body_record(Assembler& assembler);

// Appends a one-line `!vesk` block written in the open body; it runs before the body
// entry that follows it; `line` is the source line of its `!vesk` statement. False when
// no body is open.
bool test_body_add_script(Assembler& assembler, std::string text, std::int64_t line);

// "`{}` outside a `!test` block" unless a body is open.
Result<void, AsmDiagnostic> test_require_open_block(Assembler& assembler, std::string_view directive);

// Closes the open body into the finished blocks (`!endtest`, or the closing brace of a
// braced body); "`!endtest` without `!test`" when none is open.
Result<void, AsmDiagnostic> test_end(Assembler& assembler);

}  // namespace morvane
