#include "assembler/statement_cursor.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "context/device.hpp"
#include "lex/token_reader.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

bool ends_line(const LexToken& entry) { return entry.token.is(TokenKind::Eol) || entry.token.is(TokenKind::Eof); }

bool in_view(const Assembler& assembler) { return assembler.statement_view != nullptr; }

std::size_t view_left(const Assembler& assembler) {
  return static_cast<std::size_t>(assembler.statement_view_end - assembler.statement_view);
}

// Pushes entries in source order onto the statement's stacks, last first, in place: the
// elements of earlier statements are assigned to, so their buffers are kept from statement to
// statement.
void push_entries(Assembler& assembler, const LexToken* first, const LexToken* last) {
  SessionState& s = assembler.ctx.session;
  while (last != first) {
    --last;
    if (ends_line(*last)) continue;
    s.line_tokens.push_back(*last);
    assembler.statement_tokens.push_back(last->token);
  }
}

// Fills the statement's stacks from entries in source order: `first` to `last`, then `rest`.
void fill_stacks(Assembler& assembler, const LexToken* first, const LexToken* last,
                 std::span<const LexToken> rest = {}) {
  assembler.ctx.session.line_tokens.clear();
  assembler.statement_tokens.clear();
  push_entries(assembler, rest.data(), rest.data() + rest.size());
  push_entries(assembler, first, last);
}

// The entries of a view: up to the line's end.
const LexToken* view_end_of(std::span<const LexToken> entries) {
  const LexToken* first = entries.data();
  const LexToken* last = first + entries.size();
  while (last != first && ends_line(last[-1])) --last;
  return last;
}

}  // namespace

// Out of line: the lines read in place fall back to it only when they hold an EOL entry.
[[gnu::noinline]] void stmt_begin(Assembler& assembler, std::span<const LexToken> entries) {
  assembler.statement_view = nullptr;
  assembler.statement_parts = nullptr;
  assembler.statement_taken = 0;
  fill_stacks(assembler, entries.data(), entries.data() + entries.size());
}

// A line ends with its EOL entry; only a line with one before its last token is copied.
void stmt_begin_view(Assembler& assembler, std::span<const LexToken> entries) {
  const LexToken* first = entries.data();
  const LexToken* last = first + entries.size();
  while (last != first && ends_line(last[-1])) --last;
  if (std::any_of(first, last, ends_line)) {
    stmt_begin(assembler, entries);
    return;
  }
  assembler.ctx.session.line_tokens.clear();
  assembler.statement_tokens.clear();
  assembler.statement_view = first;
  assembler.statement_view_end = last;
  assembler.statement_parts = nullptr;
  assembler.statement_taken = 0;
}

void stmt_continue_in_parts(Assembler& assembler, std::span<const LexToken> entries, TokenReader& reader) {
  if (in_view(assembler)) {
    assembler.statement_parts = &reader;
    return;
  }
  // Copied onto the stacks: the rest of the line goes there too.
  std::vector<LexToken> line(entries.begin(), entries.end());
  const std::span<const LexToken> rest = reader.rest_of_line();
  line.insert(line.end(), rest.begin(), rest.end());
  stmt_begin(assembler, line);
}

bool stmt_view_next_part(const Assembler& assembler) {
  while (assembler.statement_view == assembler.statement_view_end && assembler.statement_parts != nullptr) {
    TokenReader& reader = *assembler.statement_parts;
    const std::span<const LexToken> part = reader.next_part();
    if (!reader.line_has_more()) assembler.statement_parts = nullptr;
    assembler.statement_view = part.data();
    assembler.statement_view_end = view_end_of(part);
  }
  return assembler.statement_view != assembler.statement_view_end;
}

const Token* stmt_peek_next_part(const Assembler& assembler, std::size_t ahead) {
  if (assembler.statement_view == assembler.statement_view_end) stmt_view_next_part(assembler);
  const auto left = view_left(assembler);
  if (ahead < left) return &assembler.statement_view[ahead].token;
  if (assembler.statement_parts == nullptr) return nullptr;
  // Further than the part reaches: the rest of the line goes onto the stacks. The part in
  // view stays where it is, so that tokens taken from it stay valid.
  auto& a = const_cast<Assembler&>(assembler);
  stmt_materialize(a);
  return stmt_peek(a, ahead);
}

void stmt_materialize(Assembler& assembler) {
  if (!in_view(assembler)) return;
  const LexToken* first = assembler.statement_view;
  assembler.statement_view = nullptr;
  std::span<const LexToken> rest;
  if (assembler.statement_parts != nullptr) {
    rest = assembler.statement_parts->rest_of_line();
    rest = std::span<const LexToken>(rest.data(), view_end_of(rest));
    assembler.statement_parts = nullptr;
  }
  fill_stacks(assembler, first, assembler.statement_view_end, rest);
}

void stmt_begin_tokens(Assembler& assembler, std::span<const Token> tokens) {
  assembler.statement_view = nullptr;
  assembler.statement_parts = nullptr;
  assembler.statement_taken = 0;
  assembler.statement_tokens.assign(tokens.rbegin(), tokens.rend());
  assembler.ctx.session.line_tokens.clear();
}

const Token* stmt_peek_last(const Assembler& assembler) {
  if (in_view(assembler) && assembler.statement_parts != nullptr) stmt_materialize(const_cast<Assembler&>(assembler));
  if (in_view(assembler))
    return view_left(assembler) == 0 ? nullptr : &assembler.statement_view_end[-1].token;
  return assembler.statement_tokens.empty() ? nullptr : &assembler.statement_tokens.front();
}

void stmt_put_back(Assembler& assembler, Token token, std::optional<LexToken> entry) {
  stmt_materialize(assembler);
  --assembler.statement_taken;
  auto& entries = assembler.ctx.session.line_tokens;
  // Entries stay parallel to the tokens only while both lists have the same length.
  const bool parallel = entries.size() == assembler.statement_tokens.size();
  assembler.statement_tokens.push_back(std::move(token));
  if (entry && parallel) entries.push_back(std::move(*entry));
}

TakeMark stmt_mark_next(const Assembler& assembler) {
  const auto& entries = assembler.ctx.session.line_tokens;
  TakeMark mark;
  mark.has_entry = stmt_peek_entry(assembler) != nullptr;
  if (in_view(assembler)) {
    if (mark.has_entry) {
      mark.entries_after = view_left(assembler) - 1;
      mark.view_at = assembler.statement_view;
    }
    return mark;
  }
  if (mark.has_entry) mark.entries_after = entries.size() - 1;
  mark.entry_pushes = entries.pushes();
  return mark;
}

namespace {
// Whether the token noted by `mark` is the one taken last from a statement read in place.
bool taken_last_in_view(const Assembler& assembler, const TakeMark& mark) {
  return in_view(assembler) && mark.view_at != nullptr && assembler.statement_view == mark.view_at + 1;
}
}  // namespace

bool stmt_undo_take(Assembler& assembler, const TakeMark& mark) {
  if (!taken_last_in_view(assembler, mark)) return false;
  assembler.statement_view = mark.view_at;
  --assembler.statement_taken;
  return true;
}

void stmt_put_back_marked(Assembler& assembler, Token token, const TakeMark& mark) {
  --assembler.statement_taken;
  if (taken_last_in_view(assembler, mark)) {
    // The token taken last comes back: unchanged, the view steps back over it; otherwise it
    // goes back over its own line entry, as on the stacks.
    assembler.statement_view = mark.view_at;
    if (token_eq(token, mark.view_at->token)) return;
    stmt_materialize(assembler);
    assembler.statement_tokens.back() = std::move(token);
    return;
  }
  stmt_materialize(assembler);
  auto& entries = assembler.ctx.session.line_tokens;
  const bool parallel = entries.size() == assembler.statement_tokens.size();
  assembler.statement_tokens.push_back(std::move(token));
  if (!mark.has_entry || !parallel || mark.view_at != nullptr) return;
  // Taking the token popped its entry; unless an entry was pushed since, the entry is still
  // in its spent slot.
  if (entries.size() == mark.entries_after && entries.pushes() == mark.entry_pushes)
    entries.restore_popped();
}

namespace {
// The parts of stmt_peek_entry and stmt_take that move on to the next part of a line, out of
// line: they run once in thousands of tokens.
[[gnu::noinline]] const LexToken* peek_entry_in_next_part(const Assembler& assembler) {
  return assembler.statement_parts != nullptr && stmt_view_next_part(assembler) ? assembler.statement_view : nullptr;
}
[[gnu::noinline]] const Token* take_from_next_part(Assembler& assembler) {
  return assembler.statement_parts != nullptr && stmt_view_next_part(assembler) ? stmt_take(assembler) : nullptr;
}
}  // namespace

const LexToken* stmt_peek_entry(const Assembler& assembler) {
  if (in_view(assembler)) {
    if (view_left(assembler) == 0) [[unlikely]]
      return peek_entry_in_next_part(assembler);
    return assembler.statement_view;
  }
  const auto& entries = assembler.ctx.session.line_tokens;
  if (entries.empty() || assembler.statement_tokens.empty()) return nullptr;
  return &entries.back();
}

bool stmt_peek_token_is(const Assembler& assembler, const Token& token) {
  const Token* next = stmt_peek(assembler);
  return next != nullptr && token_eq(*next, token);
}

namespace {
// Pops the next token of the stacks with its line entry and makes the entry's column current.
// The token stays in its spent slot until the next push.
Token* pop_token(Assembler& assembler) {
  SessionState& s = assembler.ctx.session;
  if (assembler.statement_tokens.empty()) return nullptr;
  Token* token = &assembler.statement_tokens.back();
  assembler.statement_tokens.pop_back();
  auto& entries = s.line_tokens;
  if (!entries.empty()) {
    s.column = static_cast<std::int64_t>(entries.back().column);
    entries.pop_back();
  }
  ++assembler.statement_taken;
  return token;
}
}  // namespace

const Token* stmt_take(Assembler& assembler) {
  if (!in_view(assembler)) return pop_token(assembler);
  if (assembler.statement_view == assembler.statement_view_end) [[unlikely]]
    return take_from_next_part(assembler);
  ++assembler.statement_taken;
  const LexToken& entry = *assembler.statement_view++;
  assembler.ctx.session.column = static_cast<std::int64_t>(entry.column);
  return &entry.token;
}

Result<Token, AsmDiagnostic> stmt_next_token(Assembler& assembler) {
  if (in_view(assembler)) {
    if (const Token* token = stmt_take(assembler)) return *token;
  } else if (Token* token = pop_token(assembler)) {
    return std::move(*token);
  }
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
  assembler.statement_view = nullptr;
  assembler.statement_parts = nullptr;
  assembler.statement_tokens.clear();
  assembler.ctx.session.line_tokens.clear();
}

void stmt_reject_trailing_tokens(Assembler& assembler) {
  stmt_materialize(assembler);
  if (assembler.statement_tokens.empty()) return;
  std::string joined;
  const auto& entries = assembler.ctx.session.line_tokens;
  const bool has_entries = entries.size() == assembler.statement_tokens.size();
  for (std::size_t i = assembler.statement_tokens.size(); i-- > 0;) {
    if (!joined.empty()) joined += ' ';
    if (has_entries && !entries[i].text.empty())
      joined += entries[i].text;
    else
      joined += token_display(assembler.statement_tokens[i]);
  }
  // Point the warning at the first leftover token.
  if (has_entries && !entries.empty())
    assembler.ctx.session.column = static_cast<std::int64_t>(entries.back().column);
  asm_warn_plain(assembler, AsmError::make(AsmErrorKind::ExtraCharacters, joined));
  stmt_discard_rest(assembler);
}

void asm_warn(Assembler& assembler, AsmError error, std::optional<std::string> help) {
  if (assembler.ctx.session.pass >= 2) return;
  AsmDiagnostic diag = ctx_warn_at_current(assembler.ctx, std::move(error));
  if (assembler.ctx.session.pass < 1) {
    diag.line = -1;
    diag.source_line.clear();
  }
  if (help) diag.help = std::move(help);
  assembler.warnings.push_back(std::move(diag));
}

std::string error_kind_to_string(const AsmError& error) { return asm_error_message(error); }

std::string vesk_block_location(const Assembler& assembler) {
  return fmt::format("the !vesk block at {}:{}", ctx_current_file_name(assembler.ctx.session),
                     ctx_current_line(assembler.ctx.session));
}

bool is_test_step_directive(const Token* first) {
  if (first == nullptr || !first->is(TokenKind::Directive)) return false;
  const auto code = static_cast<unsigned>(first->directive_kind());
  return code >= static_cast<unsigned>(DirectiveKind::InitReg) && code <= static_cast<unsigned>(DirectiveKind::Vesk);
}

std::string module_qualify_name(const SessionState& session, std::string_view name) {
  if (session.scope.module_path.empty()) return std::string(name);
  return fmt::format("{}.{}", session.scope.module_path, name);
}

std::string name_list_last_or_none(const std::vector<std::string>& names) {
  return names.empty() ? std::string("<none>") : names.back();
}

void set_label_scope(SessionState& session, std::string name) { session.scope.current_label = std::move(name); }

void ctx_set_max_code_size(Assembler& assembler, std::uint64_t size) {
  if (size != 0) assembler.settings.max_code_size = size;
  apply_device_defaults(asm_device_target(assembler));
}

}  // namespace morvane
