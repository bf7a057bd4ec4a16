/*
 * Reads option lists of the form `name = value, name = value` from the current statement and looks
 * values up by name. A caller can first peek whether a named option follows, or reject one where
 * only positional operands fit, without using up tokens. Parsing then consumes the pairs one by
 * one. Names are stored in lower case, so the accepted names and the names looked up must be lower
 * case too.
 */
#include "assembler/named_args.hpp"

#include <algorithm>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

// Directive words are allowed as option names because an option may share its spelling with a
// directive. Other token kinds give no name.
std::optional<std::string> named_arg_opt_clone(const Token& token) {
  if (token.is(TokenKind::Identifier)) return utf8_to_lower(token.text);
  if (token.is(TokenKind::Directive)) return utf8_to_lower(directive_kind_to_string(token.directive_kind()));
  return std::nullopt;
}

// A name alone is not enough, since a positional expression can also start with an identifier; the
// `=` after it decides.
bool tokens_next_is_named_arg(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  const Token* after = stmt_peek(assembler, 1);
  return next != nullptr && after != nullptr && named_arg_opt_clone(*next) && after->is_op(Operator::Assign);
}

Result<void, AsmDiagnostic> stmt_reject_named_arg(Assembler& assembler, std::string_view directive) {
  if (!tokens_next_is_named_arg(assembler)) return {};
  return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::MixedPositionalAndNamed, directive))};
}

// At least one option is required, and a comma must be followed by another: an empty list and a
// trailing comma both end in ExpectedOptionName.
Result<NamedArgList, AsmDiagnostic> named_args_parse(Assembler& assembler, std::string_view directive,
                                                     std::span<const std::string_view> accepted) {
  NamedArgList list;
  for (;;) {
    const Token* next = stmt_peek(assembler);
    // The name is copied into a string of its own before the token behind `next` is consumed.
    std::optional<std::string> name = next ? named_arg_opt_clone(*next) : std::nullopt;
    if (!name)
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ExpectedOptionName, directive, joined(accepted)))};
    (void)stmt_next_token(assembler);
    // Tested before the `=` is expected, so a line that stops after the name reports its end.
    if (!stmt_has_tokens(assembler)) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnexpectedEndOfLine))};
    if (auto eq = stmt_expect_token(assembler, Token::op(Operator::Assign)); !eq) return Err{std::move(eq).error()};
    if (std::find(accepted.begin(), accepted.end(), *name) == accepted.end())
      return Err{asm_error_at(assembler,
                              AsmError::make(AsmErrorKind::UnknownNamedOption, *name, directive, joined(accepted)))};
    // Names are already lower-cased, so `Size = 1, size = 2` is a duplicate.
    if (named_arg_list_contains(list, *name))
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::DuplicateNamedOption, *name, directive))};
    TakenOperand operand = stmt_take_operand(assembler);
    // An empty operand is accepted only when a quoted string comes next; that one token then
    // becomes the value.
    if (operand.tokens.empty()) {
      const Token* value = stmt_peek(assembler);
      if (value == nullptr) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnexpectedEndOfLine))};
      if (!value->is(TokenKind::Str))
        return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
      operand.tokens.push_back(stmt_next_token(assembler).value());
    }
    list.push_back(NamedArg{std::move(*name), std::move(operand.tokens)});
    // Without a comma the list is complete, and whatever follows stays in the statement for the
    // caller.
    if (!stmt_accept_comma(assembler)) return list;
  }
}

// The pointer refers into `list`, so it is valid only while the list lives and is not changed.
// Null means the option was not given.
const std::vector<Token>* named_arg_find(const NamedArgList& list, std::string_view name) {
  for (const NamedArg& arg : list)
    if (arg.name == name) return &arg.value;
  return nullptr;
}

bool named_arg_list_contains(const NamedArgList& list, std::string_view name) {
  return named_arg_find(list, name) != nullptr;
}

}  // namespace morvane
