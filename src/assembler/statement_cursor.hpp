// The cursor over the tokens of the statement being processed (stored last token first,
// popped together with their line entries) and the warning builders of statements.
// Operates on one Assembler on its own thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.hpp"

namespace morvane {

// Installs a statement: the line entries in source order (EOL and EOF entries are
// dropped). The tokens and the context's line entries are stored last first.
void stmt_begin(Assembler& assembler, std::span<const LexToken> entries);
// The same without a copy: the statement is read in place from `entries`, which must stay
// unchanged until the statement ends (stmt_discard_rest) or is materialized. Lines with an
// EOL or EOF entry before their last token are copied as stmt_begin does.
void stmt_begin_view(Assembler& assembler, std::span<const LexToken> entries);
// After stmt_begin_view of the first part of a line that `reader` hands out in parts: the
// statement goes on into the reader's further parts as it is read.
void stmt_continue_in_parts(Assembler& assembler, std::span<const LexToken> entries, TokenReader& reader);
// The same from plain tokens (no line entries), for replayed or generated statements.
void stmt_begin_tokens(Assembler& assembler, std::span<const Token> tokens);
// Moves the rest of a statement read in place onto the statement's stacks (tokens and line
// entries, last first), which code outside the cursor reads directly; all of a line in parts
// comes along. Does nothing when the stacks already hold the statement.
void stmt_materialize(Assembler& assembler);
// Moves a used-up view of a line in parts on to the line's next part that holds a token;
// false when none is left. A token taken from the part before stays valid until the next move.
[[gnu::cold]] bool stmt_view_next_part(const Assembler& assembler);
// stmt_peek past the end of the view of a line in parts.
[[gnu::cold]] const Token* stmt_peek_next_part(const Assembler& assembler, std::size_t ahead);

// Inline: the encoders look ahead several times for every instruction.
[[gnu::always_inline]] inline bool stmt_has_tokens(const Assembler& assembler) {
  if (assembler.statement_view != nullptr)
    return assembler.statement_view != assembler.statement_view_end ||
           (assembler.statement_parts != nullptr && stmt_view_next_part(assembler));
  return !assembler.statement_tokens.empty();
}
// The token `ahead` places after the next one (0: the next) without taking it, or
// nullptr past the end of the statement.
[[gnu::always_inline]] inline const Token* stmt_peek(const Assembler& assembler, std::size_t ahead = 0) {
  if (assembler.statement_view != nullptr) {
    const auto left = static_cast<std::size_t>(assembler.statement_view_end - assembler.statement_view);
    if (ahead < left) [[likely]] return &assembler.statement_view[ahead].token;
    return assembler.statement_parts == nullptr ? nullptr : stmt_peek_next_part(assembler, ahead);
  }
  const auto& tokens = assembler.statement_tokens;
  if (ahead >= tokens.size()) return nullptr;
  return &tokens[tokens.size() - 1 - ahead];
}
// The last token of the statement, or nullptr when none is left.
const Token* stmt_peek_last(const Assembler& assembler);
// Puts a taken token back in front of the statement, with its line entry when given
// (take it from stmt_peek_entry before taking the token).
void stmt_put_back(Assembler& assembler, Token token, std::optional<LexToken> entry = std::nullopt);
// What putting the next token back after taking it needs, noted before the take: the line
// entry goes with the token and, when the entries are untouched in between, comes back from
// its spent slot instead of from a copy.
struct TakeMark {
  bool has_entry = false;
  std::size_t entries_after = 0;  // the number of line entries right after the take
  std::uint64_t entry_pushes = 0;
  const LexToken* view_at = nullptr;  // the entry of the token, for a statement read in place
};
TakeMark stmt_mark_next(const Assembler& assembler);
// stmt_put_back for a token taken after `mark` was noted, with its line entry.
void stmt_put_back_marked(Assembler& assembler, Token token, const TakeMark& mark);
// Puts the token noted by `mark` back without a copy when it was the last one taken from a
// statement read in place; false (and nothing done) otherwise.
bool stmt_undo_take(Assembler& assembler, const TakeMark& mark);
// Whether the next token equals `token` (kind and payload); false at the end.
bool stmt_peek_token_is(const Assembler& assembler, const Token& token);
// Takes the next token; "unexpected end of line" at the current position when none is left.
Result<Token, AsmDiagnostic> stmt_next_token(Assembler& assembler);
// Takes the next token without a copy; nullptr (and nothing reported) when none is left.
// The token stays valid until something is put back or the statement ends.
const Token* stmt_take(Assembler& assembler);
// Takes the next token when it equals `token`; otherwise "syntax error" and nothing is taken.
Result<void, AsmDiagnostic> stmt_expect_token(Assembler& assembler, const Token& token);
// Takes the next token when it is a comma.
bool stmt_accept_comma(Assembler& assembler);
// A count that grows by one with every token taken (and falls with every one put back).
inline std::int64_t stmt_taken_count(const Assembler& assembler) { return assembler.statement_taken; }
// An identifier's text, or a word-like token's spelling as written; nothing is taken
// when neither applies.
std::optional<std::string> stmt_next_name_or_text(Assembler& assembler);
// The line entry of the next token, when the statement came with entries.
const LexToken* stmt_peek_entry(const Assembler& assembler);
// Warns "extra characters at end of line: `{}`" about leftover tokens and drops them.
void stmt_reject_trailing_tokens(Assembler& assembler);
void stmt_discard_rest(Assembler& assembler);

// Reports a warning at the current position while the pass number is below 2.
void asm_warn(Assembler& assembler, AsmError error, std::optional<std::string> help);
inline void asm_warn_plain(Assembler& assembler, AsmError error) { asm_warn(assembler, std::move(error), {}); }

std::string error_kind_to_string(const AsmError& error);
// "the !vesk block at {file}:{line}".
std::string vesk_block_location(const Assembler& assembler);
// True for init_reg, init_mem, assert_reg, assert_mem, assert_cycles, init_cycle_limit,
// assert_checksum and `!vesk`.
bool is_test_step_directive(const Token* first);

// "{module path}.{name}" inside a MODULE or LIBRARY scope, else the name.
std::string module_qualify_name(const SessionState& session, std::string_view name);
std::string name_list_last_or_none(const std::vector<std::string>& names);
void set_label_scope(SessionState& session, std::string name);
// Records the -M limit (when not 0) and derives the memory model's limits again.
void ctx_set_max_code_size(Assembler& assembler, std::uint64_t size);

}  // namespace morvane
