// Name qualification: module paths, local labels under the last global label, and
// case folding of every key that the symbol tables store.
#include <algorithm>

#include "context/assembler_context.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// Folds a key where it is, so that callers which already own the text make no second copy.
void fold_in_place(std::string& name, bool case_insensitive) {
  if (!case_insensitive) return;
  // Plain ASCII upper-cases byte by byte; anything else takes full Unicode mapping.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return;
  }
  // Upper-casing can change the number of bytes, so the text is replaced rather than edited in
  // place.
  name = utf8_to_upper(name);
}

}  // namespace

std::string fold_name(const std::string& name, bool case_insensitive) {
  std::string out = name;
  fold_in_place(out, case_insensitive);
  return out;
}

std::string fold(const AssemblerContext& context, std::string_view text) {
  std::string out(text);
  fold_in_place(out, context.symbols.case_insensitive);
  return out;
}

static bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The current label may already carry the module path. With module `a.b`, label `main` gives
// `a.b.main`, and label `a.b.main` is returned as it is. The folded copies serve only the
// comparison; the result keeps its spelling, and callers fold it.
std::string scope_prefix(const ScopeNames& scope, bool case_insensitive) {
  if (scope.current_label.empty()) return scope.module_path;
  if (scope.module_path.empty()) return scope.current_label;
  const std::string label = fold_name(scope.current_label, case_insensitive);
  // The dot belongs to the comparison: without it, module `lib` would seem to be part of the label
  // `library.x`.
  const std::string module = fold_name(scope.module_path, case_insensitive) + ".";
  if (starts_with(label, module)) return scope.current_label;
  return scope.module_path + "." + scope.current_label;
}

std::string ctx_scope_prefix(const AssemblerContext& context) {
  return scope_prefix(context.session.scope, context.symbols.case_insensitive);
}

// Gives the folded key under which a use of a name is looked up. In module `m` under label `main`,
// `.loop` becomes `m.main.loop`, and `x` becomes `m.x` whether or not that is defined.
std::string ctx_qualify_name(const AssemblerContext& context, std::string_view name) {
  const std::string& module = context.session.scope.module_path;
  std::string qualified;
  if (!name.empty() && name.front() == '.') {
    qualified = ctx_scope_prefix(context);
    qualified.append(name);
  } else if (module.empty()) {
    qualified = std::string(name);
  } else if (name.find('.') == std::string_view::npos) {
    qualified = module + "." + std::string(name);
  } else {
    // A dotted name may already be a full path, so `x.y` in module `m` becomes `m.x.y` only if a
    // label or constant of that name is known at this moment. The same text can thus qualify
    // differently before and after the definition.
    std::string candidate = module + "." + std::string(name);
    const std::string folded = fold(context, candidate);
    const auto& t = context.symbols;
    qualified =
        t.labels().count(folded) || t.constants().count(folded) ? std::move(candidate) : std::string(name);
  }
  fold_in_place(qualified, context.symbols.case_insensitive);
  return qualified;
}

// The result is a view into scope.current_label, so it must not be used after that string changes.
// Module `gfx` and label `gfx.draw` give `draw`. The length is tested first, so that the index of
// the dot is inside the text.
std::string_view local_name_owner(const ScopeNames& scope) {
  std::string_view owner = scope.current_label;
  const std::string& module = scope.module_path;
  if (!module.empty() && owner.size() > module.size() && owner[module.size()] == '.' &&
      owner.starts_with(module))
    owner.remove_prefix(module.size() + 1);
  return owner;
}

// Unlike a use, a definition never depends on what is already known: `x.y` in module `m` is always
// defined as `m.x.y`.
std::string ctx_qualify_for_definition(const AssemblerContext& context, std::string_view name) {
  // A local name is defined under the scope its uses look it up in, as a local label is.
  if (!name.empty() && name.front() == '.') return ctx_qualify_name(context, name);
  const std::string& module = context.session.scope.module_path;
  std::string qualified = module.empty() ? std::string(name) : module + "." + std::string(name);
  fold_in_place(qualified, context.symbols.case_insensitive);
  return qualified;
}

// Lists the whole module path first and the bare name last, without the modules between: in `a.b`,
// `T` gives `a.b.T` and `T`, but not `a.T`.
std::vector<std::string> module_candidate_names(const SessionState& session, const std::string& name) {
  std::vector<std::string> out;
  if (!session.scope.module_path.empty()) out.push_back(session.scope.module_path + "." + name);
  out.push_back(name);
  return out;
}

std::optional<std::string> struct_resolve_in_scope(const AssemblerContext& context, std::string_view name) {
  // Every label statement asks; most sources define no STRUCT at all.
  if (context.symbols.struct_definitions.empty()) return std::nullopt;
  // The first hit wins, so a STRUCT of the current module hides a global one of the same name. The
  // folded key is returned, ready for struct_find_definition.
  for (const std::string& candidate : module_candidate_names(context.session, std::string(name))) {
    std::string folded = fold(context, candidate);
    if (context.symbols.struct_definitions.count(folded)) return folded;
  }
  return std::nullopt;
}

std::optional<std::string> struct_resolve_global(const AssemblerContext& context, std::string_view name) {
  if (context.symbols.struct_definitions.empty()) return std::nullopt;
  std::string folded = fold(context, name);
  if (context.symbols.struct_definitions.count(folded)) return folded;
  return std::nullopt;
}

// Looks the name up as given, without folding or qualifying, so callers pass a key from one of the
// resolve functions. The pointer refers to the entry in the table itself.
const StructDefinition* struct_find_definition(const AssemblerContext& context, std::string_view name) {
  auto it = context.symbols.struct_definitions.find(std::string(name));
  return it == context.symbols.struct_definitions.end() ? nullptr : &it->second;
}

// The stack of open modules is left alone, so the next module_stack_push or module_stack_pop
// computes the path from that stack again and clears the label.
void ctx_set_scope(AssemblerContext& context, ScopeNames scope) { context.session.scope = std::move(scope); }

}  // namespace morvane
