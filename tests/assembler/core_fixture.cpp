/*
 * Runs the assembler for tests in two ways. Whole texts go through the first pass and, if that
 * succeeds, the pass driver, after which the written memory is read back as plain bytes. Single
 * statements are set up by hand, with assembler_in_file first and begin_statement next, so a test
 * can call the statement functions directly. Whole-text runs install a small handler map of their
 * own.
 */
#include "core_fixture.hpp"

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "assembler/block_state.hpp"
#include "assembler/constant_readers.hpp"
#include "assembler/directive_handler.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "lex/token_reader.hpp"

#include <cstdlib>

namespace morvane::core_test {

Assembler assembler_in_file() {
  Assembler assembler = assembler_new();
  (void)ctx_apply_definitions(assembler.ctx, "main.asm", {});
  assembler.ctx.session.line_numbers.back() = 1;
  assembler.ctx.session.pass = 1;
  return assembler;
}

void begin_statement(Assembler& assembler, const std::string& line) {
  TokenReader reader(line + "\n");
  auto read = reader.read();
  // There is no result to return here, so a line that cannot be tokenized stops the test program.
  if (!read) std::abort();
  ctx_set_line_text(assembler.ctx, line);
  stmt_begin(assembler, read.value());
  assembler.ctx.session.column = 0;
  // Copies the current location, so a test that needs another address must set it before this
  // call.
  assembler.ctx.session.statement_location = assembler.ctx.session.location;
}

namespace {

DirectiveResult test_org(Assembler& assembler) {
  auto value = stmt_eval_operand(assembler);
  if (!value) return Err{std::move(value).error()};
  // Evaluation can succeed with no operand present; a bare `org` ends here as a syntax error.
  if (!value.value()) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  const std::int64_t address = *value.value();
  assembler.ctx.session.location = address;
  assembler.emitter.memory.emit_address = address;
  // Only the first ORG is kept: $8000 followed by $a000 leaves $8000.
  if (!assembler.first_org) assembler.first_org = static_cast<std::uint64_t>(address);
  assembler.org_seen = true;
  return std::vector<DataItem>{};
}

DirectiveResult test_db(Assembler& assembler) {
  std::vector<DataItem> items;
  // At least one operand is required, and each comma demands another.
  do {
    auto item = stmt_operand_item(assembler, OperandKind::Byte, range_error_byte);
    if (!item) return Err{std::move(item).error()};
    items.push_back(std::move(item).value());
  } while (stmt_accept_comma(assembler));
  return items;
}

DirectiveResult test_endif(Assembler& assembler) {
  if (auto ended = cond_end(assembler); !ended) return Err{std::move(ended).error()};
  return std::vector<DataItem>{};
}

const DirectiveHandlerMap& test_map() {
  // Static, because the installer is given its address and it must outlive the call.
  static const DirectiveHandlerMap map = [] {
    DirectiveHandlerMap m{};
    m[static_cast<std::size_t>(DirectiveKind::Org)] = test_org;
    m[static_cast<std::size_t>(DirectiveKind::Db)] = test_db;
    m[static_cast<std::size_t>(DirectiveKind::Endif)] = test_endif;
    return m;
  }();
  return map;
}

}  // namespace

void install_test_handlers() { directive_handler_map_install(&test_map()); }

Assembler first_pass_only(const std::string& text) {
  install_test_handlers();
  Assembler a = assembler_new();
  a.source_path = "main.asm";
  (void)asm_assemble_in_memory(a, text, "main.asm");
  return a;
}

Run assemble_text(const std::string& text, void (*prepare)(Assembler&)) {
  install_test_handlers();
  Run run{assembler_new(), {}, {}};
  Assembler& a = run.assembler;
  a.source_path = "main.asm";
  if (prepare) prepare(a);
  auto first = asm_assemble_in_memory(a, text, "main.asm");
  // A failed first pass is returned as it is, without running the pass driver.
  run.result = first ? asm_pass_driver(a) : first;
  const MemoryModel& memory = a.emitter.memory;
  if (memory.written_range) {
    // Both ends are inclusive and gaps count: single bytes at $8000 and $8010 give 17 bytes.
    for (std::int64_t address = memory.written_range->first; address <= memory.written_range->second; ++address) {
      const MappedAddress mapped = mem_map_address(address, a.ctx.session.slot_pages);
      const BankArray* bank = memory.banks.find(mapped.bank);
      run.bytes.push_back(bank ? (*bank)[mapped.offset] : 0);
    }
  }
  return run;
}

std::string diag_line(const AsmDiagnostic& d) {
  // Columns are stored from 0 and shown from 1, so a stored 2 prints as 3.
  return fmt::format("{}:{} {} {}", d.line, d.column + 1, d.code, d.message);
}

}  // namespace morvane::core_test
