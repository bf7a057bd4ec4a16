/*
 * Turns a finished assembly into an immutable snapshot and answers symbol questions from it.
 * Requests first resolve a document URI to a snapshot, then wrap both in a view, through which
 * names become protocol locations, symbol entries or reference lists. Definition sites drive
 * nearly all of this: a name without one yields no location, no entry and no body span. Snapshots
 * and text indexes live in the caller's store, and the pointers and references handed out here do
 * not own them.
 */
#include "lsp/document_snapshot.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "lsp/text_position.hpp"

namespace morvane::lsp {

std::shared_ptr<const DocumentSnapshot> snapshot_from_result(AssemblyResult&& assembly) {
  auto snapshot = std::make_shared<DocumentSnapshot>();
  snapshot->macro_names = std::move(assembly.macro_names);
  snapshot->device = std::string(assembly.device.name());
  snapshot->files = std::move(assembly.entered_files);
  snapshot->context = std::move(assembly.symbols);
  // Queries name symbols as the tables hold them: no scope of the assembly's last line
  // may qualify them.
  snapshot->context.session.scope = ScopeNames{};
  snapshot->context.session.modules.clear();
  return snapshot;
}

// The slot is found by URI alone and `text` is read only when the slot is empty. A caller whose
// text has changed must erase the entry first, as analyse_document does, or it gets positions of
// the old text. The reference lasts until that erase.
const TextIndexes& text_indexes_for(const SnapshotStore& store, std::string_view uri, std::string_view text) {
  auto& slot = store.text_indexes[std::string(uri)];
  if (!slot) slot = std::make_shared<const TextIndexes>(text);
  return *slot;
}

// An alias can name a unit without a snapshot, since an analysis that runs out of memory still
// records the alias. The lookup then falls through to the later steps instead of failing.
const DocumentSnapshot* snapshot_for_uri(const SnapshotStore& store, std::string_view uri) {
  const std::string key(uri);
  if (const auto alias = store.aliases.find(key); alias != store.aliases.end())
    if (const auto found = store.snapshots.find(alias->second); found != store.snapshots.end())
      return found->second.get();
  if (const auto found = store.snapshots.find(key); found != store.snapshots.end()) return found->second.get();
  const auto path = url_to_file_path(uri);
  if (!path) return nullptr;
  // The snapshot map iterates its keys in byte order already.
  for (const auto& [unit, snapshot] : store.snapshots)
    for (const EnteredFile& file : snapshot->files)
      if (file.path == *path) return snapshot.get();
  return nullptr;
}

LspLocation path_to_uri_string(std::string_view document_uri, std::string_view file, std::int64_t line) {
  auto uri = path_to_file_uri(file);
  const std::int64_t l = line >= 1 ? line - 1 : 0;
  const auto protocol_line =
      static_cast<std::uint32_t>(std::min<std::int64_t>(l, std::numeric_limits<std::uint32_t>::max()));
  return LspLocation{uri ? std::move(*uri) : std::string(document_uri),
                     LspRange{protocol_line, 0, protocol_line, 0}};
}

std::optional<LspLocation> lsp_symbol_location(const SnapshotView& view, std::string_view name) {
  const auto site = view.snapshot.context.definition_site(name);
  if (!site) return std::nullopt;
  return path_to_uri_string(view.document_uri, site->file, site->line);
}

std::vector<LspLocation> reference_locations(const SnapshotView& view, std::string_view name) {
  std::vector<LspLocation> out;
  for (const SourceSite& site : view.snapshot.reference_list(name))
    out.push_back(path_to_uri_string(view.document_uri, site.file, site.line));
  return out;
}

namespace {

std::optional<SymbolEntry> entry_for(const SnapshotView& view, std::string_view name, std::uint8_t kind) {
  auto location = lsp_symbol_location(view, name);
  if (!location) return std::nullopt;
  return SymbolEntry{std::string(name), std::move(*location), label_dotted_prefix(name), kind};
}

}  // namespace

std::optional<SymbolEntry> symbol_entry_by_name(const SnapshotView& view, std::string_view name) {
  return entry_for(view, name, kSymbolByName);
}

std::vector<SymbolEntry> snapshot_symbols(const SnapshotView& view) {
  std::vector<SymbolEntry> out;
  for (const auto& [name, value] : view.snapshot.context.iter_labels())
    if (auto entry = entry_for(view, name, kSymbolLabel)) out.push_back(std::move(*entry));
  for (const auto& [name, value] : view.snapshot.context.iter_constants())
    if (auto entry = entry_for(view, name, kSymbolConstant)) out.push_back(std::move(*entry));
  // Labels were appended first, and the stable sort keeps them ahead of constants with an equal
  // name; a plain sort would not promise that.
  std::stable_sort(out.begin(), out.end(), [](const SymbolEntry& a, const SymbolEntry& b) { return a.name < b.name; });
  return out;
}

std::optional<LabelBodySpan> label_body_span(const DocumentSnapshot& snapshot, std::string_view name) {
  const AssemblerContext& context = snapshot.context;
  const auto site = context.definition_site(name);
  if (!site) return std::nullopt;
  std::optional<std::int64_t> next;
  const auto consider = [&](const std::string& other) {
    const auto other_site = context.definition_site(other);
    if (!other_site || other_site->file != site->file || other_site->line <= site->line) return;
    if (!next || other_site->line < *next) next = other_site->line;
  };
  for (const auto& [other, value] : context.iter_labels()) consider(other);
  for (const auto& [other, value] : context.iter_constants()) consider(other);
  // With no later definition the end is an open bound, not the file's real last line; one below
  // the maximum, so adding 1 cannot overflow.
  const std::int64_t last = next ? *next - 1 : std::numeric_limits<std::int64_t>::max() - 1;
  return LabelBodySpan{site->file, site->line, last};
}

std::optional<std::string> symbol_at_cursor(const SnapshotStore& store,
                                            const std::map<std::string, std::string>& documents,
                                            std::string_view uri, std::uint32_t line, std::uint32_t character) {
  const DocumentSnapshot* snapshot = snapshot_for_uri(store, uri);
  if (snapshot == nullptr) return std::nullopt;
  const auto text = documents.find(std::string(uri));
  if (text == documents.end()) return std::nullopt;
  const ScopeIndex& index = text_indexes_for(store, uri, text->second).scope;
  const auto word = index.word_at(text->second, line, character);
  if (!word) return std::nullopt;
  const SnapshotView view{uri, *snapshot};
  // Candidate order decides: the first name with a definition site wins, and its location is
  // discarded.
  for (std::string& candidate : index.scope_at(text->second, line, *word))
    if (lsp_symbol_location(view, candidate)) return std::move(candidate);
  return std::nullopt;
}

}  // namespace morvane::lsp
