/*
 * Warns about labels that are defined but not used. Pending uses are committed first, then use
 * marks are spread across each STRUCT instance and its members, and what is still unmarked and not
 * exempt becomes a warning. Lint levels are applied last, over the assembler's warning and error
 * lists.
 */
#include "assembler/unused_labels.hpp"

#include <algorithm>

namespace morvane {

void asm_report_unused_labels(Assembler& assembler) {
  AssemblerContext& ctx = assembler.ctx;
  ctx_commit_symbol_uses(ctx);
  SymbolTables& symbols = ctx.symbols;

  // A STRUCT instance and its members count as one: one use marks them all. The marks
  // are judged as they stood before this step.
  std::vector<std::string> group_marks;
  auto used = [&](const std::string& name) {
    auto it = symbols.definition_sites().find(name);
    return it != symbols.definition_sites().end() && it->second.used != 0;
  };
  // This loop only collects names. Marking them here would let an instance that is also a member
  // of another pass on its fresh mark, and the result would depend on the order of visits.
  for (const auto& [instance, members] : symbols.struct_instances) {
    bool any = used(instance);
    for (const auto& member : members) any = any || used(member);
    if (!any) continue;
    group_marks.push_back(instance);
    group_marks.insert(group_marks.end(), members.begin(), members.end());
  }
  for (const auto& name : group_marks)
    if (auto it = symbols.definition_sites().find(name); it != symbols.definition_sites().end())
      it->second.used = 1;

  struct Unused {
    std::string name;
    std::string file;
    std::int64_t line;
  };
  std::vector<Unused> unused;
  for (const auto& [name_view, site] : symbols.definition_sites()) {
    if (site.used != 0) continue;
    const std::string name(name_view);
    if (symbols.keep.count(name) || symbols.global.count(name) || ctx.swept_names.count(name) ||
        ctx.decision_links.falls_through(symbols.names, name))
      continue;
    if (std::find(symbols.global_list.begin(), symbols.global_list.end(), name) != symbols.global_list.end())
      continue;
    unused.push_back(Unused{name, site.file, site.line});
  }
  // Orders the warnings by file, line and name, so the output does not follow the table's own
  // order.
  std::stable_sort(unused.begin(), unused.end(), [](const Unused& x, const Unused& y) {
    if (x.file != y.file) return x.file < y.file;
    if (x.line != y.line) return x.line < y.line;
    return x.name < y.name;
  });
  for (const auto& u : unused) {
    assembler.warnings.push_back(diag_from_asm_error(
        Severity::Warning, asm_error_code(AsmErrorKind::UnusedLabel), DiagLocation{u.file, u.line, 0},
        AsmError::make(AsmErrorKind::UnusedLabel, u.name)));
  }
  // Must follow the loop above, or the new warnings would miss their lint levels.
  apply_assembler_lint_levels(assembler.lints, assembler.warnings, assembler.errors);
}

}  // namespace morvane
