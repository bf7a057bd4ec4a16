// The initialize handshake: what the server announces, and what it takes from the client.
#include "lsp/server.hpp"
#include "lsp/text_position.hpp"

namespace morvane::lsp {

using nlohmann::json;

json initialize_result() {
  // Change kind 1 makes the client send the whole document with every change, so no edit ranges
  // ever have to be applied. With includeText the save notification carries the text as well.
  json sync = {
      {"openClose", true}, {"change", 1}, {"willSaveWaitUntil", true}, {"save", {{"includeText", true}}}};
  // A braced list becomes a JSON object only if each of its entries is a pair that starts with a
  // string; otherwise it becomes an array. That is why the pair of trigger characters, space and
  // comma, stays an array, while the doubled braces around each option name are needed to make an
  // object.
  json capabilities = {
      {"textDocumentSync", sync},
      {"hoverProvider", true},
      {"completionProvider", {{"resolveProvider", false}, {"triggerCharacters", {"."}}}},
      {"signatureHelpProvider", {{"triggerCharacters", {" ", ","}}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix", "source.fixAll"}}}},
      {"documentFormattingProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"documentLinkProvider", {{"resolveProvider", false}}},
      {"foldingRangeProvider", true},
      {"callHierarchyProvider", true},
      {"inlayHintProvider", true},
  };
  return {{"capabilities", capabilities},
          {"serverInfo", {{"name", "Morvane Language Server"}, {"version", "0.1.0"}}}};
}

// Nothing here fails: params that are no object, a missing key or a value of the wrong type leave
// that field of the result at its default. A client without a folder may send null as rootUri,
// which is_string turns away.
InitializeInfo read_initialize_params(const json& params) {
  InitializeInfo info;
  if (!params.is_object()) return info;
  auto root = params.find("rootUri");
  if (root != params.end() && root->is_string()) {
    info.workspace_root = url_to_file_path(root->get_ref<const std::string&>());
  }
  auto options = params.find("initializationOptions");
  if (options != params.end() && options->is_object()) {
    auto target = options->find("target");
    if (target != options->end() && target->is_string()) info.chosen_target = target->get<std::string>();
  }
  return info;
}

}  // namespace morvane::lsp
