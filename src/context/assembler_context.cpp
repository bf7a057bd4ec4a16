// Construction of a context, and the view through which diagnostics read its position.
#include "context/assembler_context.hpp"

namespace morvane {

AssemblerContext ctx_constructor() {
  AssemblerContext context;
  context.emitter = emitter_new();
  return context;
}

ReportPosition ContextReportView::report_position() const {
  const SessionState& s = context_.session;
  ReportPosition p;
  p.shown_file = ctx_current_file_name(s);
  p.shown_line = ctx_current_line(s);
  p.real_file = ctx_read_file_name(s);
  p.real_line = s.line_numbers.empty() ? 0 : s.line_numbers.back();
  p.has_override_file = !s.line_overrides.empty() && s.line_overrides.back().file.has_value();
  p.column = static_cast<std::uint64_t>(s.column < 0 ? 0 : s.column);
  p.line_text = s.line_text;
  return p;
}

std::optional<std::string> ContextReportView::macro_name() const { return context_.session.macro_name; }

std::string ContextReportView::module_path() const { return context_.session.scope.module_path; }

bool ContextReportView::defined_at_top_level(std::string_view name) const {
  if (ctx_builtin_symbol(context_, name)) return true;
  const std::string folded = fold(context_, name);
  return context_.symbols.constants().count(folded) || context_.symbols.labels().count(folded);
}

// Labels and constants together, in the order they were defined: a name's number in the
// index is that order, since defining a label or a constant is what first enters a name
// (every other column keys names already defined).
void ContextReportView::symbol_names(std::vector<std::string_view>& out) const {
  const SymbolTables& t = context_.symbols;
  const auto labels = t.labels();
  const auto constants = t.constants();
  out.reserve(out.size() + labels.size() + constants.size());
  for (std::uint32_t id = 0; id < t.names.size(); ++id)
    if (labels.find_id(id) != labels.end() || constants.find_id(id) != constants.end())
      out.push_back(t.names.text(id));
}

// Names are only ever added to the index and to the two tables, never taken out: while the
// index's count and the two tables' counts together stay, symbol_names gives the same names.
NearNameMemo* ContextReportView::near_name_memo(std::array<std::uint64_t, 2>& version) const {
  const SymbolTables& t = context_.symbols;
  version = {t.names.size(), std::uint64_t{t.labels().size()} + t.constants().size()};
  return &t.near_name_memo;
}

bool ContextReportView::script_library(std::vector<ScriptLibraryInfo>& out) const {
  // The engine handle and the library each take their own lock, one after the other.
  std::shared_ptr<ScriptEngine> engine =
      context_.script_engine.with([](const std::shared_ptr<ScriptEngine>& e) { return e; });
  std::vector<ScriptLibraryEntry> entries =
      context_.script_library.with([](const std::vector<ScriptLibraryEntry>& list) { return list; });
  out.clear();
  for (const ScriptLibraryEntry& entry : entries) {
    ScriptLibraryInfo info{entry.origin, {}};
    if (engine && entry.script) info.functions = engine->defined_functions(*entry.script);
    out.push_back(std::move(info));
  }
  return true;
}

std::optional<std::vector<std::string>> ContextReportView::interface_names(std::string_view library) const {
  auto it = context_.symbols.interfaces.find(std::string(library));
  if (it == context_.symbols.interfaces.end()) return std::nullopt;
  return it->second.names;
}

}  // namespace morvane
