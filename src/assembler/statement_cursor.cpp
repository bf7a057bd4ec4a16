#include "assembler/statement_cursor.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "context/device.hpp"
#include "support/utf8.hpp"

namespace morvane {

// Fills the statement's stacks in place: the elements of earlier statements are assigned to,
// so their buffers are kept from statement to statement.
void stmt_begin(Assembler& assembler, std::span<const LexToken> entries) {
  SessionState& s = assembler.ctx.session;
  s.line_tokens.clear();
  assembler.statement_tokens.clear();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->token.is(TokenKind::Eol) || it->token.is(TokenKind::Eof)) continue;
    s.line_tokens.push_back(*it);
    assembler.statement_tokens.push_back(it->token);
  }
}

void stmt_begin_tokens(Assembler& assembler, std::span<const Token> tokens) {
  assembler.statement_tokens.assign(tokens.rbegin(), tokens.rend());
  assembler.ctx.session.line_tokens.clear();
}

bool stmt_has_tokens(const Assembler& assembler) { return !assembler.statement_tokens.empty(); }

const Token* stmt_peek(const Assembler& assembler, std::size_t ahead) {
  const auto& tokens = assembler.statement_tokens;
  if (ahead >= tokens.size()) return nullptr;
  return &tokens[tokens.size() - 1 - ahead];
}

void stmt_put_back(Assembler& assembler, Token token, std::optional<LexToken> entry) {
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
  if (mark.has_entry) mark.entries_after = entries.size() - 1;
  mark.entry_pushes = entries.pushes();
  return mark;
}

void stmt_put_back_marked(Assembler& assembler, Token token, const TakeMark& mark) {
  auto& entries = assembler.ctx.session.line_tokens;
  const bool parallel = entries.size() == assembler.statement_tokens.size();
  assembler.statement_tokens.push_back(std::move(token));
  if (!mark.has_entry || !parallel) return;
  // Taking the token popped its entry; unless an entry was pushed since, the entry is still
  // in its spent slot.
  if (entries.size() == mark.entries_after && entries.pushes() == mark.entry_pushes)
    entries.restore_popped();
}

const LexToken* stmt_peek_entry(const Assembler& assembler) {
  const auto& entries = assembler.ctx.session.line_tokens;
  if (entries.empty() || assembler.statement_tokens.empty()) return nullptr;
  return &entries.back();
}

bool stmt_peek_token_is(const Assembler& assembler, const Token& token) {
  const Token* next = stmt_peek(assembler);
  return next != nullptr && token_eq(*next, token);
}

namespace {
// Pops the next token with its line entry and makes the entry's column current.
Token pop_token(Assembler& assembler) {
  Token token = std::move(assembler.statement_tokens.back());
  assembler.statement_tokens.pop_back();
  auto& entries = assembler.ctx.session.line_tokens;
  if (!entries.empty()) {
    assembler.ctx.session.column = static_cast<std::int64_t>(entries.back().column);
    entries.pop_back();
  }
  return token;
}
}  // namespace

Result<Token, AsmDiagnostic> stmt_next_token(Assembler& assembler) {
  if (assembler.statement_tokens.empty())
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnexpectedEndOfLine))};
  return pop_token(assembler);
}

Result<void, AsmDiagnostic> stmt_expect_token(Assembler& assembler, const Token& token) {
  if (!stmt_peek_token_is(assembler, token))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  pop_token(assembler);
  return {};
}

bool stmt_accept_comma(Assembler& assembler) {
  if (!stmt_peek_token_is(assembler, Token::punct(Punct::Comma))) return false;
  pop_token(assembler);
  return true;
}

std::optional<std::string> stmt_next_name_or_text(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr) return std::nullopt;
  switch (next->kind) {
    case TokenKind::Identifier: {
      std::string text = next->text;
      pop_token(assembler);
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
      pop_token(assembler);
      return cut;
    }
    default:
      return std::nullopt;
  }
}

void stmt_discard_rest(Assembler& assembler) {
  assembler.statement_tokens.clear();
  assembler.ctx.session.line_tokens.clear();
}

void stmt_reject_trailing_tokens(Assembler& assembler) {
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
