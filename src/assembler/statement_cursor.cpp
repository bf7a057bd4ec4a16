#include "assembler/statement_cursor.hpp"

#include <algorithm>

#include "lex/token_reader.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

bool ends_line(const LexToken& entry) { return entry.token.is(TokenKind::Eol) || entry.token.is(TokenKind::Eof); }

// The entries of a line or part up to its end.
const LexToken* end_of_line(std::span<const LexToken> entries) {
  const LexToken* first = entries.data();
  const LexToken* last = first + entries.size();
  while (last != first && ends_line(last[-1])) --last;
  return last;
}

// Appends entries to the statement's own, without the EOL and EOF ones. The elements of earlier
// statements are assigned to, so their buffers are kept from statement to statement.
void append_entries(StatementCursor& c, std::span<const LexToken> entries) {
  for (const LexToken& entry : entries)
    if (!ends_line(entry)) c.owned.push_back(entry);
}

// A new statement, empty, read from its own entries.
void restart(Assembler& assembler, bool with_entries) {
  StatementCursor& c = assembler.statement;
  c.in_place = false;
  c.line = nullptr;
  c.owned.clear();
  c.next = 0;
  c.end = 0;
  c.parts = nullptr;
  c.with_entries = with_entries;
  ++c.generation;
  c.taken = 0;
}

// Brings all the rest of a statement read in parts into reach: the part in reach (from its
// start, so that marks keep their places) and the rest of the line become the statement's own
// entries. The part in reach stays where it is, so that tokens taken from it stay valid.
void reach_line_end(Assembler& assembler) {
  StatementCursor& c = assembler.statement;
  if (c.parts == nullptr) return;
  const std::span<const LexToken> rest = c.parts->rest_of_line();
  c.owned.assign(c.line, c.line + c.end);
  append_entries(c, std::span<const LexToken>(rest.data(), end_of_line(rest)));
  c.in_place = false;
  c.line = nullptr;
  c.end = c.owned.size();
  c.parts = nullptr;
}

// Makes the statement's entries its own, so that they can change; the positions stay.
void own_entries(Assembler& assembler) {
  StatementCursor& c = assembler.statement;
  reach_line_end(assembler);
  if (!c.in_place) return;
  c.owned.assign(c.line, c.line + c.end);
  c.in_place = false;
  c.line = nullptr;
}

}  // namespace

void stmt_begin(Assembler& assembler, std::span<const LexToken> entries) {
  restart(assembler, true);
  StatementCursor& c = assembler.statement;
  append_entries(c, entries);
  c.end = c.owned.size();
}

// A line ends with its EOL entry; only a line with one before its last token is copied.
void stmt_begin_view(Assembler& assembler, std::span<const LexToken> entries) {
  const LexToken* first = entries.data();
  const LexToken* last = end_of_line(entries);
  if (std::any_of(first, last, ends_line)) [[unlikely]] {
    stmt_begin(assembler, entries);
    return;
  }
  StatementCursor& c = assembler.statement;
  c.in_place = true;
  c.line = first;
  c.next = 0;
  c.end = static_cast<std::size_t>(last - first);
  c.parts = nullptr;
  c.with_entries = true;
  ++c.generation;
  c.taken = 0;
}

void stmt_continue_in_parts(Assembler& assembler, std::span<const LexToken> entries, TokenReader& reader) {
  StatementCursor& c = assembler.statement;
  if (c.in_place) {
    c.parts = &reader;
    return;
  }
  // A line copied by stmt_begin: the rest of it is copied too.
  restart(assembler, true);
  append_entries(c, entries);
  append_entries(c, reader.rest_of_line());
  c.end = c.owned.size();
}

void stmt_begin_tokens(Assembler& assembler, std::span<const Token> tokens) {
  restart(assembler, false);
  StatementCursor& c = assembler.statement;
  for (const Token& token : tokens) {
    LexToken& slot = c.owned.push_slot();
    slot.text.clear();
    slot.token = token;
    slot.column = 0;
  }
  c.end = c.owned.size();
}

StatementCursor stmt_set_aside(Assembler& assembler) {
  StatementCursor aside = std::move(assembler.statement);
  assembler.statement = StatementCursor{};
  // Marks of the statement set aside and of those processed meanwhile never pass for one another.
  assembler.statement.generation = aside.generation + 1;
  return aside;
}

void stmt_resume(Assembler& assembler, StatementCursor statement) {
  assembler.statement = std::move(statement);
}

bool stmt_next_part(Assembler& assembler) {
  StatementCursor& c = assembler.statement;
  while (c.next == c.end && c.parts != nullptr) {
    TokenReader& reader = *c.parts;
    const std::span<const LexToken> part = reader.next_part();
    if (!reader.line_has_more()) c.parts = nullptr;
    c.line = part.data();
    c.next = 0;
    c.end = static_cast<std::size_t>(end_of_line(part) - part.data());
    ++c.generation;
  }
  return c.next != c.end;
}

const Token* stmt_peek_next_part(Assembler& assembler, std::size_t ahead) {
  const StatementCursor& c = assembler.statement;
  if (c.next == c.end) stmt_next_part(assembler);
  if (ahead < c.end - c.next) return &stmt_entries(c)[c.next + ahead].token;
  if (c.parts == nullptr) return nullptr;
  // Further than the part reaches: all the rest of the line comes into reach.
  reach_line_end(assembler);
  return stmt_peek(assembler, ahead);
}

const Token* stmt_take_next_part(Assembler& assembler) {
  return assembler.statement.parts != nullptr && stmt_next_part(assembler) ? stmt_take(assembler) : nullptr;
}

const Token* stmt_peek_last(Assembler& assembler) {
  reach_line_end(assembler);
  const StatementCursor& c = assembler.statement;
  return c.next == c.end ? nullptr : &stmt_entries(c)[c.end - 1].token;
}

bool stmt_drop_last_if(Assembler& assembler, const Token& token) {
  const Token* last = stmt_peek_last(assembler);
  if (last == nullptr || !token_eq(*last, token)) return false;
  --assembler.statement.end;
  return true;
}

std::size_t stmt_tokens_left(Assembler& assembler) { return stmt_rest_entries(assembler).size(); }

std::span<const LexToken> stmt_rest_entries(Assembler& assembler) {
  reach_line_end(assembler);
  const StatementCursor& c = assembler.statement;
  return std::span<const LexToken>(stmt_entries(c) + c.next, c.end - c.next);
}

std::vector<Token> stmt_rest_tokens(Assembler& assembler) {
  const std::span<const LexToken> rest = stmt_rest_entries(assembler);
  std::vector<Token> tokens;
  tokens.reserve(rest.size());
  for (const LexToken& entry : rest) tokens.push_back(entry.token);
  return tokens;
}

namespace {

// Whether the entry before the next one holds `token`, with `entry`'s spelling and column when
// given: putting the token back is then a step back.
bool taken_last(const StatementCursor& c, const Token& token, const LexToken* entry) {
  if (c.next == 0) return false;
  const LexToken& before = stmt_entries(c)[c.next - 1];
  if (!token_eq(before.token, token)) return false;
  return entry == nullptr || (entry->column == before.column && entry->text == before.text);
}

// Puts `token` in front of the statement with the spelling and column given (none: no spelling,
// the current column), over the entry taken last or in a new first one.
void put_in_front(Assembler& assembler, Token token, const LexToken* entry) {
  std::string text = entry != nullptr ? entry->text : std::string();
  const std::uint64_t column =
      entry != nullptr ? entry->column
                       : static_cast<std::uint64_t>(std::max<std::int64_t>(0, assembler.ctx.session.column));
  own_entries(assembler);
  StatementCursor& c = assembler.statement;
  if (c.next == 0) {
    c.owned.push_front_slot();
    ++c.end;
  } else {
    --c.next;
  }
  LexToken& slot = c.owned[c.next];
  slot.text = std::move(text);
  slot.token = std::move(token);
  slot.column = column;
  ++c.generation;
}

// Whether `mark` notes the token taken last, its entry unchanged since.
bool marks_taken_last(const StatementCursor& c, const TakeMark& mark) {
  return mark.generation == c.generation && c.next == mark.at + 1;
}

}  // namespace

void stmt_put_back(Assembler& assembler, Token token, std::optional<LexToken> entry) {
  StatementCursor& c = assembler.statement;
  --c.taken;
  const LexToken* given = entry ? &*entry : nullptr;
  if (taken_last(c, token, given)) {
    --c.next;
    return;
  }
  put_in_front(assembler, std::move(token), given);
}

TakeMark stmt_mark_next(Assembler& assembler) {
  const StatementCursor& c = assembler.statement;
  if (c.next == c.end && c.parts != nullptr) stmt_next_part(assembler);
  return TakeMark{c.generation, c.next};
}

bool stmt_undo_take(Assembler& assembler, const TakeMark& mark) {
  StatementCursor& c = assembler.statement;
  if (!marks_taken_last(c, mark)) return false;
  --c.next;
  --c.taken;
  return true;
}

void stmt_put_back_marked(Assembler& assembler, Token token, const TakeMark& mark) {
  StatementCursor& c = assembler.statement;
  if (marks_taken_last(c, mark)) {
    // The token taken last comes back over its own entry: unchanged, a step back.
    --c.next;
    --c.taken;
    if (token_eq(token, stmt_entries(c)[c.next].token)) return;
    own_entries(assembler);
    c.owned[c.next].token = std::move(token);
    ++c.generation;
    return;
  }
  // Taken before others: the token goes back with the entry it was taken from, when that is
  // still in reach unchanged.
  const bool entry_known = mark.generation == c.generation && mark.at < c.next && c.with_entries;
  std::optional<LexToken> entry;
  if (entry_known) entry = stmt_entries(c)[mark.at];
  stmt_put_back(assembler, std::move(token), std::move(entry));
}

const LexToken* stmt_peek_entry(Assembler& assembler) {
  const StatementCursor& c = assembler.statement;
  if (c.next == c.end) [[unlikely]] {
    if (c.parts == nullptr || !stmt_next_part(assembler)) return nullptr;
  }
  return c.with_entries ? &stmt_entries(c)[c.next] : nullptr;
}

bool stmt_peek_token_is(Assembler& assembler, const Token& token) {
  const Token* next = stmt_peek(assembler);
  return next != nullptr && token_eq(*next, token);
}

Result<Token, AsmDiagnostic> stmt_next_token(Assembler& assembler) {
  if (const Token* token = stmt_take(assembler)) return *token;
  return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnexpectedEndOfLine))};
}

Result<void, AsmDiagnostic> stmt_expect_token(Assembler& assembler, const Token& token) {
  if (!stmt_peek_token_is(assembler, token))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  (void)stmt_take(assembler);
  return {};
}

bool stmt_accept_comma(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr || !next->is_punct(Punct::Comma)) return false;
  (void)stmt_take(assembler);
  return true;
}

std::optional<std::string> stmt_next_name_or_text(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr) return std::nullopt;
  switch (next->kind) {
    case TokenKind::Identifier: {
      std::string text = next->text;
      (void)stmt_take(assembler);
      return text;
    }
    case TokenKind::Directive:
    case TokenKind::Mnemonic:
    case TokenKind::RegPair:
    case TokenKind::SpecialReg:
    case TokenKind::Reg8:
    case TokenKind::IxHalf:
    case TokenKind::IyHalf:
    case TokenKind::IndirectReg:
    case TokenKind::Condition:
    case TokenKind::OptionName:
    case TokenKind::Bool: {
      const LexToken* entry = stmt_peek_entry(assembler);
      if (entry == nullptr) return std::nullopt;
      const std::string& line = assembler.ctx.session.line_text;
      const std::size_t start = utf8_byte_offset(line, entry->column);
      if (start >= line.size()) return std::nullopt;
      const std::size_t length = utf8_byte_offset(std::string_view(line).substr(start), utf8_length(entry->text));
      std::string cut = line.substr(start, length);
      if (cut.empty()) return std::nullopt;
      (void)stmt_take(assembler);
      return cut;
    }
    default:
      return std::nullopt;
  }
}

void stmt_discard_rest(Assembler& assembler) {
  // The count of tokens taken goes on: it is only ever compared with itself.
  const std::int64_t taken = assembler.statement.taken;
  restart(assembler, assembler.statement.with_entries);
  assembler.statement.taken = taken;
}

void stmt_reject_trailing_tokens(Assembler& assembler) {
  const std::span<const LexToken> rest = stmt_rest_entries(assembler);
  if (rest.empty()) return;
  std::string joined;
  for (const LexToken& entry : rest) {
    if (!joined.empty()) joined += ' ';
    if (!entry.text.empty())
      joined += entry.text;
    else
      joined += token_display(entry.token);
  }
  // Point the warning at the first leftover token.
  if (assembler.statement.with_entries)
    assembler.ctx.session.column = static_cast<std::int64_t>(rest.front().column);
  asm_warn_plain(assembler, AsmError::make(AsmErrorKind::ExtraCharacters, joined));
  stmt_discard_rest(assembler);
}

}  // namespace morvane
