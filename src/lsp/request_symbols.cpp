/*
 * Lists the labels and constants of snapshots in two forms. The outline keeps the entries defined
 * in the document's own file, sorts them by name and folds them into a tree along the dots. The
 * workspace search walks the stored snapshots, filters by a case-insensitive substring and drops
 * entries already seen, since two snapshots can hold the same definition. Without a snapshot to
 * read, either request answers null.
 */
#include "lsp/request_symbols.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "lsp/protocol_conversions.hpp"
#include "lsp/request_params.hpp"
#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The error_code overload lets a path that cannot be resolved, such as one that does not exist,
// come back unchanged instead of throwing.
fs::path canonical_or_same(std::string_view path) {
  std::error_code error;
  fs::path canonical = fs::canonical(fs::path(path), error);
  if (error) return fs::path(path);
  return canonical;
}

// Yields at least one part: `a.b` gives `a` and `b`, `.x` an empty part and `x`. The parts are
// views into `name`.
std::vector<std::string_view> split_at_dots(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::vector<SymbolTreeNode> symbol_tree(const std::vector<SymbolEntry>& entries) {
  std::vector<SymbolTreeNode> roots;
  for (const SymbolEntry& entry : entries) {
    const auto parts = split_at_dots(entry.name);
    std::vector<SymbolTreeNode>* level = &roots;
    std::string detail;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) detail += '.';
      detail += parts[i];
      auto node = std::find_if(level->begin(), level->end(),
                               [&](const SymbolTreeNode& n) { return n.name == parts[i]; });
      if (node == level->end()) {
        // A parent with no entry yet borrows the range and kind of the entry that needs it:
        // `gfx.load` alone creates `gfx` with the range of `gfx.load`.
        level->push_back(SymbolTreeNode{std::string(parts[i]), {}, detail, entry.location.range, entry.kind});
        node = level->end() - 1;
      }
      // The last part is the entry's own node, so its range and kind replace borrowed ones or
      // those of an earlier entry with the same name.
      if (i + 1 == parts.size()) {
        node->range = entry.location.range;
        node->kind = entry.kind;
      }
      level = &node->children;
    }
  }
  return roots;
}

bool by_name(const SymbolEntry& a, const SymbolEntry& b) { return a.name < b.name; }

// Two entries are the same when name, kind, location and parent label are.
std::string entry_key(const SymbolEntry& e) {
  const LspRange& r = e.location.range;
  std::string key = e.name;
  key += '\0';
  key += std::to_string(e.kind) + ' ' + std::to_string(r.start_line) + ' ' +
         std::to_string(r.start_character) + ' ' + std::to_string(r.end_line) + ' ' +
         std::to_string(r.end_character);
  key += '\0';
  key += e.location.uri;
  key += '\0';
  // The plus sign tells an empty parent name from no parent.
  if (e.parent) key += '+' + *e.parent;
  return key;
}

}  // namespace

std::vector<SymbolEntry> snapshot_symbols_in_file(const SnapshotView& view, std::string_view path) {
  const fs::path wanted = canonical_or_same(path);
  std::vector<SymbolEntry> out;
  for (SymbolEntry& entry : snapshot_symbols(view)) {
    const auto file = url_to_file_path(entry.location.uri);
    if (!file) continue;
    if (canonical_or_same(*file) == wanted) out.push_back(std::move(entry));
  }
  return out;
}

RequestResult lsp_document_symbol(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return invalid_params_error();
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, *uri);
  if (!snapshot) return json(nullptr);
  auto entries = snapshot_symbols_in_file(SnapshotView{*uri, *snapshot}, uri_to_path_string(*uri));
  // Puts `main` before `main.loop`. Equal names keep their snapshot order, and the last of them
  // sets the node's range.
  std::stable_sort(entries.begin(), entries.end(), by_name);
  json out = json::array();
  for (const SymbolTreeNode& node : symbol_tree(entries))
    out.push_back(lsp_document_symbol_to_protocol(node));
  return out;
}

RequestResult lsp_workspace_symbol(LspBackend& backend, const json& params) {
  std::string query;
  // A missing or non-string query counts as empty and matches every symbol.
  if (params.is_object())
    if (const auto q = params.find("query"); q != params.end() && q->is_string())
      query = q->get<std::string>();
  if (backend.snapshots.snapshots.empty()) return json(nullptr);
  const std::string lower_query = utf8_to_lower(query);

  std::vector<SymbolEntry> kept;
  std::unordered_set<std::string> seen;
  // The store's map iterates its keys in byte order.
  for (const auto& [key, snapshot] : backend.snapshots.snapshots) {
    for (SymbolEntry& entry : snapshot_symbols(SnapshotView{"file:///", *snapshot})) {
      // The whole qualified name is searched, so `LOOP` finds `main.loop`.
      if (!query.empty() && utf8_to_lower(entry.name).find(lower_query) == std::string::npos) continue;
      if (!seen.insert(entry_key(entry)).second) continue;
      kept.push_back(std::move(entry));
    }
  }
  json out = json::array();
  for (const SymbolEntry& entry : kept) {
    json info{{"name", entry.name},
              {"kind", lsp_symbol_kind(entry.kind)},
              {"location", lsp_location_to_protocol(entry.location)}};
    if (entry.parent) info["containerName"] = *entry.parent;
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace morvane::lsp
