/*
 * Fills the method table with one closure per request, keyed by the protocol's method name.
 * Handlers that need just the backend and the parameters sit in an array and are wrapped in a
 * loop; completion goes to another map and the formatting requests carry shared state, so those
 * are wired by hand. The closures run after this function has returned, so what they capture must
 * still exist then.
 */
#include "lsp/request_methods.hpp"

#include <memory>

#include "lsp/request_code_action.hpp"
#include "lsp/request_completion.hpp"
#include "lsp/request_folding_links_hints.hpp"
#include "lsp/request_formatting.hpp"
#include "lsp/request_hover.hpp"
#include "lsp/request_navigation.hpp"
#include "lsp/request_rename.hpp"
#include "lsp/request_signature.hpp"
#include "lsp/request_symbols.hpp"

namespace morvane::lsp {

void register_request_methods(LspBackend& backend, MethodTable& table) {
  using Handler = RequestResult (*)(LspBackend&, const nlohmann::json&);
  // A handler without state of its own is added with one row here; its signature must match
  // Handler exactly.
  static constexpr std::pair<const char*, Handler> kHandlers[] = {
      {"textDocument/definition", lsp_goto_definition},
      {"textDocument/references", lsp_references},
      {"textDocument/documentHighlight", lsp_document_highlight},
      {"textDocument/prepareCallHierarchy", lsp_prepare_call_hierarchy},
      {"callHierarchy/incomingCalls", lsp_incoming_calls},
      {"callHierarchy/outgoingCalls", lsp_outgoing_calls},
      {"textDocument/prepareRename", lsp_prepare_rename},
      {"textDocument/rename", lsp_rename},
      {"textDocument/documentSymbol", lsp_document_symbol},
      {"workspace/symbol", lsp_workspace_symbol},
      {"textDocument/hover", lsp_hover},
      {"textDocument/signatureHelp", lsp_signature_help},
      {"textDocument/codeAction", lsp_code_action},
      {"textDocument/foldingRange", lsp_folding_range},
      {"textDocument/documentLink", lsp_document_link},
      {"textDocument/inlayHint", lsp_inlay_hint},
  };
  for (const auto& [method, handler] : kHandlers)
    table.requests[method] = [&backend, handler](const nlohmann::json& params) {
      return handler(backend, params);
    };

  table.text_requests["textDocument/completion"] = [&backend](const nlohmann::json& params) {
    return lsp_completion(backend, params);
  };

  // The options of the last formatting request, for the formatting of a save.
  auto format_options = std::make_shared<FormatOptions>();
  // Both formatting closures copy the same shared pointer, so the options live on after this
  // function returns. A save that comes before any formatting request uses default-constructed
  // options.
  table.requests["textDocument/formatting"] = [&backend, format_options](const nlohmann::json& params) {
    return lsp_formatting(backend, *format_options, params);
  };
  table.requests["textDocument/willSaveWaitUntil"] = [&backend,
                                                      format_options](const nlohmann::json& params) {
    return lsp_will_save_wait_until(backend, *format_options, params);
  };
}

}  // namespace morvane::lsp
