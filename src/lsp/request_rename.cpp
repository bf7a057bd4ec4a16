#include "lsp/request_rename.hpp"

#include <cctype>
#include <optional>
#include <set>
#include <string>

#include "lsp/document_backend.hpp"
#include "lsp/feature_lines.hpp"
#include "lsp/feature_protocol.hpp"
#include "lsp/rename_text.hpp"
#include "lsp/request_params.hpp"
#include "lsp/project_context.hpp"
#include "lsp/text_position.hpp"
#include "support/input_file.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

using nlohmann::json;

namespace {

// The protocol's RequestFailed: the request was well formed but cannot be carried out.
constexpr int kRequestFailed = -32803;

// A URI text with a scheme: a letter, then letters, digits, `+`, `-` or `.`, then `:`.
bool is_valid_uri(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The text of an open document, else the file on disk read as UTF-8; empty when neither.
std::string file_text(const LspBackend& backend, const std::string& uri) {
  if (const std::string* open = open_document_text(backend, uri)) return *open;
  auto read = read_whole_file(uri_to_path_string(uri), kAnyFileSize);
  if (!read || !utf8_is_valid(*read)) return {};
  return std::move(*read);
}

// The references of a name come from the unit of the requesting document alone. When a file
// that holds the definition or a use is also entered by another target of the project, that
// target's own uses are unknown here and an edit would break its build: the rename is refused.
std::optional<std::string> shared_definition_error(LspBackend& backend, const std::string& uri,
                                                   const std::string& name,
                                                   const std::vector<LspLocation>& locations) {
  const ProjectContext context = lsp_project_for_document(backend, uri, std::nullopt);
  if (!context.project_file) return std::nullopt;
  for (const LspLocation& location : locations) {
    const std::string path = uri_to_path_string(location.uri);
    if (path.empty()) continue;
    const std::set<std::string> targets = lsp_targets_entering(*context.project_file, path, backend.project_cache);
    if (targets.size() < 2) continue;
    std::string names;
    for (const std::string& target : targets) names += (names.empty() ? "`" : ", `") + target + "`";
    return "cannot rename `" + name + "`: `" + path + "` is part of the targets " + names +
           ", and a rename from one target cannot see the uses in the others";
  }
  return std::nullopt;
}

}  // namespace

RequestResult lsp_prepare_rename(LspBackend& backend, const json& params) {
  const auto at = param_text_position(params);
  if (!at) return invalid_params_error();
  const auto name = symbol_at_cursor(backend.snapshots, backend.documents, at->uri, at->line, at->character);
  if (!name) return json(nullptr);
  const std::string* open = open_document_text(backend, at->uri);
  const auto range =
      prepare_rename_range(open ? std::string_view(*open) : std::string_view(), at->line, *name);
  if (!range) return json(nullptr);
  return range_to_protocol(*range);
}

RequestResult lsp_rename(LspBackend& backend, const json& params) {
  const auto at = param_text_position(params);
  const auto new_name = params.is_object() ? params.find("newName") : params.end();
  if (!at || new_name == params.end() || !new_name->is_string()) return invalid_params_error();
  const std::string replacement = new_name->get<std::string>();
  if (auto refused = rename_new_name_error(replacement))
    return Err{RpcError{kRequestFailed, std::move(*refused)}};

  const auto name = symbol_at_cursor(backend.snapshots, backend.documents, at->uri, at->line, at->character);
  if (!name) return json(nullptr);
  std::vector<LspLocation> locations;
  if (const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, at->uri)) {
    const SnapshotView view{at->uri, *snapshot};
    locations = reference_locations(view, *name);
    if (auto definition = lsp_symbol_location(view, *name)) locations.push_back(std::move(*definition));
  }

  if (auto refused = shared_definition_error(backend, at->uri, *name, locations))
    return Err{RpcError{kRequestFailed, std::move(*refused)}};

  WorkspaceEdit edit;
  for (const LspLocation& location : locations) {
    if (!is_valid_uri(location.uri)) continue;
    const std::string text = file_text(backend, location.uri);
    const auto lines = document_lines(text);
    const std::uint32_t line = location.range.start_line;
    if (line >= lines.size()) continue;
    if (!add_rename_location(edit, location.uri, line, lines[line], *name, replacement)) return json(nullptr);
  }
  return workspace_edit_reply(edit);
}

}  // namespace morvane::lsp
