#include "assembler/operand_items.hpp"

#include <algorithm>

#include "assembler/statement_cursor.hpp"
#include "context/qualified_lookup.hpp"
#include "expr/evaluate_expression.hpp"
#include "expr/parse_expression.hpp"
#include "support/utf8.hpp"

namespace morvane {

AsmError range_error_byte(std::int64_t value) { return range_warning_error(RangeWarning::Truncated8, value); }
AsmError range_error_word(std::int64_t value) { return range_warning_error(RangeWarning::Truncated16, value); }
AsmError range_error_value(std::int64_t value) { return range_warning_error(RangeWarning::OutOfRange, value); }
AsmError range_error_displacement(std::int64_t value) {
  return range_warning_error(RangeWarning::Displacement, value);
}

namespace {

// The warning an item keeps for one of the range functions above; none for no function.
RangeWarning range_warning_of(RangeFunction range) {
  if (range == range_error_byte) return RangeWarning::Truncated8;
  if (range == range_error_word) return RangeWarning::Truncated16;
  if (range == range_error_value) return RangeWarning::OutOfRange;
  if (range == range_error_displacement) return RangeWarning::Displacement;
  return RangeWarning::None;
}

bool in_kind_range(OperandKind kind, std::int64_t value) {
  switch (kind) {
    case OperandKind::Byte: return value >= 0 && value <= 0xFF;
    case OperandKind::Word:
    case OperandKind::WordHighFirst: return value >= 0 && value <= 0xFFFF;
    case OperandKind::IndexDisplacement: return value >= -128 && value <= 127;
  }
  return true;
}

bool is_name_known(const Assembler& assembler, const std::string& name) {
  const AssemblerContext& ctx = assembler.ctx;
  if (ctx_builtin_symbol(ctx, name)) return true;
  const NameHolders tables = ctx_name_tables(ctx, name);
  return tables.constant || tables.label;
}

bool global_name_known(const Assembler& assembler, const std::string& name) {
  return assembler.ctx.symbol_value(name).has_value() || assembler.ctx.constant_string(name).has_value() ||
         ctx_constant_string(assembler.ctx, name).has_value();
}

// Appends a Group's tokens in source order between parentheses, unfolding nested groups.
void append_group(const Assembler& assembler, const Token& group, std::vector<Token>& out, bool& needs_later) {
  out.push_back(Token::op(Operator::LParen));
  for (auto it = group.list.rbegin(); it != group.list.rend(); ++it) {
    if (it->is(TokenKind::Group)) {
      append_group(assembler, *it, out, needs_later);
      continue;
    }
    if (token_names_undefined(assembler, *it)) needs_later = true;
    out.push_back(*it);
  }
  out.push_back(Token::op(Operator::RParen));
}

bool continues_operand(const Token& token) {
  switch (token.kind) {
    case TokenKind::Identifier:
    case TokenKind::GlobalRef:
    case TokenKind::Number:
    case TokenKind::Operator:
    case TokenKind::PseudoCall:
    case TokenKind::Str:
    case TokenKind::Group: return true;
    default: return false;
  }
}

// Room made at once for an operand's tokens.
constexpr std::size_t kOperandTokensRoom = 4;

// The operand-taking loop over any token source: `peek` gives the next token or null,
// `take` consumes it.
template <class Peek, class Take, class Entry>
TakenOperand take_operand(const Assembler& assembler, Peek peek, Take take, Entry entry) {
  TakenOperand operand;
  // Lone names and numbers are taken before this; what comes here is mostly a short
  // expression (`name & 0xff`, `name >> 8`), which then fills one block instead of growing
  // through three.
  operand.tokens.reserve(kOperandTokensRoom);
  while (const Token* next = peek()) {
    if (next->is(TokenKind::Directive)) {
      auto name = resolve_directive_name(assembler, next->directive_kind(), entry());
      if (!name) break;
      take();
      if (!is_name_known(assembler, *name)) operand.needs_later = true;
      operand.tokens.push_back(Token::identifier(std::move(*name)));
      continue;
    }
    if (!continues_operand(*next)) break;
    const Token& token = take();
    if (token.is(TokenKind::Group)) {
      append_group(assembler, token, operand.tokens, operand.needs_later);
      continue;
    }
    if (token.is(TokenKind::Identifier)) {
      // A built-in keeps the value it has now, also when the item is settled later.
      if (auto builtin = ctx_builtin_symbol(assembler.ctx, token.text)) {
        operand.tokens.push_back(Token::num(*builtin));
        continue;
      }
    }
    if (token_names_undefined(assembler, token)) operand.needs_later = true;
    operand.tokens.push_back(token);
  }
  return operand;
}

}  // namespace

TakenOperand stmt_take_operand(Assembler& assembler) {
  return take_operand(
      assembler, [&]() { return stmt_peek(assembler); },
      [&]() -> const Token& { return *stmt_take(assembler); },
      [&]() { return stmt_peek_entry(assembler); });
}

TakenOperand take_operand_from(Assembler& assembler, std::vector<Token>& tokens) {
  std::size_t index = 0;
  TakenOperand operand = take_operand(
      assembler, [&]() -> const Token* { return index < tokens.size() ? &tokens[index] : nullptr; },
      [&]() -> const Token& { return tokens[index++]; }, []() -> const LexToken* { return nullptr; });
  tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(index));
  return operand;
}

bool token_names_undefined(const Assembler& assembler, const Token& token) {
  switch (token.kind) {
    case TokenKind::Identifier: return !is_name_known(assembler, token.text);
    case TokenKind::GlobalRef: return !global_name_known(assembler, token.text);
    case TokenKind::PseudoCall:
      switch (token.call_kind()) {
        case PseudoCallKind::Sizeof: {
          const auto size = token.global() ? assembler.ctx.size_of_global(token.text) : assembler.ctx.size_of(token.text);
          return !size && !is_name_known(assembler, token.text);
        }
        case PseudoCallKind::Suffix:
          return token.global() ? !assembler.ctx.symbol_value(token.text).has_value()
                                : !ctx_label_defined(assembler.ctx, token.text);
        case PseudoCallKind::ScriptCall: return false;
      }
      return false;
    default: return false;
  }
}

std::string first_undefined_name(const Assembler& assembler, std::span<const Token> tokens) {
  for (const Token& token : tokens) {
    if (!token_names_undefined(assembler, token)) continue;
    if (token.is(TokenKind::Identifier) || token.is(TokenKind::GlobalRef) || token.is(TokenKind::PseudoCall))
      return token.text;
    return {};
  }
  return {};
}

std::optional<std::string> token_resolve_name(Assembler& assembler, DirectiveKind kind) {
  return resolve_directive_name(assembler, kind, stmt_peek_entry(assembler));
}

bool token_is_directive_name(Assembler& assembler, const Token* token) {
  return token != nullptr && token->is(TokenKind::Directive) &&
         token_resolve_name(assembler, token->directive_kind()).has_value();
}

std::optional<std::string> resolve_directive_name(const Assembler& assembler, DirectiveKind kind,
                                                  const LexToken* entry) {
  std::vector<std::string_view> spellings;
  for (const DirectiveSpelling& s : kDirectiveSpellings)
    if (s.kind == kind) spellings.push_back(s.spelling);
  // The word as written on the line, when it is one of the kind's spellings.
  if (entry != nullptr) {
    if (entry->token.is(TokenKind::Directive) && entry->token.directive_kind() == kind && !entry->text.empty()) {
      const std::string lower = utf8_to_lower(entry->text);
      if (std::find(spellings.begin(), spellings.end(), lower) != spellings.end()) return entry->text;
    }
  }
  for (std::string_view s : spellings)
    if (ctx_label_defined(assembler.ctx, s) || ctx_constant_defined(assembler.ctx, s)) return std::string(s);
  if (spellings.size() == 1) return std::string(spellings.front());
  return std::nullopt;
}

namespace {
// A lone name or number, the common operand, needs no tree to be noted and evaluated.
bool is_one_plain_token(std::span<const Token> tokens) {
  return tokens.size() == 1 && (tokens[0].is(TokenKind::Identifier) || tokens[0].is(TokenKind::Number));
}

void note_plain_token(Assembler& assembler, const Token& token) {
  if (token.is(TokenKind::Identifier)) assembler.ctx.note_reference(token.text);
}

// One plain token, or two joined by a binary operator (`label >> 8`): noted leaf by leaf, as
// the tree's walk notes them, and evaluated without a tree.
bool is_plain_shape(std::span<const Token> tokens) { return is_one_plain_token(tokens) || is_leaf_binary(tokens); }

void note_plain_shape(Assembler& assembler, std::span<const Token> tokens) {
  for (const Token& token : tokens) note_plain_token(assembler, token);
}
}  // namespace

Result<std::int64_t, AsmError> expr_parse_eval(Assembler& assembler, std::span<const Token> tokens) {
  if (is_plain_shape(tokens)) {
    note_plain_shape(assembler, tokens);
    return evaluate_number_tokens(tokens, assembler.ctx);
  }
  auto expr = parse_expression(tokens);
  if (!expr) return Err{std::move(expr).error()};
  expr_visit_symbols(expr.value(), assembler.ctx);
  return evaluate_number_expression(expr.value(), assembler.ctx);
}

Result<ExprValue, AsmError> expr_parse_eval_value(Assembler& assembler, std::span<const Token> tokens) {
  auto expr = parse_expression(tokens);
  if (!expr) return Err{std::move(expr).error()};
  expr_visit_symbols(expr.value(), assembler.ctx);
  return evaluate_expression(expr.value(), assembler.ctx);
}

Result<std::vector<Token>, AsmDiagnostic> expect_operand_tokens(Assembler& assembler) {
  TakenOperand operand = stmt_take_operand(assembler);
  if (operand.tokens.empty()) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  return std::move(operand.tokens);
}

namespace {
// The next token when it is of `kind` and an operand of its own: the token after it cannot
// continue an expression. Nothing is taken.
const Token* peek_lone(Assembler& assembler, TokenKind kind) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr || !next->is(kind)) return nullptr;
  const Token* after = stmt_peek(assembler, 1);
  if (after != nullptr && (after->is(TokenKind::Directive) || continues_operand(*after))) return nullptr;
  return next;
}

// The value of the next operand when it is a lone number (`bit 3,b`, `im 1`). The number is taken.
std::optional<std::int64_t> take_lone_number(Assembler& assembler) {
  const Token* next = peek_lone(assembler, TokenKind::Number);
  if (next == nullptr) return std::nullopt;
  const std::int64_t v = next->number;
  (void)stmt_take(assembler);
  return v;
}

// The next token when it is a lone name. The token is taken; it stays the statement's own.
const Token* take_lone_name(Assembler& assembler) {
  return peek_lone(assembler, TokenKind::Identifier) != nullptr ? stmt_take(assembler) : nullptr;
}
}  // namespace

Result<std::optional<std::int64_t>, AsmDiagnostic> stmt_eval_operand(Assembler& assembler) {
  if (!stmt_has_tokens(assembler)) return std::optional<std::int64_t>{};
  if (auto lone = take_lone_number(assembler)) return lone;
  TakenOperand operand = stmt_take_operand(assembler);
  if (operand.tokens.empty()) return std::optional<std::int64_t>{};
  auto value = expr_parse_eval(assembler, operand.tokens);
  if (!value) return Err{asm_error_at(assembler, std::move(value).error())};
  if (operand.needs_later)
    return Err{asm_error_at(assembler,
                            AsmError::make(AsmErrorKind::UndefinedSymbol, first_undefined_name(assembler, operand.tokens)))};
  return std::optional<std::int64_t>{value.value()};
}

namespace {
// True when a value the statement loop already settled was read under this name.
bool name_was_settled(const Assembler& assembler, const std::string& name) {
  if (assembler.settled_values.empty()) return false;
  const std::string qualified = ctx_qualify_name(assembler.ctx, name);
  return std::any_of(assembler.settled_values.begin(), assembler.settled_values.end(),
                     [&](const SettledValueRecord& r) { return r.what == SettledWhat::Named && r.name == qualified; });
}
}  // namespace

bool name_needs_deferral(const Assembler& assembler, const std::string& name) {
  const AssemblerContext& ctx = assembler.ctx;
  if (ctx_builtin_symbol(ctx, name)) return true;
  if (ctx_label_defined(ctx, name)) return true;
  return name_was_settled(assembler, name);
}

bool expr_tokens_need_deferral(const Assembler& assembler, std::span<const Token> tokens) {
  for (const Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::Identifier:
      case TokenKind::GlobalRef:
        if (name_needs_deferral(assembler, token.text)) return true;
        break;
      case TokenKind::PseudoCall:
        if (token.call_kind() == PseudoCallKind::Suffix && name_needs_deferral(assembler, token.text)) return true;
        break;
      case TokenKind::Operator:
        if (token.is_op(Operator::Dollar)) return true;
        break;
      case TokenKind::Directive:
        if (auto name = resolve_directive_name(assembler, token.directive_kind(), nullptr))
          if (name_needs_deferral(assembler, *name)) return true;
        break;
      default: break;
    }
  }
  return false;
}

Result<void, AsmDiagnostic> report_operand_range(OperandKind kind, RangeFunction range, Assembler& assembler,
                                                 std::int64_t value) {
  if (kind == OperandKind::IndexDisplacement)
    return Err{asm_error_at(assembler, range_error_displacement(value))};
  if (range != nullptr) asm_warn_plain(assembler, range(value));
  return {};
}

namespace {

// The item of an operand whose value is known now.
Result<DataItem, AsmDiagnostic> known_item(Assembler& assembler, OperandKind kind, RangeFunction range,
                                           std::int64_t v) {
  if (!in_kind_range(kind, v)) {
    if (auto reported = report_operand_range(kind, range, assembler, v); !reported)
      return Err{std::move(reported).error()};
  }
  switch (kind) {
    case OperandKind::Byte:
    case OperandKind::IndexDisplacement: return DataItem{item::Byte{static_cast<std::uint8_t>(v & 0xFF)}};
    case OperandKind::Word: return DataItem{item::Word{static_cast<std::uint16_t>(v & 0xFFFF)}};
    case OperandKind::WordHighFirst: break;
  }
  return DataItem{item::Value{ItemOperand::of_number(v), RangeWarning::None, kind}};
}

// A leaf's number now, for a trial: a name is looked up quietly, which notes its use as noting
// it does; none when it has no number yet.
std::optional<std::int64_t> trial_leaf(Assembler& assembler, const Token& token) {
  if (token.is(TokenKind::Number)) return token.number;
  const std::optional<ExprValue> value = ctx_symbol_operand_quiet(assembler.ctx, token.text);
  if (!value || !value->is_number()) return std::nullopt;
  return value->number();
}

// The range function an operand settled in the emit pass keeps: note the symbol uses once,
// then try the value now so that a known out-of-range value is reported here and not again
// when it is written. Without `may_have_value` (a lone name known to have no value yet) the
// trial is skipped: it could only fail.
Result<RangeFunction, AsmDiagnostic> kept_range(Assembler& assembler, std::span<const Token> tokens, OperandKind kind,
                                                RangeFunction range, bool may_have_value = true) {
  std::optional<std::int64_t> trial;
  if (!may_have_value) {
    note_plain_token(assembler, tokens[0]);
  } else if (is_plain_shape(tokens)) {
    // Each name is noted once, by its lookup, in the order a walk notes them; the value is the
    // one evaluating the leaves gives, and none where evaluating fails.
    const std::optional<std::int64_t> a = trial_leaf(assembler, tokens[0]);
    if (tokens.size() == 1) {
      trial = a;
    } else {
      const std::optional<std::int64_t> b = trial_leaf(assembler, tokens[2]);
      if (a && b)
        if (auto joined = binary_number(tokens[1].op_code(), *a, *b)) trial = joined.value();
    }
  } else if (auto expr = parse_expression(tokens)) {
    expr_visit_symbols(expr.value(), assembler.ctx);
    const std::size_t noted = ctx_symbol_use_count(assembler.ctx);
    if (auto value = evaluate_number_expression(expr.value(), assembler.ctx)) trial = value.value();
    ctx_truncate_symbol_uses(assembler.ctx, noted);
  }
  if (trial) {
    const std::int64_t v = *trial;
    if (!in_kind_range(kind, v)) {
      if (auto reported = report_operand_range(kind, range, assembler, v); !reported)
        return Err{std::move(reported).error()};
    }
    return RangeFunction{nullptr};
  }
  return range;
}

Result<DataItem, AsmDiagnostic> item_from_operand(Assembler& assembler, TakenOperand operand, OperandKind kind,
                                                  RangeFunction range) {
  if (operand.tokens.empty()) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  std::optional<std::int64_t> known;
  if (!operand.needs_later) known = plain_sum_value(operand.tokens);
  if (!known && !operand.needs_later && !expr_tokens_need_deferral(assembler, operand.tokens)) {
    auto value = expr_parse_eval(assembler, operand.tokens);
    if (!value) return Err{asm_error_at(assembler, std::move(value).error())};
    known = value.value();
  }
  if (known) return known_item(assembler, kind, range, *known);
  auto kept = kept_range(assembler, operand.tokens, kind, range);
  if (!kept) return Err{std::move(kept).error()};
  return DataItem{item::Value{ItemOperand(std::move(operand.tokens)), range_warning_of(kept.value()), kind}};
}

// A lone name operand (`jp loop`, `ld hl,table`), already taken: the same decisions as
// item_from_operand, with the name looked up once for all of them.
Result<DataItem, AsmDiagnostic> lone_name_item(Assembler& assembler, const Token& name, OperandKind kind,
                                               RangeFunction range) {
  const AssemblerContext& ctx = assembler.ctx;
  // A built-in keeps the value it has now, also when the item is settled later.
  if (auto builtin = ctx_builtin_symbol(ctx, name.text)) return known_item(assembler, kind, range, *builtin);
  const NameHolders tables = ctx_name_tables(ctx, name.text);
  const bool label = tables.label;
  const bool known = label || tables.constant;
  if (known && !label && !name_was_settled(assembler, name.text)) {
    auto value = expr_parse_eval(assembler, std::span<const Token>(&name, 1));
    if (!value) return Err{asm_error_at(assembler, std::move(value).error())};
    return known_item(assembler, kind, range, value.value());
  }
  // A name that is neither a label nor a constant (a label further on, most often) has a value
  // now only as an EXTERN, which stands for 0 until the link.
  const bool may_have_value = known || !ctx.symbols.externs.empty();
  auto kept = kept_range(assembler, std::span<const Token>(&name, 1), kind, range, may_have_value);
  if (!kept) return Err{std::move(kept).error()};
  return DataItem{item::Value{ItemOperand(name), range_warning_of(kept.value()), kind}};
}

}  // namespace

Result<DataItem, AsmDiagnostic> stmt_expr_item(Assembler& assembler, std::vector<Token>& tokens, OperandKind kind,
                                               RangeFunction range) {
  TakenOperand operand = take_operand_from(assembler, tokens);
  return item_from_operand(assembler, std::move(operand), kind, range);
}

Result<DataItem, AsmDiagnostic> stmt_operand_item(Assembler& assembler, OperandKind kind, RangeFunction range) {
  // A lone number (`ld a,5`, `cp 7`) is the operand as a whole when the token after it cannot
  // continue an expression: its item needs neither a token list nor a tree.
  if (auto lone = take_lone_number(assembler)) return known_item(assembler, kind, range, *lone);
  if (const Token* name = take_lone_name(assembler)) return lone_name_item(assembler, *name, kind, range);
  TakenOperand operand = stmt_take_operand(assembler);
  return item_from_operand(assembler, std::move(operand), kind, range);
}

Result<DataItem, AsmDiagnostic> operand_tokens_item(Assembler& assembler, std::vector<Token> tokens, OperandKind kind,
                                                    RangeFunction range) {
  return stmt_expr_item(assembler, tokens, kind, range);
}

Result<DataItem, AsmDiagnostic> index_displacement_item(Assembler& assembler, std::vector<Token> tokens) {
  return operand_tokens_item(assembler, std::move(tokens), OperandKind::IndexDisplacement, range_error_displacement);
}

Result<DataItem, AsmDiagnostic> index_displacement_item(Assembler& assembler, const Token& indexed) {
  // The common `(ix+5)`: a displacement in range needs neither a copy nor a tree.
  if (auto v = plain_sum_value(indexed.list); v && in_kind_range(OperandKind::IndexDisplacement, *v))
    return DataItem{item::Byte{static_cast<std::uint8_t>(*v & 0xFF)}};
  return index_displacement_item(assembler, indexed.list);
}

std::optional<std::uint8_t> index_prefix(const Token& token) {
  switch (token.kind) {
    case TokenKind::RegPair:
    case TokenKind::Indexed:
      if (token.reg_pair_code() == RegPair::IX) return std::uint8_t{0xDD};
      if (token.reg_pair_code() == RegPair::IY) return std::uint8_t{0xFD};
      return std::nullopt;
    case TokenKind::IxHalf: return std::uint8_t{0xDD};
    case TokenKind::IyHalf: return std::uint8_t{0xFD};
    default: return std::nullopt;
  }
}

Result<Token, AsmDiagnostic> read_ld_operand(Assembler& assembler) {
  Token group;
  auto operand = read_ld_operand(assembler, group);
  if (!operand) return Err{std::move(operand).error()};
  return *operand.value();
}

Result<const Token*, AsmDiagnostic> read_ld_operand(Assembler& assembler, Token& group) {
  const Token* first = stmt_take(assembler);
  if (first == nullptr) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnexpectedEndOfLine))};
  if (!first->is_op(Operator::LParen)) return first;
  TakenOperand operand = stmt_take_operand(assembler);
  std::vector<Token> inside;
  int depth = 0;
  bool closed = false;
  for (Token& token : operand.tokens) {
    if (!closed && token.is_op(Operator::RParen) && depth == 0) {
      closed = true;
      continue;
    }
    if (token.is_op(Operator::LParen)) ++depth;
    if (token.is_op(Operator::RParen)) --depth;
    inside.push_back(std::move(token));
  }
  if (!closed) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnclosedParen))};
  if (inside.empty())
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, "expected an operand inside `()`"))};
  std::reverse(inside.begin(), inside.end());
  group = Token::group(std::move(inside));
  return &group;
}

Result<DataItem, AsmDiagnostic> relative_target_item(Assembler& assembler) {
  // The common `jr loop`: one name needs no tree for its use to be noted.
  if (const Token* name = take_lone_name(assembler)) {
    if (auto builtin = ctx_builtin_symbol(assembler.ctx, name->text))
      return DataItem{item::Relative{ItemOperand::of_number(*builtin)}};
    assembler.ctx.note_reference(name->text);
    return DataItem{item::Relative{ItemOperand(*name)}};
  }
  TakenOperand operand = stmt_take_operand(assembler);
  if (operand.tokens.empty()) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  if (is_leaf_binary(operand.tokens))
    note_plain_shape(assembler, operand.tokens);
  else if (auto expr = parse_expression(std::span<const Token>(operand.tokens)))
    expr_visit_symbols(expr.value(), assembler.ctx);
  return DataItem{item::Relative{ItemOperand(std::move(operand.tokens))}};
}

bool whole_parenthesised(const std::vector<Token>& tokens) {
  if (tokens.size() == 1 && tokens.front().kind == TokenKind::Group) return true;
  if (tokens.size() < 2 || !tokens.front().is_op(Operator::LParen) || !tokens.back().is_op(Operator::RParen))
    return false;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].is_op(Operator::LParen)) ++depth;
    if (tokens[i].is_op(Operator::RParen) && --depth == 0) return i + 1 == tokens.size();
  }
  return false;
}

}  // namespace morvane
