/*
 * Answers a code-action request from the diagnostics in its own context and the text of the open
 * document. Unusable parameters give an error, a document that is not open gives null, and a
 * missing context counts as an empty object.
 */
#include "lsp/request_code_action.hpp"

#include "lsp/feature_protocol.hpp"
#include "lsp/quick_fixes.hpp"
#include "lsp/request_params.hpp"

namespace morvane::lsp {

RequestResult lsp_code_action(LspBackend& backend, const nlohmann::json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return invalid_params_error();
  const std::string* text = open_document_text(backend, *uri);
  if (!text) return nlohmann::json(nullptr);
  const auto context = params.find("context");
  const auto diagnostics =
      client_diagnostics_from_protocol(context == params.end() ? nlohmann::json::object() : *context);
  return code_actions_reply(code_actions_for_diagnostics(*uri, *text, diagnostics));
}

}  // namespace morvane::lsp
