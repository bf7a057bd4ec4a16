// The document notifications: didOpen, didChange, didSave and didClose keep the documents
// store equal to the editor's buffers, analyse after every open, change and save, and on
// close forget what only the closed document needed.
#include <algorithm>
#include <set>
#include <utility>

#include "lsp/document_backend.hpp"
#include "lsp/protocol_conversions.hpp"
#include "lsp/request_methods.hpp"
#include "lsp/request_params.hpp"
#include "lsp/text_position.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;


std::optional<std::string> string_member(const json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The unit keys of every open document but `closed`.
std::set<std::string> open_unit_keys(LspBackend& backend, const std::string& closed) {
  std::vector<std::string> others;
  for (const auto& entry : backend.documents)
    if (entry.first != closed) others.push_back(entry.first);
  std::set<std::string> keys;
  for (const std::string& uri : others)
    keys.insert(lsp_analysed_unit(lsp_project_for_document(backend, uri, std::nullopt), uri).key);
  return keys;
}

std::uint64_t position_member(const json& position, const char* name) {
  const auto found = position.is_object() ? position.find(name) : position.end();
  return found != position.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

// The text after the changes, applied in order to `text`: one without a range replaces the
// whole text, one with a range replaces that part of the text the changes before it left.
// None when a change is malformed. The text is copied only when a range is applied to it.
std::optional<std::string> text_after_changes(const std::string& text, const json& changes) {
  std::optional<std::string> changed;  // none while the text is still `text`
  for (const json& change : changes) {
    auto replacement = string_member(change, "text");
    if (!replacement) return std::nullopt;
    const auto range = change.find("range");
    if (range == change.end()) {
      changed = std::move(*replacement);
      continue;
    }
    if (!range->is_object() || !range->contains("start") || !range->contains("end")) return std::nullopt;
    if (!changed) changed = text;
    const json& start = (*range)["start"];
    const json& end = (*range)["end"];
    const std::size_t from =
        byte_offset_of_position(*changed, position_member(start, "line"), position_member(start, "character"));
    const std::size_t to = std::max(
        from, byte_offset_of_position(*changed, position_member(end, "line"), position_member(end, "character")));
    changed->replace(from, to - from, *replacement);
  }
  if (!changed) changed = text;
  return changed;
}

}  // namespace

void lsp_did_open(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return;
  auto text = string_member(params["textDocument"], "text");
  if (!text) return;
  backend.unanalysed.erase(*uri);
  backend.documents[*uri] = *text;
  analyse_document(backend, *uri, std::move(*text));
}

namespace {

// The document's text after the changes of a didChange, applied to its newest text: the text
// a superseded change left when there is one, else the text last analysed.
std::optional<std::string> changed_text(const LspBackend& backend, const std::string& uri, const json& params) {
  const auto changes = params.find("contentChanges");
  if (changes == params.end() || !changes->is_array() || changes->empty()) return std::nullopt;
  if (const auto pending = backend.unanalysed.find(uri); pending != backend.unanalysed.end())
    return text_after_changes(pending->second, *changes);
  const auto known = backend.documents.find(uri);
  if (known == backend.documents.end()) return text_after_changes(std::string(), *changes);
  return text_after_changes(known->second, *changes);
}

}  // namespace

void lsp_did_change(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return;
  auto text = changed_text(backend, *uri, params);
  if (!text) return;
  backend.unanalysed.erase(*uri);
  backend.documents[*uri] = *text;
  analyse_document(backend, *uri, std::move(*text));
  lsp_reanalyse_dependents(backend, *uri);
}

void lsp_did_change_superseded(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return;
  auto text = changed_text(backend, *uri, params);
  if (!text) return;
  backend.unanalysed[*uri] = std::move(*text);
}

void lsp_did_save(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return;
  lsp_forget_project_of_document(backend, *uri);
  auto text = string_member(params, "text");
  if (!text) return;
  analyse_document(backend, *uri, std::move(*text));
  lsp_reanalyse_dependents(backend, *uri);
}

void lsp_did_close(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return;
  const std::set<std::string> still_needed = open_unit_keys(backend, *uri);
  // A document that is no file is its own unit under its URI: its diagnostics were
  // published under that URI and are cleared like any other unit's.
  const std::string key = lsp_analysed_unit(lsp_project_for_document(backend, *uri, std::nullopt), *uri).key;

  backend.documents.erase(*uri);
  backend.unanalysed.erase(*uri);
  backend.snapshots.text_indexes.erase(*uri);
  backend.log_lines.erase(*uri);
  backend.context_lines.erase(*uri);
  if (const auto alias = backend.snapshots.aliases.find(*uri); alias != backend.snapshots.aliases.end()) {
    const std::string target = alias->second;
    backend.snapshots.aliases.erase(alias);
    bool named = false;
    for (const auto& entry : backend.snapshots.aliases) named = named || entry.second == target;
    if (!named) backend.snapshots.snapshots.erase(target);
  }
  lsp_forget_project_of_document(backend, *uri);

  if (still_needed.count(key) != 0) return;
  const auto entry = backend.published.find(key);
  if (entry == backend.published.end()) return;
  std::vector<std::string> uris;
  for (const auto& reported : entry->second) uris.push_back(reported.first);  // in byte order
  backend.published.erase(entry);
  lsp_publish_diagnostics(backend, uris);
}

DocumentMethods::DocumentMethods(ClientSink& client) : backend_(client) {
  const auto on = [this](void (*handler)(LspBackend&, const json&)) {
    return [this, handler](const json& params) { handler(backend_, params); };
  };
  table_.notifications["textDocument/didOpen"] = on(lsp_did_open);
  table_.notifications["textDocument/didChange"] = on(lsp_did_change);
  table_.notifications["textDocument/didSave"] = on(lsp_did_save);
  table_.notifications["textDocument/didClose"] = on(lsp_did_close);
  table_.superseded["textDocument/didChange"] = on(lsp_did_change_superseded);
  register_request_methods(backend_, table_);
}

void DocumentMethods::on_initialize(const InitializeInfo& info) {
  backend_.workspace_root = info.workspace_root;
  backend_.chosen_target = info.chosen_target;
}

std::unique_ptr<MethodProvider> make_document_methods(ClientSink& client) {
  return std::make_unique<DocumentMethods>(client);
}

}  // namespace morvane::lsp
