/*
 * Turns a cursor position or a call-hierarchy item into locations, using the snapshot found for
 * the document's URI. A request checks its parameters, finds a name and looks it up; wrong
 * parameters give an error, a missing snapshot or name a null reply. Definition and references try
 * a list of candidate names, while highlights and prepareCallHierarchy take one resolved name.
 * Incoming and outgoing calls start from the name and URI of an item the client sends, normally
 * one built here earlier.
 */
#include "lsp/request_navigation.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "lsp/feature_lines.hpp"
#include "lsp/feature_protocol.hpp"
#include "lsp/protocol_conversions.hpp"
#include "lsp/rename_text.hpp"
#include "lsp/request_params.hpp"
#include "lsp/text_position.hpp"

namespace morvane::lsp {

using nlohmann::json;

namespace {

constexpr int kInfo = 3;
constexpr int kSymbolKindFunction = 12;
constexpr int kHighlightText = 1;

// The candidate names of the word under the cursor, innermost scope first; empty when the
// document has no snapshot, is not open or has no word there.
struct CursorCandidates {
  const DocumentSnapshot* snapshot = nullptr;
  std::vector<std::string> names;
};

// Names are filled only after the snapshot was found, so callers may dereference `snapshot` inside
// a loop over `names`; outside it the pointer may be null.
CursorCandidates cursor_candidates(const LspBackend& backend, const TextDocumentPosition& at) {
  CursorCandidates out;
  out.snapshot = snapshot_for_uri(backend.snapshots, at.uri);
  if (!out.snapshot) return out;
  const std::string* text = open_document_text(backend, at.uri);
  if (!text) return out;
  const ScopeIndex& index = text_indexes_for(backend.snapshots, at.uri, *text).scope;
  const auto word = index.word_at(*text, at.line, at.character);
  if (!word) return out;
  out.names = index.scope_at(*text, at.line, *word);
  return out;
}

// A 1-based assembler line as a protocol line: 0 for lines below 1.
std::uint32_t protocol_line(std::int64_t line) {
  if (line < 1) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(line - 1, std::numeric_limits<std::uint32_t>::max()));
}

json line_start_range(std::int64_t line) {
  const std::uint32_t l = protocol_line(line);
  return lsp_range_to_protocol(LspRange{l, 0, l, 0});
}

// Returns the name and writes the URI to `uri`, which stays untouched when either has the wrong
// shape.
std::optional<std::string> item_name_and_uri(const json& params, std::string& uri) {
  if (!params.is_object()) return std::nullopt;
  const auto item = params.find("item");
  if (item == params.end() || !item->is_object()) return std::nullopt;
  const auto name = item->find("name");
  const auto item_uri = item->find("uri");
  if (name == item->end() || !name->is_string() || item_uri == item->end() || !item_uri->is_string())
    return std::nullopt;
  uri = item_uri->get<std::string>();
  return name->get<std::string>();
}

}  // namespace

RequestResult lsp_goto_definition(LspBackend& backend, const json& params) {
  backend.client.log_message(kInfo, "Go-to-definition requested");
  const auto at = param_text_position(params);
  if (!at) return invalid_params_error();
  const CursorCandidates found = cursor_candidates(backend, *at);
  // The first candidate with a definition wins, so an outer name is reached only when the inner
  // ones have none.
  for (const std::string& name : found.names)
    if (auto location = lsp_symbol_location(SnapshotView{at->uri, *found.snapshot}, name))
      return lsp_location_to_protocol(*location);
  return json(nullptr);
}

RequestResult lsp_references(LspBackend& backend, const json& params) {
  backend.client.log_message(kInfo, "Find references requested");
  const auto at = param_text_position(params);
  if (!at) return invalid_params_error();
  const CursorCandidates found = cursor_candidates(backend, *at);
  // Candidates are not merged: the first one with any reference supplies the whole reply.
  for (const std::string& name : found.names) {
    const auto locations = reference_locations(SnapshotView{at->uri, *found.snapshot}, name);
    if (locations.empty()) continue;
    json out = json::array();
    for (const LspLocation& location : locations) out.push_back(lsp_location_to_protocol(location));
    return out;
  }
  return json(nullptr);
}

RequestResult lsp_document_highlight(LspBackend& backend, const json& params) {
  const auto at = param_text_position(params);
  if (!at) return invalid_params_error();
  const auto name = symbol_at_cursor(backend.snapshots, backend.documents, at->uri, at->line, at->character);
  if (!name) return json(nullptr);
  const std::string* open = open_document_text(backend, at->uri);
  const std::string_view text = open ? std::string_view(*open) : std::string_view();
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, at->uri);
  if (!snapshot) return json(nullptr);

  const SnapshotView view{at->uri, *snapshot};
  auto locations = reference_locations(view, *name);
  if (auto definition = lsp_symbol_location(view, *name)) locations.push_back(std::move(*definition));
  std::vector<std::uint32_t> lines;
  for (const LspLocation& location : locations)
    if (same_document_uri(location.uri, at->uri)) lines.push_back(location.range.start_line);
  // Two references, or a reference and the definition, can share a line. Each line is searched
  // whole below, so a repeat would double its highlights: 7, 4, 7 becomes 4, 7.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());

  const auto text_lines = document_lines(text);
  json out = json::array();
  for (const std::uint32_t line : lines) {
    // The snapshot's line numbers may lie past the end of the open text.
    if (line >= text_lines.size()) continue;
    for (const ProtocolRange& range : rename_edits(line, text_lines[line], *name))
      out.push_back({{"range", range_to_protocol(range)}, {"kind", kHighlightText}});
  }
  if (out.empty()) return json(nullptr);
  return out;
}

// The name stored here is the lookup key when the client sends the item back to lsp_incoming_calls
// or lsp_outgoing_calls, so it must stay the full name passed in. Both ranges are the same empty
// one, which keeps selectionRange inside range as the protocol demands.
std::optional<json> lsp_call_hierarchy_item(const DocumentSnapshot& snapshot, std::string_view name) {
  const auto span = label_body_span(snapshot, name);
  if (!span) return std::nullopt;
  const auto uri = path_to_file_uri(span->file);
  if (!uri) return std::nullopt;
  const json range = line_start_range(span->first_line);
  return json{{"name", std::string(name)},
              {"kind", kSymbolKindFunction},
              {"detail", "reference"},
              {"uri", *uri},
              {"range", range},
              {"selectionRange", range}};
}

json lsp_outgoing_call_items(const std::vector<SourceSite>& sites, const DocumentSnapshot& snapshot,
                             std::string_view body_name) {
  json out = json::array();
  const auto span = label_body_span(snapshot, body_name);
  if (!span) return out;
  for (const SourceSite& site : sites)
    if (site.file == span->file && site.line >= span->first_line && site.line <= span->last_line)
      out.push_back(line_start_range(site.line));
  return out;
}

RequestResult lsp_prepare_call_hierarchy(LspBackend& backend, const json& params) {
  const auto at = param_text_position(params);
  if (!at) return invalid_params_error();
  const auto name = symbol_at_cursor(backend.snapshots, backend.documents, at->uri, at->line, at->character);
  if (!name) return json(nullptr);
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, at->uri);
  if (!snapshot) return json(nullptr);
  auto item = lsp_call_hierarchy_item(*snapshot, *name);
  if (!item) return json(nullptr);
  return json::array({std::move(*item)});
}

RequestResult lsp_incoming_calls(LspBackend& backend, const json& params) {
  std::string uri;
  const auto target = item_name_and_uri(params, uri);
  if (!target) return invalid_params_error();
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, uri);
  if (!snapshot) return json(nullptr);
  const std::vector<SourceSite> target_sites = snapshot->reference_list(*target);

  std::vector<std::string> callers;
  // The graph is keyed by caller, so finding who refers to a name means searching the callee
  // lists. The sort below frees the reply from the graph's iteration order.
  for (const auto& [caller, callees] : snapshot->reference_graph())
    if (std::find(callees.begin(), callees.end(), *target) != callees.end()) callers.push_back(caller);
  std::sort(callers.begin(), callers.end());

  const SnapshotView view{uri, *snapshot};
  json out = json::array();
  for (const std::string& caller : callers) {
    if (!symbol_entry_by_name(view, caller)) continue;
    auto item = lsp_call_hierarchy_item(*snapshot, caller);
    if (!item) continue;
    // The target's sites, fetched once above, are cut down to those in this caller's body.
    out.push_back({{"from", std::move(*item)},
                   {"fromRanges", lsp_outgoing_call_items(target_sites, *snapshot, caller)}});
  }
  return out;
}

RequestResult lsp_outgoing_calls(LspBackend& backend, const json& params) {
  std::string uri;
  const auto source = item_name_and_uri(params, uri);
  if (!source) return invalid_params_error();
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, uri);
  if (!snapshot) return json(nullptr);

  std::vector<std::string> callees;
  if (const auto found = snapshot->reference_graph().find(*source); found != snapshot->reference_graph().end())
    callees = found->second;
  std::sort(callees.begin(), callees.end());
  // std::unique removes only neighbours, so the sort must come first; a callee listed twice would
  // otherwise appear as two equal entries.
  callees.erase(std::unique(callees.begin(), callees.end()), callees.end());

  const SnapshotView view{uri, *snapshot};
  json out = json::array();
  for (const std::string& callee : callees) {
    if (!symbol_entry_by_name(view, callee)) continue;
    auto item = lsp_call_hierarchy_item(*snapshot, callee);
    if (!item) continue;
    // The ranges lie in the calling body, so the callee's sites are filtered by the span of the
    // source, not of the callee.
    out.push_back({{"to", std::move(*item)},
                   {"fromRanges",
                    lsp_outgoing_call_items(snapshot->reference_list(callee), *snapshot, *source)}});
  }
  return out;
}

}  // namespace morvane::lsp
