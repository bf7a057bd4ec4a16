// IF, IFDEF, IFNDEF, ELSE and ENDIF: the handlers that open, switch and close conditional
// levels. Which statements a level lets through is decided by the statement processor
// before each statement; these handlers only run for statements it lets through.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "assembler/block_state.hpp"
#include "assembler/macro_call.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"
#include "directives/directives.hpp"

namespace morvane {

namespace {

// The operators a condition may use, for the help text of a condition that cannot be read.
constexpr std::string_view kConditionOperators[] = {"==", "!=", "<=", ">=", "<<", ">>", "&&", "||", "<", ">",
                                                    "!",  "=",  "+",  "-",  "*",  "/",  "&",  "|",  "^"};

// The line up to its comment: a `;` outside quotes starts one.
std::string without_comment(const std::string& line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"') {
      quote = c;
    } else if (c == '\'' && i + 2 < line.size() && line[i + 2] == '\'') {
      i += 2;  // a character literal such as ';'
    } else if (c == ';') {
      return line.substr(0, i);
    }
  }
  return line;
}

// The condition as the user wrote it: the line after its `if` word, else the tokens.
// The comment is left out so that the message quotes only the condition.
std::string condition_text(const Assembler& assembler, const std::vector<Token>& kept) {
  const std::string line = without_comment(assembler.ctx.session.line_text);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) continue;
    if (std::tolower(static_cast<unsigned char>(line[i])) != 'i' ||
        std::tolower(static_cast<unsigned char>(line[i + 1])) != 'f')
      continue;
    std::string rest = line.substr(i + 2);
    const auto begin = rest.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) break;
    const auto end = rest.find_last_not_of(" \t\r\n");
    return rest.substr(begin, end - begin + 1);
  }
  std::string text;
  for (const Token& token : kept) {
    if (!text.empty()) text += ' ';
    text += format_display_string(token);
  }
  return text;
}

DirectiveResult invalid_condition(Assembler& assembler, const std::vector<Token>& kept, bool braced) {
  const std::string text = condition_text(assembler, kept);
  cond_push(assembler, ConditionalState::SkippedOuter, braced);
  stmt_discard_rest(assembler);
  AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidIfCondition, text));
  std::string operators;
  for (std::string_view op : kConditionOperators) {
    if (!operators.empty()) operators += ' ';
    operators += op;
  }
  diag.help = fmt::format("operators: {}. A comparison yields 1 or 0", operators);
  return Err{std::move(diag)};
}

// The name an IFDEF or IFNDEF tests, taken from the statement; none when the next token
// cannot name a constant.
std::optional<std::string> take_tested_name(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr) return std::nullopt;
  std::optional<std::string> name;
  if (next->is(TokenKind::Identifier))
    name = next->text;
  else if (next->is(TokenKind::Directive))
    name = token_resolve_name(assembler, next->directive_kind());
  if (name) (void)stmt_next_token(assembler);
  return name;
}

}  // namespace

DirectiveResult directive_if(Assembler& assembler) {
  const bool braced = take_trailing_brace(assembler);
  const std::vector<Token> kept = stmt_rest_tokens(assembler);
  auto value = stmt_eval_operand(assembler);
  if (!value) {
    AsmDiagnostic diag = std::move(value).error();
    if (diag.code != asm_error_code(AsmErrorKind::UndefinedSymbol))
      return invalid_condition(assembler, kept, braced);
    cond_push(assembler, ConditionalState::SkippedOuter, braced);
    if (!diag.help)
      diag.help = "IF is evaluated where it is written. A name defined further down is not yet known";
    return Err{std::move(diag)};
  }
  if (stmt_has_tokens(assembler)) return invalid_condition(assembler, kept, braced);
  if (!value.value()) {
    cond_push(assembler, ConditionalState::SkippedOuter, braced);
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression))};
  }
  const std::int64_t condition = *value.value();
  settled_value_record(assembler, SettledWhat::IfCondition, kept, condition);
  cond_push_level(assembler, condition != 0, braced);
  return std::vector<DataItem>{};
}

DirectiveResult ifdef_directive(Assembler& assembler, bool sense) {
  const std::optional<std::string> name = take_tested_name(assembler);
  if (!name) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidConstantDefinition))};
  const bool braced = take_trailing_brace(assembler);
  const bool defined = ctx_constant_defined(assembler.ctx, *name);
  // A macro is no constant: say so rather than let the test quietly come out false.
  if (!defined && macro_find_in_scope(assembler, *name))
    asm_warn(assembler, AsmError::make(AsmErrorKind::IfdefTestsMacro, *name),
             fmt::format("`ifdef` and `ifndef` test constants. Define `{} equ 1`", *name));
  cond_push_level(assembler, defined == sense, braced);
  return std::vector<DataItem>{};
}

DirectiveResult directive_ifdef(Assembler& assembler) { return ifdef_directive(assembler, true); }
DirectiveResult directive_ifndef(Assembler& assembler) { return ifdef_directive(assembler, false); }

DirectiveResult directive_else(Assembler& assembler) {
  const bool braced = take_trailing_brace(assembler);
  if (assembler.conditional_levels.empty())
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::ElseWithoutIf))};
  // The level keeps its opening position; its brace flag is now this line's.
  ConditionalLevel& level = assembler.conditional_levels.back();
  level.braced = braced;
  switch (level.state) {
    case ConditionalState::Taking: level.state = ConditionalState::Done; break;
    case ConditionalState::SkippingToElse: level.state = ConditionalState::TakingElse; break;
    case ConditionalState::TakingElse:
    case ConditionalState::Done: return Err{asm_error_at(assembler, AsmError(AsmErrorKind::SecondElse))};
    case ConditionalState::SkippedOuter: break;
  }
  return std::vector<DataItem>{};
}

DirectiveResult directive_endif(Assembler& assembler) {
  if (auto ended = cond_end(assembler); !ended) return Err{std::move(ended).error()};
  return std::vector<DataItem>{};
}

}  // namespace morvane
