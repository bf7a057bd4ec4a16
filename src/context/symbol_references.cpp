// Qualified lookups of the symbol tables, the noting and committing of symbol uses,
// and label extents.
#include <algorithm>
#include <map>
#include <optional>

#include "context/assembler_context.hpp"
#include "context/qualified_lookup.hpp"
#include "context/symbol_use_repeats.hpp"

namespace morvane {

// --- Qualified lookups -------------------------------------------------------------------

std::optional<std::int64_t> ctx_label_value(const AssemblerContext& context, std::string_view name) {
  if (auto builtin = ctx_builtin_symbol(context, name)) return builtin;
  return with_qualified_name(context, name, [&](std::string_view key) -> std::optional<std::int64_t> {
    auto it = context.symbols.labels().find(key);
    if (it == context.symbols.labels().end()) return std::nullopt;
    return it->second;
  });
}

std::optional<std::int64_t> ctx_constant_value(const AssemblerContext& context, std::string_view name) {
  return with_qualified_name(context, name, [&](std::string_view key) -> std::optional<std::int64_t> {
    auto it = context.symbols.constants().find(key);
    if (it == context.symbols.constants().end() || !it->second.is_number()) return std::nullopt;
    return it->second.number();
  });
}

std::optional<std::string> ctx_constant_string(const AssemblerContext& context, std::string_view name) {
  return with_qualified_name(context, name, [&](std::string_view key) -> std::optional<std::string> {
    auto it = context.symbols.constants().find(key);
    if (it == context.symbols.constants().end() || !it->second.is_string()) return std::nullopt;
    return it->second.string();
  });
}

bool ctx_label_defined(const AssemblerContext& context, std::string_view name) {
  return with_qualified_name(context, name, [&](std::string_view key) {
    return context.symbols.labels().find(key) != context.symbols.labels().end();
  });
}

bool ctx_constant_defined(const AssemblerContext& context, std::string_view name) {
  return with_qualified_name(context, name, [&](std::string_view key) {
    return context.symbols.constants().find(key) != context.symbols.constants().end();
  });
}

NameHolders ctx_name_tables(const AssemblerContext& context, std::string_view name) {
  return with_qualified_name(context, name, [&](std::string_view key) {
    // Labels and constants share one index: one probe answers for both.
    const SymbolTables& t = context.symbols;
    const std::uint32_t id = t.names.find(key, text_hash(key));
    return NameHolders{t.labels().find_id(id) != t.labels().end(), t.constants().find_id(id) != t.constants().end()};
  });
}

bool ctx_is_extern(const AssemblerContext& context, std::string_view name) {
  const auto& externs = context.symbols.externs;
  if (externs.empty()) return false;
  // A name that is its own qualified form is looked up once.
  if (name_is_own_qualified(context, name)) return externs.contains(name);
  return with_qualified_name(context, name, [&](std::string_view key) { return externs.contains(key); }) ||
         externs.contains(name);
}

// --- Symbol uses -------------------------------------------------------------------------

namespace {

std::string_view current_file_view(const SessionState& s) {
  if (!s.line_overrides.empty() && s.line_overrides.back().file) return *s.line_overrides.back().file;
  if (!s.file_names.empty()) return s.file_names.back();
  return "<none>";
}

// Notes a use with the current scope prefix, file and line, under the log's lock; `hash`
// is text_hash(name). The scope prefix is made only when the scope changed since the last
// note.
void add_use(const AssemblerContext& context, SymbolUseLog& uses, std::string_view name, std::uint64_t hash,
             bool global) {
  const SessionState& s = context.session;
  const ScopeNames& scope = s.scope;
  const bool case_insensitive = context.symbols.case_insensitive;
  const std::uint32_t scope_id = uses.scope_of(scope.module_path, scope.current_label, case_insensitive,
                                               [&] { return scope_prefix(scope, case_insensitive); });
  uses.add_scoped(name, hash, current_file_view(s), scope_id, scope.module_path, ctx_current_line(s),
                  static_cast<std::uint8_t>(global ? 1 : 0));
}

// The same, taking the lock; a log that takes no more notes costs only its lock.
void record_use(AssemblerContext& context, std::string_view name, std::uint64_t hash, bool global) {
  context.session.symbol_uses.with([&](SymbolUseLog& uses) {
    if (uses.taking()) add_use(context, uses, name, hash, global);
  });
}

// Marks the definition used and logs the reference; `hash` is text_hash(name).
void record_reference(SymbolTables& t, std::string_view name, std::uint64_t hash, std::string_view file,
                      std::int64_t line, std::string_view scope_prefix) {
  if (auto site = t.definition_sites().find(name, hash); site != t.definition_sites().end())
    site->second.used = 1;
  t.references.add(name, scope_prefix, file, line);
}

}  // namespace

void ctx_record_symbol_use(AssemblerContext& context, std::string name, bool global) {
  record_use(context, name, text_hash(name), global);
}

// The name is qualified only when the log takes the note.
void ctx_note_reference(AssemblerContext& context, std::string_view name) {
  context.session.symbol_uses.with([&](SymbolUseLog& uses) {
    if (!uses.taking()) return;
    with_qualified_name(context, name, [&](std::string_view key) {
      add_use(context, uses, key, text_hash(key), false);
      return 0;
    });
  });
}

// The same answers as the EvalContext default, which asks note_reference,
// library_privacy, constant_string, constant_value, label_value and is_extern in turn;
// each of those qualifies the name and hashes it again.
std::optional<ExprValue> ctx_symbol_operand_quiet(AssemblerContext& context, std::string_view name, NameRead* read) {
  if (read != nullptr) *read = NameRead{};
  return with_qualified_name(context, name, [&](std::string_view key) -> std::optional<ExprValue> {
    // One hash of the name serves the note and both tables.
    const std::uint64_t hash = text_hash(key);
    record_use(context, key, hash, false);
    if (!context.symbols.interfaces.empty() && context.library_privacy(name)) return std::nullopt;
    const SymbolTables& t = context.symbols;
    // Constants and labels share one index: a single probe finds the name for both.
    const std::uint32_t id = t.names.find(key, hash);
    if (auto it = t.constants().find_id(id); it != t.constants().end()) return it->second;
    if (auto builtin = ctx_builtin_symbol(context, name)) return ExprValue(*builtin);
    if (auto it = t.labels().find_id(id); it != t.labels().end()) {
      if (read != nullptr) *read = NameRead{NameRead::Kind::Label, id};
      return ExprValue(it->second);
    }
    // An EXTERN name has no value until the link; 0 stands in for it here. A name that is its
    // own qualified form is looked up with the hash already made.
    const bool external = name_is_own_qualified(context, name) ? !t.externs.empty() && t.externs.contains(key, hash)
                                                               : ctx_is_extern(context, name);
    if (external) {
      if (read != nullptr) read->kind = NameRead::Kind::Extern;
      return ExprValue(std::int64_t{0});
    }
    return std::nullopt;
  });
}

// The error is worked out only once the quiet lookup found no value; the privacy check
// it repeats reads nothing the note changed.
Result<ExprValue, AsmError> ctx_symbol_operand(AssemblerContext& context, std::string_view name) {
  if (auto value = ctx_symbol_operand_quiet(context, name)) return std::move(*value);
  if (auto priv = context.symbols.interfaces.empty() ? std::nullopt : context.library_privacy(name))
    return Err{AsmError::make(AsmErrorKind::PrivateToLibrary, priv->name, priv->library)};
  return Err{AsmError::make(AsmErrorKind::UndefinedSymbol, name)};
}

std::size_t ctx_symbol_use_count(const AssemblerContext& context) {
  return context.session.symbol_uses.with([](const SymbolUseLog& uses) { return uses.size(); });
}

void ctx_truncate_symbol_uses(AssemblerContext& context, std::size_t length) {
  context.session.symbol_uses.with([&](SymbolUseLog& uses) { uses.truncate(length); });
}

void ctx_record_reference(AssemblerContext& context, const std::string& name, const std::string& file,
                          std::int64_t line, const std::string& scope_prefix) {
  record_reference(context.symbols, name, text_hash(name), file, line, scope_prefix);
}

namespace {

// Runs under the log's lock, since the notes' texts live in the log. What a noted name
// counts for is worked out once for each name and module path, and each scope and file
// is entered once: a use then costs an entry. A log that was deferred may hold repeats
// (`repeated`), which count once, where they were first made.
void commit_uses(AssemblerContext& context, bool repeated) {
  SymbolTables& t = context.symbols;
  context.session.symbol_uses.with([&](SymbolUseLog& log) {
    if (log.commit_deferred()) {
      log.stop();
      return;
    }
    constexpr std::uint32_t kNone = TextPool::kNone;
    const TextPool& names = log.names();
    const TextPool& texts = log.texts();
    t.references.reserve(log.size());
    struct Counted {
      std::uint32_t module = kNone;  // the module path it was worked out for
      std::uint32_t name = 0;        // number in the reference log
    };
    std::vector<Counted> counted(names.size());
    std::vector<std::uint32_t> scopes(log.scopes().size(), kNone);
    std::vector<std::uint32_t> files(texts.size(), kNone);
    // Only a deferred log holds repeats (it is appended to without looking).
    std::optional<SymbolUseRepeats> repeats;
    if (repeated) repeats.emplace();
    for (const SymbolUseLog::Note& use : log.waiting()) {
      if (repeats && repeats->repeat(use)) continue;
      Counted& c = counted[use.name];
      if (c.module != use.module_path) {
        c.module = use.module_path;
        const std::string_view name = names.text(use.name);
        const std::string_view module = texts.text(use.module_path);
        std::string candidate;
        if (!module.empty() && !name.empty() && name.front() != '.' && name.find('.') != std::string_view::npos) {
          candidate = fold(context, std::string(module) + "." + std::string(name));
          if (!t.labels().count(candidate) && !t.constants().count(candidate)) candidate.clear();
        }
        // The note hashed its name when it was made.
        const std::string_view counts_for = candidate.empty() ? name : std::string_view(candidate);
        const std::uint64_t hash = candidate.empty() ? names.hash(use.name) : text_hash(candidate);
        if (auto site = t.definition_sites().find(counts_for, hash); site != t.definition_sites().end())
          site->second.used = 1;
        c.name = t.references.name_id(counts_for, hash);
      }
      std::uint32_t& scope = scopes[use.scope];
      if (scope == kNone) scope = t.references.scope_id(log.scopes().text(use.scope));
      std::uint32_t& file = files[use.file];
      if (file == kNone) file = t.references.file_id(texts.text(use.file));
      t.references.add_ids(c.name, scope, file, use.line);
    }
    log.committed();
  });
}

}  // namespace

void ctx_commit_symbol_uses(AssemblerContext& context) { commit_uses(context, false); }

void ctx_stop_symbol_uses_after_commit(AssemblerContext& context) {
  context.session.symbol_uses.with([](SymbolUseLog& log) { log.stop_after_next_commit(); });
}

void ctx_stop_symbol_uses(AssemblerContext& context) {
  context.session.symbol_uses.with([](SymbolUseLog& log) { log.stop(); });
}

void ctx_defer_symbol_use_commit(AssemblerContext& context) {
  context.session.symbol_uses.with([](SymbolUseLog& log) { log.defer_commit(); });
}

void ctx_commit_deferred_symbol_uses(AssemblerContext& context) {
  const bool deferred = context.session.symbol_uses.with([](SymbolUseLog& log) {
    if (!log.commit_deferred()) return false;
    log.end_deferral();
    return true;
  });
  if (deferred) commit_uses(context, true);
}

// --- Label extents -----------------------------------------------------------------------

void ctx_bind_pending_label(AssemblerContext& context) {
  std::optional<std::uint32_t>& pending = context.session.pending_label;
  if (!pending) return;
  // The label is held by its number: its extent is found without a look at its name.
  const NameTable<LabelExtent> extents = context.symbols.extents();
  if (auto it = extents.find_id(*pending); it != extents.end()) it->second.end = context.session.location;
  pending.reset();
}

std::optional<LabelExtent> ctx_label_extent(const AssemblerContext& context, std::string_view name) {
  auto it = context.symbols.extents().find(std::string(name));
  if (it == context.symbols.extents().end()) return std::nullopt;
  return it->second;
}

std::vector<OwnerExtent> ctx_extents_by_owner(const AssemblerContext& context) {
  std::map<std::string, LabelExtent> by_owner;
  for (const auto& [label, extent] : context.symbols.extents()) {
    auto owner = context.symbols.owners().find(label);
    if (owner == context.symbols.owners().end() || context.swept_names.count(std::string(label))) continue;
    auto [it, fresh] = by_owner.emplace(owner->second, extent);
    if (!fresh) {
      it->second.start = std::min(it->second.start, extent.start);
      it->second.end = std::max(it->second.end, extent.end);
    }
  }
  std::vector<OwnerExtent> out;
  for (const auto& [owner, extent] : by_owner) out.push_back({owner, extent.start, extent.end});
  // The map already yields owners in byte order, so a stable sort by start keeps
  // owners with equal starts in name order.
  std::stable_sort(out.begin(), out.end(),
                   [](const OwnerExtent& a, const OwnerExtent& b) { return a.start < b.start; });
  return out;
}

}  // namespace morvane
