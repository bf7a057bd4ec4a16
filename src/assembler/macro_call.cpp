// Macro calls: a statement whose first word names a macro.
#include "assembler/macro_call.hpp"

#include <utility>

#include <fmt/core.h>

#include "assembler/statement_cursor.hpp"
#include "support/text_util.hpp"
#include "support/utf8.hpp"

namespace morvane {

std::optional<std::string> macro_find_in_scope(const Assembler& assembler, const std::string& name) {
  for (const std::string& candidate : module_candidate_names(assembler.ctx.session, name))
    if (macro_table_contains(assembler.macros, candidate)) return candidate;
  return std::nullopt;
}

MacroResult macro_invoke(Assembler& assembler, const std::string& name) {
  // Taking the arguments empties the statement, so they are held here before the replay installs
  // the body lines in its place.
  const std::vector<LexToken> args = stmt_take_rest_entries(assembler);
  if (auto expanded = macro_expand(assembler.macros, assembler, name, args); !expanded) return expanded;
  SessionState& s = assembler.ctx.session;
  // The name is switched only after macro_expand has accepted the call, and put back after the
  // replay whether that failed or not, so a nested call leaves the outer macro's name in place.
  std::optional<std::string> outer = std::exchange(s.macro_name, name);
  MacroResult result = macro_replay_frame(assembler);
  s.macro_name = std::move(outer);
  return result;
}

MacroResult macro_call(Assembler& assembler, const std::string& name) {
  return macro_invoke(assembler, macro_find_in_scope(assembler, name).value_or(name));
}

std::optional<MacroResult> macro_name_statement(Assembler& assembler, const std::string& name, bool label_flag) {
  if (assembler.macros.definitions.empty()) return std::nullopt;
  const SessionState& s = assembler.ctx.session;
  const std::optional<std::string> macro = macro_find_in_scope(assembler, name);
  if (!macro) return std::nullopt;
  const bool expansion = asm_in_expansion(assembler);
  // Indentation alone does not make `.loop` or `size = 4` a call. Replayed lines have `indented`
  // cleared, so being in an expansion is tested apart.
  const bool indented = s.indented && !expansion && !name.empty() && name.front() != '.' &&
                        !stmt_peek_token_is(assembler, Token::op(Operator::Assign));
  if (expansion || indented || label_flag) {
    return macro_invoke(assembler, *macro);
  }
  // A column-0 name is a label even when a macro has that name.
  if (!name.empty() && name.back() != ':') {
    asm_warn(assembler, AsmError::make(AsmErrorKind::LabelAtColumnZero, name),
             fmt::format("write `{}:` if a label is meant", name));
  }
  return std::nullopt;
}

std::optional<std::string> macro_suggestion(const Assembler& assembler, const std::string& lower) {
  const std::string* first = nullptr;
  std::size_t first_order = 0;
  for (const auto& [name, definition] : assembler.macros.definitions) {
    // Definitions no earlier than the best so far are skipped before the distance is worked out:
    // with order 5 held, 7 is passed over and 2 is still compared.
    if (first != nullptr && definition.definition_order >= first_order) continue;
    // Distance 0 is refused too, so a name that differs only in case is not suggested.
    if (edit_distance(lower, utf8_to_lower(name)) != 1) continue;
    first = &name;
    first_order = definition.definition_order;
  }
  if (first == nullptr) return std::nullopt;
  return *first;
}

}  // namespace morvane
