// Constants defined from text (NAME=VALUE settings and statements) and the built-in
// symbols every expression may name.
#include <algorithm>

#include "context/assembler_context.hpp"
#include "context/qualified_lookup.hpp"
#include "lex/number.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

enum class Builtin { Asmpc, Codesize, Tstates, Bank, Page, Slot, Line };

std::optional<Builtin> builtin_named(std::string_view name) {
  // Every built-in name is ASCII, so a name with other characters is none of them;
  // only such names would need full Unicode lower-casing.
  if (name.size() < 4 || name.size() > 9) return std::nullopt;
  // Every built-in begins with `_`, `a`, `c` or `t`: most names end here without a copy.
  switch (name.front()) {
    case '_': case 'a': case 'A': case 'c': case 'C': case 't': case 'T': break;
    default:
      if (static_cast<unsigned char>(name.front()) < 0x80) return std::nullopt;
  }
  std::string lower;
  lower.reserve(name.size());
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      lower = utf8_to_lower(name);
      break;
    }
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  static constexpr std::pair<std::string_view, Builtin> kNames[] = {
      {"_asmpc", Builtin::Asmpc},      {"asmpc", Builtin::Asmpc},      {"_codesize", Builtin::Codesize},
      {"codesize", Builtin::Codesize}, {"_tstates", Builtin::Tstates}, {"tstates", Builtin::Tstates},
      {"_bank", Builtin::Bank},        {"_page", Builtin::Page},       {"_slot", Builtin::Slot},
      {"_line", Builtin::Line},
  };
  for (const auto& [spelling, which] : kNames)
    if (lower == spelling) return which;
  return std::nullopt;
}

// The value of a definition text after its "=": a quoted text, a number, or the text.
ExprValue definition_value(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return ExprValue(v.substr(1, v.size() - 2));
  if (auto number = parse_number(v)) return ExprValue(*number);
  return ExprValue(v);
}

}  // namespace

std::optional<std::int64_t> ctx_builtin_symbol_named(const AssemblerContext& context, std::string_view name) {
  const auto which = builtin_named(name);
  if (!which) return std::nullopt;
  const SessionState& s = context.session;
  const auto slot = static_cast<std::size_t>((static_cast<std::uint64_t>(s.statement_location) >> 13) & 7);
  switch (*which) {
    case Builtin::Asmpc:
      return s.statement_location;
    case Builtin::Codesize:
      return s.location;
    case Builtin::Tstates:
      return s.tstates;
    case Builtin::Bank:
      return bank_of_page(s.slot_pages[slot]);
    case Builtin::Page:
      return s.slot_pages[slot];
    case Builtin::Slot:
      return static_cast<std::int64_t>(slot);
    case Builtin::Line:
      return s.line_numbers.empty() ? 0 : s.line_numbers.back();
  }
  return std::nullopt;
}

std::optional<std::int64_t> ctx_symbol_value(const AssemblerContext& context, std::string_view name) {
  if (auto builtin = ctx_builtin_symbol(context, name)) return builtin;
  const std::string folded = fold(context, name);
  auto c = context.symbols.constants().find(folded);
  if (c != context.symbols.constants().end() && c->second.is_number()) return c->second.number();
  auto l = context.symbols.labels().find(folded);
  if (l != context.symbols.labels().end()) return l->second;
  return std::nullopt;
}

Result<void, AsmDiagnostic> ctx_define_from_text(AssemblerContext& context, std::string_view name,
                                                 ExprValue value) {
  SymbolTables& t = context.symbols;
  // Outside a MODULE a global name is its own qualified name: no text is built for it. The
  // name enters the shared index once; every per-name table below takes its number.
  std::string qualified_text;
  const std::string_view q = name_is_own_qualified(context, name)
                                 ? name
                                 : std::string_view(qualified_text = ctx_qualify_for_definition(context, name));
  const std::uint32_t id = t.names.intern(q, text_hash(q));
  if (!t.constants().try_emplace_id(id, std::move(value)).second)
    return Err{ctx_error_at_current(context, AsmError::make(AsmErrorKind::AlreadyDefined, name))};
  const ScopeNames& scope = context.session.scope;
  if (!name.empty() && name.front() == '.')
    t.scope_records().set_id(id, scope.module_path, local_name_owner(scope), name.substr(1));
  else
    t.scope_records().set_id(id, scope.module_path, name, {});
  t.set_definition_site(id, ctx_current_file_name(context.session), ctx_current_line(context.session), 1);
  return {};
}

Result<void, AsmDiagnostic> ctx_apply_definitions(AssemblerContext& context, const std::string& file_name,
                                                  std::span<const std::string> definitions) {
  SessionState& s = context.session;
  s.line_numbers.push_back(0);
  s.file_names.push_back(file_name);
  s.line_overrides.push_back(LineOverride{});
  s.level_opened_library.push_back(false);
  s.scope.current_label.clear();

  for (const std::string& text : definitions) {
    const std::size_t eq = text.find('=');
    const std::string name = eq == std::string::npos ? text : text.substr(0, eq);
    ExprValue value =
        eq == std::string::npos ? ExprValue(std::int64_t{1}) : definition_value(text.substr(eq + 1));
    if (ctx_constant_defined(context, name)) continue;
    auto defined = ctx_define_from_text(context, name, std::move(value));
    if (!defined) return Err{std::move(defined).error()};
  }
  return {};
}

}  // namespace morvane
