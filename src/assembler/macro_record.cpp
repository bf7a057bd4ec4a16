// Recording MACRO bodies: the statement loop hands every line of an open definition here.
#include <algorithm>

#include "assembler/macro_call.hpp"
#include "assembler/macro_substitute.hpp"
#include "assembler/statement_cursor.hpp"

namespace morvane {

namespace {

// Recurses through the lists of groups and indexed operands, so a MACRO word inside parentheses
// counts as well. Lists of other token kinds are not searched.
bool token_holds_macro(const Token& token) {
  if (token.is_directive(DirectiveKind::Macro)) return true;
  if (token.is(TokenKind::Group) || token.is(TokenKind::Indexed))
    return std::any_of(token.list.begin(), token.list.end(), token_holds_macro);
  return false;
}

// Looks at the line's top-level entries only; a directive inside a group's list is not found.
std::optional<std::uint64_t> first_directive_column(const std::vector<LexToken>& entries, DirectiveKind kind) {
  for (const LexToken& entry : entries)
    if (entry.token.is_directive(kind)) return entry.column;
  return std::nullopt;
}

}  // namespace

// The span does not own its entries, so they are copied before stmt_discard_rest drops the rest of
// the statement.
std::vector<LexToken> stmt_take_rest_entries(Assembler& assembler) {
  const std::span<const LexToken> rest = stmt_rest_entries(assembler);
  std::vector<LexToken> out(rest.begin(), rest.end());
  stmt_discard_rest(assembler);
  return out;
}

// True means the line belonged to the open definition and is used up, even if recording it failed;
// false leaves it untouched for normal processing.
bool macro_recorder_takes(Assembler& assembler) {
  MacroTable& table = assembler.macros;
  if (!table.recording || assembler.collect.kind == CollectKind::Vesk) return false;
  const Token* first = stmt_peek(assembler);
  // An empty line is not recorded, and a line that starts with the End directive goes back to the
  // caller, even while the body is being discarded.
  if (first == nullptr || first->is_directive(DirectiveKind::End)) return false;
  // In a braced body, only a `}` alone on its line is handed back; a `}` followed by more tokens
  // is recorded like other lines.
  if (table.brace_body && first->is_punct(Punct::RBrace) && stmt_peek(assembler, 1) == nullptr) return false;
  if (auto recorded = macro_record_line(table, assembler); !recorded)
    assembler.errors.push_back(std::move(recorded).error());
  // macro_record_line can return with the tokens still unread, after an error or when the name has
  // no definition, so the rest is dropped here.
  stmt_discard_rest(assembler);
  return true;
}

MacroResult macro_record_line(MacroTable& table, Assembler& assembler) {
  if (!table.recording) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndmWithoutMacro))};
  // Tested before the search for MACRO, so a nested definition inside a discarded body adds no
  // further error.
  if (table.discarding) {
    stmt_discard_rest(assembler);
    return {};
  }
  const std::span<const LexToken> rest = stmt_rest_entries(assembler);
  if (std::any_of(rest.begin(), rest.end(),
                  [](const LexToken& entry) { return token_holds_macro(entry.token); })) {
    // Point at the MACRO word.
    for (auto it = rest.rbegin(); it != rest.rend(); ++it)
      if (it->token.is_directive(DirectiveKind::Macro))
        assembler.ctx.session.column = static_cast<std::int64_t>(it->column);
    // The backward walk has no break, so the last assignment wins and the column is that of the
    // leftmost top-level MACRO.
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::NestedMacroDefinition))};
  }
  auto found = table.definitions.find(table.recording_name.value_or(""));
  // A recording whose name is not in the table loses its lines without an error.
  if (found == table.definitions.end()) return {};
  MacroDefinition& definition = found->second;
  const SessionState& s = assembler.ctx.session;
  MacroLine line;
  line.position.text = s.line_text;
  line.position.file = ctx_current_file_name(s);
  line.position.line = ctx_current_line(s);
  // Parameters are marked once, at recording time, so each expansion only has to look up
  // MacroParam tokens.
  line.entries = macro_param_mark_entries(stmt_take_rest_entries(assembler), definition.params);
  // Assert takes precedence over Debug whatever their order: with Debug at column 1 and Assert at
  // column 9, the result is 9.
  line.position.debug_column = first_directive_column(line.entries, DirectiveKind::Assert);
  if (!line.position.debug_column) line.position.debug_column = first_directive_column(line.entries, DirectiveKind::Debug);
  definition.body.push_back(std::move(line));
  return {};
}

// Resets the recording state only; the definition and its recorded body stay in the table.
MacroResult macro_end(MacroTable& table, Assembler& assembler) {
  if (!table.recording) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndmWithoutMacro))};
  table.recording = false;
  table.brace_body = false;
  table.discarding = false;
  table.recording_name.reset();
  return {};
}

// Opens a recording that throws its lines away. The body of a rejected MACRO is thus swallowed up
// to its end instead of being assembled as ordinary statements. The diagnostic is returned
// unchanged, and reporting it is left to the caller.
AsmDiagnostic macro_begin(MacroTable& table, const std::string& name, AsmDiagnostic diag) {
  table.recording = true;
  table.discarding = true;
  table.brace_body = false;
  table.recording_name = name;
  return diag;
}

bool macro_name_is_reserved(const Token& token) {
  switch (token.kind) {
    case TokenKind::Directive:
    case TokenKind::Mnemonic:
    case TokenKind::Reg8:
    case TokenKind::RegPair:
    case TokenKind::SpecialReg:
    case TokenKind::IxHalf:
    case TokenKind::IyHalf:
    case TokenKind::IndirectReg:
    case TokenKind::Condition:
    case TokenKind::OptionName:
    case TokenKind::Bool: return true;
    // The reader turns the word `equ` into the Assign operator, so that operator has to count as
    // reserved too.
    default: return token.is_op(Operator::Assign);
  }
}

// Prefers the spelling from the source and falls back to token_display when there is none.
AsmError macro_check_name_token(const Token& token, const std::string& written) {
  const std::string text = written.empty() ? token_display(token) : written;
  if (macro_name_is_reserved(token)) return AsmError::make(AsmErrorKind::ReservedWordMacroName, text);
  return AsmError::make(AsmErrorKind::ExpectedMacroName, text);
}

bool macro_table_contains(const MacroTable& table, const std::string& name) {
  return table.definitions.count(name) != 0;
}

}  // namespace morvane
