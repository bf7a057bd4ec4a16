// The cursor over the statement being processed (its entries in source order, read in place
// from the reader's line or from a list of the statement's own) and the leftover-token warning
// of statements. Operates on one Assembler on its own thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.hpp"

namespace morvane {

// Installs a statement: a copy of the line entries in source order (EOL and EOF entries are
// dropped).
void stmt_begin(Assembler& assembler, std::span<const LexToken> entries);
// The same without a copy: the statement is read in place from `entries`, which must stay
// unchanged until the statement ends (stmt_discard_rest or the next statement). Lines with
// an EOL or EOF entry before their last token are copied as stmt_begin does.
void stmt_begin_view(Assembler& assembler, std::span<const LexToken> entries);
// After stmt_begin_view of the first part of a line that `reader` hands out in parts: the
// statement goes on into the reader's further parts as it is read.
void stmt_continue_in_parts(Assembler& assembler, std::span<const LexToken> entries, TokenReader& reader);
// The same from plain tokens (no spellings, no columns), for replayed or generated statements.
void stmt_begin_tokens(Assembler& assembler, std::span<const Token> tokens);
// Whether the statement is read in place from the reader's line: a token taken from it then
// stays valid while tokens are put back or other statements are replayed in its place, until
// the reader moves on (to a further part of the line, or to the next line).
inline bool stmt_in_place(const Assembler& assembler) { return assembler.statement.in_place; }

// The statement set aside while another one is processed in its place (the statements of an
// included file, a field read as an operand of its own); the assembler is left with an empty
// statement. stmt_resume brings the statement back as it was.
StatementCursor stmt_set_aside(Assembler& assembler);
void stmt_resume(Assembler& assembler, StatementCursor statement);

// Looking ahead in a statement read in parts may bring more of its line into reach: the next
// part once the part in reach is used up, or all the rest of the line. That changes what the
// cursor holds (never which token is next), so every function that looks ahead takes the
// Assembler as changeable; only stmt_in_place, stmt_entries and stmt_taken_count read it as is.

// Moves a used-up statement read in parts on to the line's next part that holds a token;
// false when none is left. A token taken from the part before stays valid until the next move.
[[gnu::cold]] bool stmt_next_part(Assembler& assembler);
// stmt_peek and stmt_take past the entries in reach of a statement read in parts.
[[gnu::cold]] const Token* stmt_peek_next_part(Assembler& assembler, std::size_t ahead);
[[gnu::cold]] const Token* stmt_take_next_part(Assembler& assembler);

// The statement's entries, from the first one in reach.
inline const LexToken* stmt_entries(const StatementCursor& statement) {
  return statement.in_place ? statement.line : statement.owned.data();
}

// Inline: the encoders look ahead several times for every instruction.
[[gnu::always_inline]] inline bool stmt_has_tokens(Assembler& assembler) {
  const StatementCursor& c = assembler.statement;
  return c.next != c.end || (c.parts != nullptr && stmt_next_part(assembler));
}
// The token `ahead` places after the next one (0: the next) without taking it, or
// nullptr past the end of the statement.
[[gnu::always_inline]] inline const Token* stmt_peek(Assembler& assembler, std::size_t ahead = 0) {
  const StatementCursor& c = assembler.statement;
  if (ahead < c.end - c.next) [[likely]]
    return &stmt_entries(c)[c.next + ahead].token;
  return c.parts == nullptr ? nullptr : stmt_peek_next_part(assembler, ahead);
}
// Takes the next token without a copy and makes its column current; nullptr (and nothing
// reported) when none is left. The token stays valid until something is put back or the
// statement ends.
[[gnu::always_inline]] inline const Token* stmt_take(Assembler& assembler) {
  StatementCursor& c = assembler.statement;
  if (c.next == c.end) [[unlikely]]
    return stmt_take_next_part(assembler);
  const LexToken& entry = stmt_entries(c)[c.next++];
  ++c.taken;
  if (c.with_entries) assembler.ctx.session.column = static_cast<std::int64_t>(entry.column);
  return &entry.token;
}
// The last token of the statement, or nullptr when none is left.
const Token* stmt_peek_last(Assembler& assembler);
// Drops the statement's last token when it equals `token`; false (and nothing done) otherwise.
bool stmt_drop_last_if(Assembler& assembler, const Token& token);
// The tokens not taken yet.
std::size_t stmt_tokens_left(Assembler& assembler);
// The entries not taken yet, in source order; valid until the statement changes. A statement
// of plain tokens gives entries without spellings (empty texts, column 0).
std::span<const LexToken> stmt_rest_entries(Assembler& assembler);
// A copy of the tokens not taken yet, in source order.
std::vector<Token> stmt_rest_tokens(Assembler& assembler);

// Puts a taken token back in front of the statement, with its line entry when given
// (take it from stmt_peek_entry before taking the token). Without one, the token keeps the
// current column and has no spelling of its own.
void stmt_put_back(Assembler& assembler, Token token, std::optional<LexToken> entry = std::nullopt);
// The position of the next token, noted before taking it so that it can be put back with its
// line entry. Out of date once the statement's entries change (a changed token put back, a
// move to a further part of the line).
struct TakeMark {
  std::uint64_t generation = 0;
  std::size_t at = 0;  // the entry of the token
};
TakeMark stmt_mark_next(Assembler& assembler);
// stmt_put_back for a token taken after `mark` was noted, with its line entry.
void stmt_put_back_marked(Assembler& assembler, Token token, const TakeMark& mark);
// Puts the token noted by `mark` back without a copy when it was the last one taken; false
// (and nothing done) otherwise.
bool stmt_undo_take(Assembler& assembler, const TakeMark& mark);
// Whether the next token equals `token` (kind and payload); false at the end.
bool stmt_peek_token_is(Assembler& assembler, const Token& token);
// Takes the next token; "unexpected end of line" at the current position when none is left.
Result<Token, AsmDiagnostic> stmt_next_token(Assembler& assembler);
// Takes the next token when it equals `token`; otherwise "syntax error" and nothing is taken.
Result<void, AsmDiagnostic> stmt_expect_token(Assembler& assembler, const Token& token);
// Takes the next token when it is a comma.
bool stmt_accept_comma(Assembler& assembler);
// A count that grows by one with every token taken (and falls with every one put back).
inline std::int64_t stmt_taken_count(const Assembler& assembler) { return assembler.statement.taken; }
// An identifier's text, or a word-like token's spelling as written; nothing is taken
// when neither applies.
std::optional<std::string> stmt_next_name_or_text(Assembler& assembler);
// The line entry of the next token, when the statement came with entries.
const LexToken* stmt_peek_entry(Assembler& assembler);
// Warns "extra characters at end of line: `{}`" about leftover tokens and drops them.
void stmt_reject_trailing_tokens(Assembler& assembler);
void stmt_discard_rest(Assembler& assembler);

}  // namespace morvane
