// ENUM and STRUCT open their blocks; ENDE and ENDS arrive here only when no such block
// is open (the body rules close open ones).
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/struct_block.hpp"
#include "directives/directives.hpp"

namespace morvane {

// ENUM name [start] [, step]
DirectiveResult directive_enum(Assembler& assembler) {
  const auto name = stmt_next_name_or_text(assembler);
  if (!name) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::ExpectedEnumName))};
  auto start = stmt_eval_operand(assembler);
  if (!start) return Err{std::move(start).error()};
  std::int64_t step = 1;
  if (stmt_accept_comma(assembler)) {
    auto given = stmt_eval_operand(assembler);
    if (!given) return Err{std::move(given).error()};
    if (*given) step = **given;
  }
  if (step == 0) {
    stmt_discard_rest(assembler);
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EnumStepZero))};
  }
  CollectState state;
  state.kind = CollectKind::Enum;
  state.name = *name;
  state.counter = start->value_or(0);
  state.step = step;
  assembler.collect = std::move(state);
  stmt_reject_trailing_tokens(assembler);
  return std::vector<DataItem>{};
}

DirectiveResult directive_ende(Assembler& assembler) {
  if (auto ended = enum_end(assembler); !ended) return Err{std::move(ended).error()};
  return std::vector<DataItem>{};
}

// STRUCT name [{]
DirectiveResult directive_struct(Assembler& assembler) {
  std::optional<LexToken> entry;
  if (const LexToken* next = stmt_peek_entry(assembler)) entry = *next;
  auto taken = stmt_next_token(assembler);
  if (!taken) return Err{std::move(taken).error()};
  Token token = std::move(taken).value();
  if (!token.is(TokenKind::Identifier)) {
    stmt_put_back(assembler, std::move(token), std::move(entry));
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::ExpectedStructName))};
  }
  const std::string key = fold(assembler.ctx, module_qualify_name(assembler.ctx.session, token.text));
  SymbolTables& symbols = assembler.ctx.symbols;
  if (symbols.struct_definitions.count(key))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::StructAlreadyDefined, token.text))};
  // The empty definition is there at once, so a member of the STRUCT's own type is known.
  symbols.struct_definitions.emplace(key, StructDefinition{});
  CollectState state;
  state.kind = CollectKind::Struct;
  state.name = token.text;
  state.counter = 0;  // the running offset of the next member
  state.braced = take_trailing_brace(assembler);
  assembler.collect = std::move(state);
  stmt_reject_trailing_tokens(assembler);
  return std::vector<DataItem>{};
}

DirectiveResult directive_ends(Assembler& assembler) {
  if (auto ended = struct_end(assembler); !ended) return Err{std::move(ended).error()};
  return std::vector<DataItem>{};
}

}  // namespace morvane
