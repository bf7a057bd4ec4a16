// MACRO, END/ENDM, REP and ENDR.
#include "directives/macro_directives.hpp"

#include <algorithm>

#include "assembler/constant_readers.hpp"
#include "assembler/macro_call.hpp"
#include "assembler/rep_expand.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"
#include "directives/directives.hpp"

namespace morvane {

namespace {

using Items = std::vector<DataItem>;

// Prefers the text the lexer kept for the token, and falls back to token_display when there is no
// entry or its text is empty.
std::string written_text(const LexToken* entry, const Token& token) {
  return entry != nullptr && !entry->text.empty() ? entry->text : token_display(token);
}

// A rejected MACRO line still opens a definition, discarded up to its ENDM, so that its
// body is not assembled as code.
DirectiveResult reject(Assembler& assembler, const std::string& name, AsmError error) {
  // The value wrapped in Err is what macro_begin returns, so opening the discarded definition and
  // reporting the error are one step.
  return Err{macro_begin(assembler.macros, name, asm_error_at(assembler, std::move(error)))};
}

AsmError rep_count_error(std::int64_t value) { return AsmError::make(AsmErrorKind::RepCountOutOfRange, value); }

std::vector<Token> remaining_tokens(Assembler& assembler) { return stmt_rest_tokens(assembler); }

}  // namespace

// Reads the name, an optional trailing brace and a comma-separated parameter list, then switches
// the macro table to recording. The table is changed directly only once the whole line has parsed;
// most earlier failures go through reject.
DirectiveResult directive_macro(Assembler& assembler) {
  MacroTable& table = assembler.macros;
  // This error does not go through reject: a definition is already open, and its recording must
  // not be replaced by a second one.
  if (table.recording) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::NestedMacroDefinition))};
  const Token* next = stmt_peek(assembler);
  if (next == nullptr) return reject(assembler, "nothing", AsmError::make(AsmErrorKind::ExpectedMacroName, "nothing"));
  // The spelling is saved before the token is taken, because stmt_peek_entry describes the token
  // still waiting.
  const std::string written = written_text(stmt_peek_entry(assembler), *next);
  Token first = std::move(stmt_next_token(assembler)).value();
  if (!first.is(TokenKind::Identifier)) return reject(assembler, written, macro_check_name_token(first, written));
  const std::string& name = first.text;
  const std::string qualified = module_qualify_name(assembler.ctx.session, name);
  // Macros are looked up under the module-qualified name, constants under the bare name as
  // written.
  if (table.definitions.count(qualified) != 0 || ctx_constant_defined(assembler.ctx, name))
    return reject(assembler, name, AsmError::make(AsmErrorKind::MacroAlreadyDefined, name));

  // The brace must come off before the parameter loop, which would otherwise meet it as a token
  // that is neither a name nor a comma and reject the line.
  const bool braced = take_trailing_brace(assembler);
  std::vector<std::string> params;
  // Alternates between expecting a name and a comma. For `a, b` it goes true, false, true, false;
  // with no parameters the loop never runs and the list stays empty.
  bool expect_name = true;
  while (const Token* token = stmt_peek(assembler)) {
    const std::string text = written_text(stmt_peek_entry(assembler), *token);
    Token taken = std::move(stmt_next_token(assembler)).value();
    if (expect_name) {
      if (taken.is(TokenKind::Identifier)) {
        params.push_back(taken.text);
        expect_name = false;
        continue;
      }
      if (macro_name_is_reserved(taken))
        return reject(assembler, qualified, AsmError::make(AsmErrorKind::ReservedWordMacroParameter, text));
      return reject(assembler, qualified, AsmError::make(AsmErrorKind::ExpectedParameterName, text));
    }
    if (!taken.is_punct(Punct::Comma)) return reject(assembler, qualified, AsmError(AsmErrorKind::ExpectedComma));
    expect_name = true;
  }
  table.recording_name = qualified;
  table.recording = true;
  table.discarding = false;
  table.brace_body = braced;
  // Taken before the insertion, so the new macro is not counted: with three macros defined, the
  // fourth stores 3. The duplicate check above ensures that the key is new.
  const std::size_t defined_before = table.definitions.size();
  table.definitions[qualified] = MacroDefinition{std::move(params), {}, 0, defined_before};
  return Items{};
}

DirectiveResult directive_endm(Assembler& assembler) {
  if (auto ended = macro_end(assembler.macros, assembler); !ended) return Err{std::move(ended).error()};
  return Items{};
}

// Handles two forms: a count alone opens a block whose lines are collected later, while a count, a
// comma and a statement are expanded here at once.
DirectiveResult directive_rep(Assembler& assembler) {
  // This copy is made before the count is evaluated, since evaluation uses up tokens and the
  // count's own tokens are needed afterwards.
  const std::vector<Token> copied = remaining_tokens(assembler);
  assembler.flags.reads_location = token_list_uses_current_address(copied);
  if (copied.empty()) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  auto count = stmt_eval_int_range(assembler, 0, static_cast<std::int64_t>(kRepLineLimit) + 1, rep_count_error);
  if (!count) return Err{std::move(count).error()};
  if (!assembler.flags.reads_location) {
    // A count that reads a label is checked again once the labels are placed.
    const std::size_t used = copied.size() - stmt_tokens_left(assembler);
    // The count's tokens are the first `used` of the copy. In `REP 4, ldi` three tokens were
    // copied and two are left, so one is recorded. This must happen before the brace is taken, or
    // the brace would be counted as part of the expression.
    settled_value_record(assembler, SettledWhat::Count, std::span<const Token>(copied.data(), used), *count);
  }
  const bool braced = take_trailing_brace(assembler);
  if (!stmt_has_tokens(assembler)) {
    // Starting from a fresh state and an empty body keeps anything from an earlier block out of
    // this one.
    assembler.collect = CollectState{};
    assembler.collect.kind = CollectKind::Rep;
    assembler.collect.counter = *count;
    assembler.collect.braced = braced;
    assembler.macros.rep_body.clear();
    return Items{};
  }
  if (!stmt_accept_comma(assembler)) {
    AsmDiagnostic diag = asm_error_at(assembler, AsmError(AsmErrorKind::ExpectedCommaAfterRepCount));
    diag.help = "write `REP 32, ldi`, or open a block with `REP 32`";
    return Err{std::move(diag)};
  }
  const SessionState& s = assembler.ctx.session;
  MacroLine line;
  line.position = MacroLinePosition{s.line_text, ctx_current_file_name(s), ctx_current_line(s), std::nullopt};
  // Inside an expansion the recorded expansion line, when there is one, replaces the position
  // built from the session.
  if (asm_in_expansion(assembler) && assembler.macros.expansion_line) line.position = *assembler.macros.expansion_line;
  line.entries = stmt_take_rest_entries(assembler);
  if (auto checked = rep_check_repeatable(assembler, line.entries); !checked) return Err{std::move(checked).error()};
  std::vector<MacroLine> lines;
  lines.push_back(std::move(line));
  // A repeated line that defines a local label needs a serial number of its own, or two
  // such REPs in one scope would define the same labels.
  const std::uint64_t serial = rep_lines_define_labels(lines) ? assembler.macros.rep_counter++ : 0;
  // The lower bound of 0 on the count makes the conversion to unsigned keep its value.
  if (auto expanded = rep_expand(assembler, lines, static_cast<std::uint64_t>(*count), serial); !expanded)
    return Err{std::move(expanded).error()};
  return Items{};
}

// There is no success path here, so an ENDR that closes a block has to be consumed while the block
// is collected.
DirectiveResult directive_endr(Assembler& assembler) {
  return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndrWithoutRep))};
}

}  // namespace morvane
