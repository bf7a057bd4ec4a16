/*
 * Buffers the body of a `!test` block instead of assembling it where it stands. test_open_block
 * snapshots the module path and scope names and switches the collect state; test_body_record then
 * copies plain lines into the block while steps and closers go back to the caller, and test_end
 * moves the finished block into `test_bodies`. A body counts as open only when the collect state
 * and `test_open` agree.
 */
#include "assembler/test_collect.hpp"

#include <fmt/core.h>

#include "assembler/statement_cursor.hpp"

namespace morvane {

namespace {

bool body_open(const Assembler& assembler) {
  return assembler.collect.kind == CollectKind::Test && assembler.test_open.has_value();
}

// True when the statement is a lone `}` and the open body was opened with a brace.
bool closes_braced_body(Assembler& assembler) {
  // Dereferences `test_open`, so call it only after body_open has returned true. A `}` with more
  // tokens behind it is not a closer and gets recorded as a body line.
  return assembler.test_open->brace && stmt_peek_token_is(assembler, Token::punct(Punct::RBrace)) &&
         stmt_peek(assembler, 1) == nullptr;
}

}  // namespace

bool is_test_step_directive(const Token* first) {
  if (first == nullptr || !first->is(TokenKind::Directive)) return false;
  const auto code = static_cast<unsigned>(first->directive_kind());
  // Compares enum positions, so the step directives must stay contiguous from InitReg to Vesk; a
  // directive inserted between them would count as a step.
  return code >= static_cast<unsigned>(DirectiveKind::InitReg) && code <= static_cast<unsigned>(DirectiveKind::Vesk);
}

void test_open_block(Assembler& assembler, std::string name, bool brace) {
  const SessionState& s = assembler.ctx.session;
  TestBlock block;
  block.name = name;
  block.file = ctx_current_file_name(s);
  block.line = ctx_current_line(s);
  for (const OpenModule& module : s.modules) block.module_path.push_back(module.name);
  block.scope_names = s.scope;
  block.brace = brace;
  assembler.test_open = std::move(block);
  assembler.collect = CollectState{};
  assembler.collect.kind = CollectKind::Test;
  assembler.collect.name = std::move(name);
  assembler.collect.braced = brace;
}

bool test_body_record(Assembler& assembler) {
  if (!body_open(assembler) || !stmt_has_tokens(assembler)) return false;
  const Token* first = stmt_peek(assembler);
  if (first->is_directive(DirectiveKind::EndTest) || is_test_step_directive(first) || closes_braced_body(assembler))
    return false;
  TestBlock& block = *assembler.test_open;
  CurrentPosition position = ctx_position(assembler.ctx);
  const std::span<const LexToken> rest = stmt_rest_entries(assembler);
  const bool with_entries = stmt_peek_entry(assembler) != nullptr;
  if (with_entries) position.column = static_cast<std::int64_t>(rest.front().column);
  block.positions.push_back(std::move(position));
  for (const LexToken& entry : rest) {
    if (with_entries)
      block.body.push_back(entry);
    else  // a statement without line entries (replayed tokens): keep the tokens themselves
      block.body.push_back(LexToken{token_display(entry.token), entry.token, 0});
  }
  block.body.push_back(LexToken{"", Token::eol(), 0});
  return true;
}

bool test_body_add_script(Assembler& assembler, std::string text, std::int64_t line) {
  if (!assembler.test_open) return false;
  TestBlock& block = *assembler.test_open;
  // The body size is the index of the entry recorded next: after two lines of three tokens, each
  // with its end-of-line entry, it is 8.
  block.scripts.push_back(TestScriptBlock{block.body.size(), std::move(text), line});
  return true;
}

Result<void, AsmDiagnostic> test_require_open_block(Assembler& assembler, std::string_view directive) {
  if (body_open(assembler)) return {};
  return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::OutsideTestBlock, directive))};
}

Result<void, AsmDiagnostic> test_end(Assembler& assembler) {
  // Read before the reset below, because body_open looks at the collect kind.
  const bool open = body_open(assembler);
  assembler.collect = CollectState{};
  if (!open) {
    assembler.test_open.reset();
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, "`!endtest` without `!test`"))};
  }
  assembler.test_bodies.push_back(std::move(*assembler.test_open));
  // Moving the block out leaves the optional engaged, so it has to be emptied explicitly.
  assembler.test_open.reset();
  return {};
}

}  // namespace morvane
