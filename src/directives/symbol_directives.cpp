// GLOBAL, EXTERN and KEEP: each records one qualified name with the position of its
// statement; the pass driver, the decide pass and the output stage act on the records.
// `#define` records a one-line macro without parameters.
#include "assembler/macro_call.hpp"
#include "assembler/macro_substitute.hpp"
#include "assembler/statement_cursor.hpp"
#include "context/qualified_lookup.hpp"
#include "directives/directives.hpp"
#include "lex/classify.hpp"

namespace morvane {

namespace {

// The one name of the statement. A word that the reader classed as a register, mnemonic
// or directive is accepted by its spelling when that spelling is a valid name.
Result<std::string, AsmDiagnostic> read_symbol_name(Assembler& assembler, AsmErrorKind error) {
  // A plain name, as nearly every statement gives, is taken from its token: its written
  // spelling is the same and need not be copied first.
  if (const Token* next = stmt_peek(assembler); next != nullptr && next->is(TokenKind::Identifier)) {
    std::string name = next->text;
    (void)stmt_take(assembler);
    return name;
  }
  const LexToken* entry = stmt_peek_entry(assembler);
  const std::string written = entry ? entry->text : std::string();
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  if (token->is(TokenKind::Identifier)) return token->text;
  if (!written.empty() && is_identifier(written)) return written;
  return Err{asm_error_at(assembler, AsmError::make(error, format_display_string(*token)))};
}

// The name without its trailing colons, in the string it came in.
std::string without_trailing_colons(std::string&& name) {
  name.resize(trailing_colons_dropped(name).size());
  return std::move(name);
}

DirectiveResult record_name(Assembler& assembler, SymbolTables::Map<PositionRecord>& map, const std::string& name) {
  map.insert_or_assign(ctx_qualify_name(assembler.ctx, name), ctx_position_with_text(assembler.ctx));
  return std::vector<DataItem>{};
}

// A GLOBAL name keeps its statement's place without copies of the file name and line text.
DirectiveResult record_global(Assembler& assembler, const std::string& name) {
  AssemblerContext& ctx = assembler.ctx;
  const SessionState& s = ctx.session;
  ctx.symbols.global.insert_or_assign(
      ctx_qualify_name(ctx, name),
      ctx.symbols.statement_place(ctx_current_file_name(s), s.line_text, ctx_current_line(s)));
  return std::vector<DataItem>{};
}

// An EXTERN name is only ever looked up: its statement's position, which no check reports,
// is not kept. Files of many EXTERN lines then copy no file name or line text for each.
DirectiveResult record_extern(Assembler& assembler, std::string_view name) {
  // The qualified name is only looked at: made in place, not in a string of its own.
  with_qualified_name(assembler.ctx, name, [&](std::string_view key) { assembler.ctx.symbols.externs.add(key); });
  return std::vector<DataItem>{};
}

}  // namespace

DirectiveResult directive_global(Assembler& assembler) {
  auto name = read_symbol_name(assembler, AsmErrorKind::ExpectedGlobalName);
  if (!name) return Err{std::move(name).error()};
  return record_global(assembler, without_trailing_colons(std::move(*name)));
}

DirectiveResult directive_extern(Assembler& assembler) {
  if (assembler.settings.output_kind != OutputKind::Obj)
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::ExternRequiresObject))};
  // A plain name is entered straight from its token, which stays valid while nothing else
  // of the statement is read: no string of its own is made for it.
  if (const Token* next = stmt_peek(assembler); next != nullptr && next->is(TokenKind::Identifier)) {
    return record_extern(assembler, trailing_colons_dropped(stmt_take(assembler)->text));
  }
  auto name = read_symbol_name(assembler, AsmErrorKind::ExpectedExternName);
  if (!name) return Err{std::move(name).error()};
  return record_extern(assembler, without_trailing_colons(std::move(*name)));
}

DirectiveResult directive_keep(Assembler& assembler) {
  // KEEP names a label exactly as written; a trailing colon stays and is reported later.
  auto name = read_symbol_name(assembler, AsmErrorKind::ExpectedKeepLabel);
  if (!name) return Err{std::move(name).error()};
  return record_name(assembler, assembler.ctx.symbols.keep, *name);
}

DirectiveResult directive_define(Assembler& assembler) {
  const LexToken* entry = stmt_peek_entry(assembler);
  const std::string written = entry != nullptr ? entry->text : std::string();
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  if (!token->is(TokenKind::Identifier))
    return Err{asm_error_at(assembler,
                            macro_check_name_token(*token, written.empty() ? token_display(*token) : written))};
  const std::string name = token->text;
  const std::string qualified = module_qualify_name(assembler.ctx.session, name);
  if (macro_table_contains(assembler.macros, qualified))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::MacroAlreadyDefined, name))};
  MacroLine line;
  line.entries = stmt_take_rest_entries(assembler);
  // The body line keeps the position of the `#define` itself, so that an error in an
  // expansion points at a real line instead of an empty file name.
  const SessionState& s = assembler.ctx.session;
  line.position.text = s.line_text;
  line.position.file = ctx_current_file_name(s);
  line.position.line = ctx_current_line(s);
  MacroDefinition definition;
  definition.body.push_back(std::move(line));
  definition.definition_order = assembler.macros.definitions.size();
  assembler.macros.definitions.emplace(qualified, std::move(definition));
  return std::vector<DataItem>{};
}

}  // namespace morvane
