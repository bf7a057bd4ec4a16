/*
 * Formats the open document and replies with text edits; a document that is not open is formatted
 * as empty text. The two requests share `stored_options`: formatting writes them, and a save only
 * reads them.
 */
#include "lsp/request_formatting.hpp"

#include "lsp/feature_protocol.hpp"
#include "lsp/request_params.hpp"

namespace morvane::lsp {

using nlohmann::json;

namespace {

std::string_view document_text(const LspBackend& backend, const std::string& uri) {
  const std::string* open = open_document_text(backend, uri);
  return open ? std::string_view(*open) : std::string_view();
}

}  // namespace

RequestResult lsp_formatting(LspBackend& backend, FormatOptions& stored_options, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return invalid_params_error();
  const auto options = params.find("options");
  // The stored options are replaced as a whole, even when the request brings none, and stay for
  // later saves. A request without a usable URI returns before this.
  stored_options = format_options_from_protocol(options == params.end() ? json::object() : *options);
  return text_edits_reply(format_text_edits(document_text(backend, *uri), stored_options));
}

RequestResult lsp_will_save_wait_until(LspBackend& backend, const FormatOptions& stored_options,
                                       const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return invalid_params_error();
  return text_edits_reply(format_text_edits(document_text(backend, *uri), stored_options));
}

}  // namespace morvane::lsp
