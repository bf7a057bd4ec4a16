// The `!test` block directives: `!test`, `!endtest`, `!tests_ready` and the step
// directives that record set-up and assertion steps of the open block. Handlers work on
// the one Assembler they are given, on its thread.
#pragma once

#include <string_view>
#include <vector>

#include "assembler/directive_handler.hpp"
#include "assembler/test_block.hpp"

namespace morvane {

DirectiveResult directive_test(Assembler& assembler);
DirectiveResult directive_endtest(Assembler& assembler);
DirectiveResult directive_tests_ready(Assembler& assembler);
DirectiveResult directive_init_reg(Assembler& assembler);
DirectiveResult directive_init_mem(Assembler& assembler);
DirectiveResult directive_assert_reg(Assembler& assembler);
DirectiveResult directive_assert_mem(Assembler& assembler);
DirectiveResult directive_assert_cycles(Assembler& assembler);
DirectiveResult directive_init_cycle_limit(Assembler& assembler);
DirectiveResult directive_assert_checksum(Assembler& assembler);

// The tokens of the next operand (up to a comma at the outer level); "syntax error"
// when there are none.
Result<std::vector<Token>, AsmDiagnostic> read_expression_argument(Assembler& assembler);
// The span options of `init_mem` / `assert_mem` (`addr`, `phys`, `length`, `fill`,
// `file`, `file_offset`) with the rules on which of them must or may be given.
Result<TestSpan, AsmDiagnostic> parse_test_span(Assembler& assembler, std::string_view directive);

}  // namespace morvane
