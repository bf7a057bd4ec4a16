// The parts of a request's parameters the request handlers read, and the document text
// they answer from. A parameter of the wrong shape reads as absent; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

struct TextDocumentPosition {
  std::string uri;
  std::uint32_t line = 0;
  std::uint32_t character = 0;  // UTF-16 code units
};

// params.textDocument.uri
std::optional<std::string> param_document_uri(const nlohmann::json& params);
// params.textDocument.uri with params.position.
std::optional<TextDocumentPosition> param_text_position(const nlohmann::json& params);
// An unsigned 32-bit number of `object[key]`, or none.
std::optional<std::uint32_t> param_u32(const nlohmann::json& object, std::string_view key);

// The open document's text, or null when it is not open.
const std::string* open_document_text(const LspBackend& backend, std::string_view uri);

// The answer to a request whose parameters lack what the method reads.
Err<RpcError> invalid_params_error();

}  // namespace morvane::lsp
