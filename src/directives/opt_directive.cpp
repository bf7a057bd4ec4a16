// OPT (also `#pragma`): changes one assembler setting from its line on.
#include <string>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "context/device.hpp"
#include "directives/directives.hpp"
#include "lex/classify.hpp"

namespace morvane {

namespace {

// Accepts either a token the lexer already marked as an option or a directive word that shares its
// spelling with one; other tokens give nullopt.
std::optional<OptionName> option_of(const Token& token) {
  if (token.is(TokenKind::OptionName)) return token.option_code();
  if (token.is(TokenKind::Directive)) {
    // device, target and format are directive words too; the option reads them by name.
    std::string_view name = directive_kind_to_string(token.directive_kind());
    while (!name.empty() && name.front() == '!') name.remove_prefix(1);
    // The lookup sees the word without its leading `!`, so `!device` and `device` would find the
    // same option.
    return option_name_index(name);
  }
  return std::nullopt;
}

// Puts one space between tokens whatever the source had, so it shows the expression but not its
// exact layout.
std::string joined_display(std::span<const Token> tokens) {
  std::string text;
  for (const Token& token : tokens) {
    if (!text.empty()) text += ' ';
    text += format_display_string(token);
  }
  return text;
}

// Takes a whole expression as its value and evaluates it at once, refusing operands that could
// only be settled later.
DirectiveResult opt_max_code_size(Assembler& assembler) {
  const TakenOperand operand = stmt_take_operand(assembler);
  // The limit must be known now: a label (defined or not yet) or `$` has no final value.
  if (operand.needs_later || expr_tokens_need_deferral(assembler, operand.tokens)) {
    AsmDiagnostic diag =
        asm_error_at(assembler, AsmError::make(AsmErrorKind::LabelInOpt, joined_display(operand.tokens)));
    return Err{diag_with_help_str(std::move(diag), "use a constant expression")};
  }
  // An empty operand is refused here, before the evaluator is given an empty token list.
  if (operand.tokens.empty()) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression))};
  auto value = expr_parse_eval(assembler, operand.tokens);
  if (!value) return Err{asm_error_at(assembler, std::move(value).error())};
  // 0 takes the explicit limit away again, leaving the device's own.
  if (*value == 0) assembler.settings.max_code_size.reset();
  // Reached for 0 as well: the reset above clears only the explicit setting, and the device target
  // is still handed the 0.
  set_max_code_size(asm_device_target(assembler), static_cast<std::uint64_t>(*value));
  return std::vector<DataItem>{};
}

}  // namespace

// Reads the option word, then its value, and applies the setting straight away, so only statements
// handled afterwards see it. It produces no items.
DirectiveResult directive_opt(Assembler& assembler) {
  auto word = stmt_next_token(assembler);
  if (!word) return Err{std::move(word).error()};
  const std::optional<OptionName> option = option_of(*word);
  if (!option)
    return Err{asm_error_at(
        assembler, AsmError::make(AsmErrorKind::UnknownAssemblerOption, format_display_string(*word)))};
  // This branch leaves before a value is read, because a size may be an expression of several
  // tokens while the other options take exactly one.
  if (*option == OptionName::MaxCodeSize) return opt_max_code_size(assembler);

  // The value as written, which keeps the spelling of a device or format name.
  std::string value_text;
  // The text must be captured while the token is still waiting; after stmt_next_token the peek
  // would describe what follows it.
  if (const LexToken* entry = stmt_peek_entry(assembler)) value_text = entry->text;
  if (value_text.empty())
    if (const Token* next = stmt_peek(assembler)) value_text = format_display_string(*next);
  auto value = stmt_next_token(assembler);
  if (!value) return Err{std::move(value).error()};

  switch (*option) {
    case OptionName::Verbose:
    case OptionName::Cspect:
    case OptionName::Z80n:
    case OptionName::CaseInsensitive: {
      // Only a boolean token is accepted for these four, and the message shows the value as it was
      // written.
      if (!value->is(TokenKind::Bool)) {
        const std::string_view shown = option_name_display(static_cast<std::uint8_t>(*option));
        return Err{
            asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidOptionValue, value_text, shown))};
      }
      // One value serves four options that are stored in different places: the settings, the
      // assembler, the session and the symbol tables.
      const bool on = value->bool_value();
      if (*option == OptionName::Verbose) assembler.settings.verbose = on;
      if (*option == OptionName::Cspect) assembler.cspect = on;
      if (*option == OptionName::Z80n) assembler.ctx.session.z80n = on;
      if (*option == OptionName::CaseInsensitive) assembler.ctx.symbols.case_insensitive = on;
      break;
    }
    case OptionName::Device:
    case OptionName::Target:
      // `device` and `target` have the same effect.
      select_device(asm_device_target(assembler), value_text);
      break;
    case OptionName::Format:
      if (auto selected = select_output_format(asm_device_target(assembler), value_text); !selected)
        return Err{std::move(selected).error()};
      break;
    // opt_max_code_size has already returned for this option, so there is nothing left to do here.
    case OptionName::MaxCodeSize:
      break;
  }
  return std::vector<DataItem>{};
}

}  // namespace morvane
