// Labels and constants at the start of a statement, and the settled-value records.
#include <algorithm>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"
#include "context/qualified_lookup.hpp"

namespace morvane {

namespace {

// The name without its colons, in `buffer` when one stood inside it; a name that only
// ends in colons (the usual `label:`) comes back as a shorter view, with no copy.
std::string_view without_colons(std::string_view name, std::string& buffer) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] == ':') --end;
  if (name.substr(0, end).find(':') == std::string_view::npos) return name.substr(0, end);
  buffer.clear();
  for (char c : name)
    if (c != ':') buffer.push_back(c);
  return buffer;
}

// (label, offset) when the expression is one label, or a label plus or minus a number.
std::optional<SymbolicValue> label_offset_of(const Assembler& assembler, std::span<const Token> tokens) {
  auto label_name = [&](const Token& t) -> std::optional<std::string> {
    if (!t.is(TokenKind::Identifier) || !ctx_label_defined(assembler.ctx, t.text)) return std::nullopt;
    return ctx_qualify_name(assembler.ctx, t.text);
  };
  if (tokens.size() == 1) {
    if (auto name = label_name(tokens[0])) return SymbolicValue{*name, 0};
    return std::nullopt;
  }
  if (tokens.size() == 3 && tokens[2].is(TokenKind::Number)) {
    const bool plus = tokens[1].is_op(Operator::Plus);
    if (!plus && !tokens[1].is_op(Operator::Minus)) return std::nullopt;
    if (auto name = label_name(tokens[0])) return SymbolicValue{*name, plus ? tokens[2].number : -tokens[2].number};
  }
  if (tokens.size() == 3 && tokens[0].is(TokenKind::Number) && tokens[1].is_op(Operator::Plus)) {
    if (auto name = label_name(tokens[2])) return SymbolicValue{*name, tokens[0].number};
  }
  return std::nullopt;
}

// In an object, (section, address) when the expression is `$`, or `$` plus or minus a number:
// the linker moves such a constant with its section, as it moves a label.
std::optional<SymbolicValue> location_offset_of(const Assembler& assembler, std::span<const Token> tokens) {
  if (assembler.settings.output_kind != OutputKind::Obj) return std::nullopt;
  const auto dollar = [](const Token& t) { return t.is_op(Operator::Dollar); };
  std::optional<std::int64_t> offset;
  if (tokens.size() == 1 && dollar(tokens[0])) offset = 0;
  if (tokens.size() == 3 && dollar(tokens[0]) && tokens[2].is(TokenKind::Number)) {
    if (tokens[1].is_op(Operator::Plus)) offset = tokens[2].number;
    if (tokens[1].is_op(Operator::Minus)) offset = -tokens[2].number;
  }
  if (tokens.size() == 3 && tokens[0].is(TokenKind::Number) && tokens[1].is_op(Operator::Plus) && dollar(tokens[2]))
    offset = tokens[0].number;
  if (!offset) return std::nullopt;
  SymbolicValue record;
  record.offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(assembler.ctx.statement_address()) +
                                            static_cast<std::uint64_t>(*offset));
  record.at_location = true;
  if (!assembler.sections.empty()) record.section = static_cast<std::uint16_t>(assembler.sections.size() - 1);
  return record;
}

Result<void, AsmDiagnostic> define_constant(Assembler& assembler, const std::string& written) {
  std::string buffer;
  const std::string name(without_colons(written, buffer));
  (void)stmt_next_token(assembler);  // the `=`
  const std::vector<Token> copied = stmt_rest_tokens(assembler);
  TakenOperand operand = stmt_take_operand(assembler);
  if (operand.tokens.empty())
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidConstantDefinition))};
  auto value = expr_parse_eval_value(assembler, operand.tokens);
  if (!value) return Err{asm_error_at(assembler, std::move(value).error())};
  if (operand.needs_later) {
    // A constant never waits for a name defined further down.
    return Err{asm_error_at(
        assembler, AsmError::make(AsmErrorKind::UndefinedSymbol, first_undefined_name(assembler, operand.tokens)))};
  }
  ExprValue v = std::move(value).value();
  if (v.is_number()) settled_value_record(assembler, SettledWhat::Named, copied, v.number(), name);
  if (auto defined = ctx_define_from_text(assembler.ctx, name, std::move(v)); !defined)
    return Err{std::move(defined).error()};
  auto alias = label_offset_of(assembler, operand.tokens);
  if (!alias) alias = location_offset_of(assembler, operand.tokens);
  if (alias)
    assembler.ctx.symbols.symbolic_values()[ctx_qualify_for_definition(assembler.ctx, name)] =
        std::move(*alias);
  stmt_reject_trailing_tokens(assembler);
  return {};
}

}  // namespace

Result<void, AsmDiagnostic> stmt_define_label(Assembler& assembler, const std::string& name) {
  if (assembler.macros.recording) return {};
  // The `=` is told by its kind and code, with no token built to compare.
  if (const Token* next = stmt_peek(assembler); next != nullptr && next->is_op(Operator::Assign))
    return define_constant(assembler, name);
  if (auto defined = define_label(assembler, name); !defined) return defined;
  // A label that define_label accepted is the last label, already qualified.
  assembler.pending_labels.push_back(*assembler.ctx.session.last_label);
  return {};
}

Result<void, AsmDiagnostic> define_label(Assembler& assembler, const std::string& name) {
  AssemblerContext& ctx = assembler.ctx;
  SessionState& s = ctx.session;
  SymbolTables& t = ctx.symbols;
  std::string buffer;
  const std::string_view plain = without_colons(name, buffer);
  const bool local = !plain.empty() && plain.front() == '.';
  // Outside a MODULE a global label is its own qualified name: no text is built for it.
  std::string qualified_text;
  const std::string_view qualified =
      name_is_own_qualified(ctx, plain) ? plain : std::string_view(qualified_text = ctx_qualify_name(ctx, plain));
  const std::int64_t location = s.location;

  // The name enters the shared index once; every per-name table below takes its number.
  const std::uint32_t id = t.names.intern(qualified, text_hash(qualified));
  const auto [existing, made] = t.labels().try_emplace_id(id, location);
  const std::string_view key = existing->first;
  if (!made) {
    if (existing->second == location || s.pass == 2) {
      if (!local) s.scope.current_label = key;
      s.last_label = key;
      return {};
    }
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::AlreadyDefined, name))};
  }
  if (!local) s.scope.current_label = key;
  s.last_label = key;

  t.label_lines().assign_id(id,
                            static_cast<std::uint64_t>(s.line_numbers.empty() ? 0 : s.line_numbers.back()));
  const auto slot = static_cast<std::size_t>((static_cast<std::uint64_t>(location) >> 13) & 7);
  if (s.virtual_block) {
    t.banks().assign_id(id, s.virtual_block->target);
  } else if (s.unknown_page_slots[slot]) {
    t.banks().assign_id(id, BankEntry{BankKind::Runtime, 0});
  } else {
    t.banks().assign_id(id, BankEntry{BankKind::Page, s.slot_pages[slot]});
  }
  if (local) {
    t.scope_records().set_id(id, s.scope.module_path, local_name_owner(s.scope), plain.substr(1));
  } else {
    t.scope_records().set_id(id, s.scope.module_path, plain, {});
    ctx_bind_pending_label(ctx);
    if (!s.scope.module_path.empty()) t.owners().assign_id(id, s.scope.module_path);
    if (s.virtual_block) t.virtual_labels().assign_id(id, s.virtual_block->block_number);
    t.extents().assign_id(id, location, location);
    s.pending_label = id;
  }
  t.set_definition_site(id, ctx_current_file_name(s), ctx_current_line(s), 0);
  return {};
}

void settled_value_record(Assembler& assembler, SettledWhat what, std::span<const Token> tokens, std::int64_t value,
                          const std::string& name) {
  if (!expr_tokens_need_deferral(assembler, tokens)) return;
  const SessionState& s = assembler.ctx.session;
  SettledValueRecord record;
  record.tokens.assign(tokens.begin(), tokens.end());
  record.file = ctx_current_file_name(s);
  record.line_text = s.line_text;
  record.scopes = s.scope;
  if (what == SettledWhat::Named) record.name = ctx_qualify_for_definition(assembler.ctx, name);
  record.what = what;
  if (s.virtual_block) record.virtual_block = s.virtual_block->block_number;
  record.chunk_index = assembler.chunks.size();
  record.asmpc = static_cast<std::uint64_t>(s.statement_location);
  if (!assembler.sections.empty()) record.section = static_cast<std::uint16_t>(assembler.sections.size() - 1);
  record.in_module = !s.scope.module_path.empty();
  record.value = value;
  record.line = static_cast<std::uint64_t>(std::max<std::int64_t>(0, ctx_current_line(s)));
  record.column = static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.column));
  assembler.settled_values.push_back(std::move(record));
}

}  // namespace morvane
