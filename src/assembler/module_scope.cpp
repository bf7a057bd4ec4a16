// Reading module names and closing MODULE/LIBRARY scopes.
#include "assembler/module_scope.hpp"

#include <algorithm>
#include <tuple>

#include "assembler/macro_call.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "support/utf8.hpp"

namespace morvane {

Result<std::string, AsmDiagnostic> module_read_name(Assembler& assembler, std::string_view word) {
  if (auto name = stmt_next_name_or_text(assembler)) return std::move(*name);
  // The reader turns the word `equ` into the `=` operator; as a name it keeps its spelling.
  const LexToken* entry = stmt_peek_entry(assembler);
  const std::string written = entry ? entry->text : std::string();
  const Token* next = stmt_peek(assembler);
  if (next != nullptr && next->is_op(Operator::Assign) && utf8_to_lower(written) == "equ") {
    (void)stmt_next_token(assembler);
    return written;
  }
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  if (token->is(TokenKind::Str)) return token->text;
  const std::string shown = written.empty() ? token_display(*token) : written;
  return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ExpectedNameAfter, std::string(word), shown))};
}

Result<void, AsmDiagnostic> module_end(Assembler& assembler) {
  SessionState& s = assembler.ctx.session;
  if (s.modules.empty()) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndmoduleWithoutModule))};
  chunk_close(assembler);
  ctx_bind_pending_label(assembler.ctx);
  module_stack_pop(s);
  // A library's scope is always the outermost one. When ENDMODULE closes it early, the
  // end of the library's file must not pop a second scope, so its file mark is cleared.
  if (s.modules.empty()) {
    for (auto it = s.level_opened_library.rbegin(); it != s.level_opened_library.rend(); ++it) {
      if (*it) {
        *it = false;
        break;
      }
    }
  }
  return {};
}

namespace {

bool has_prefix(std::string_view text, std::string_view prefix) {
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A listed name is defined when something answers to it, or when it is the name of a
// STRUCT or ENUM whose members exist.
bool listed_name_defined(const Assembler& assembler, const std::string& listed) {
  const AssemblerContext& ctx = assembler.ctx;
  const SymbolTables& t = ctx.symbols;
  const std::string key = fold(ctx, listed);
  if (t.labels().count(key) || t.constants().count(key) || t.struct_definitions.count(key)) return true;
  if (macro_table_contains(assembler.macros, listed)) return true;
  const std::string members = key + ".";
  const auto member_of = [&](const auto& entry) { return has_prefix(entry.first, members); };
  return std::any_of(t.constants().begin(), t.constants().end(), member_of) ||
         std::any_of(t.labels().begin(), t.labels().end(), member_of);
}

}  // namespace

void check_interface_lists(Assembler& assembler) {
  struct Listed {
    PositionRecord position;
    std::string name;
    std::string library;
  };
  const SymbolTables& t = assembler.ctx.symbols;
  std::vector<Listed> listed;
  for (const auto& [library, entry] : t.interfaces) {
    for (const std::string& name : entry.names) {
      auto at = t.interface_positions.find(name);
      listed.push_back(Listed{at != t.interface_positions.end() ? at->second : entry.position, name, library});
    }
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return std::tie(a.position.file, a.position.line, a.name) < std::tie(b.position.file, b.position.line, b.name);
  });
  for (const Listed& item : listed) {
    if (listed_name_defined(assembler, item.name)) continue;
    const std::string prefix = item.library + ".";
    const std::string shown = item.name.rfind(prefix, 0) == 0 ? item.name.substr(prefix.size()) : item.name;
    AsmError error = AsmError::make(AsmErrorKind::InterfaceUndefinedSymbol, item.library, shown);
    AsmDiagnostic diag = diag_error_at(DiagLocation{item.position.file, item.position.line, 0}, error);
    diag.source_line = item.position.text;
    assembler.errors.push_back(std::move(diag));
  }
}

}  // namespace morvane
