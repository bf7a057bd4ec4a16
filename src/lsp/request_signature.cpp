/*
 * Answers signature help from the open text alone, without a snapshot; a document that is not
 * open, or a position with no help, gives null rather than an error.
 */
#include "lsp/request_signature.hpp"

#include "lsp/feature_protocol.hpp"
#include "lsp/request_params.hpp"
#include "lsp/signature_help.hpp"

namespace morvane::lsp {

RequestResult lsp_signature_help(LspBackend& backend, const nlohmann::json& params) {
  const auto at = param_text_position(params);
  if (!at) return invalid_params_error();
  const std::string* text = open_document_text(backend, at->uri);
  if (!text) return nlohmann::json(nullptr);
  const auto help = signature_help_at(*text, at->line, at->character);
  if (!help) return nlohmann::json(nullptr);
  return signature_help_to_protocol(*help);
}

}  // namespace morvane::lsp
