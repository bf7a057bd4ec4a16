/*
 * Reads request parameters step by step, testing the JSON type before each conversion, so that a
 * bad shape ends as an empty optional. Handlers turn that into the error built at the end.
 */
#include "lsp/request_params.hpp"

namespace morvane::lsp {

using nlohmann::json;

std::optional<std::string> param_document_uri(const json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto doc = params.find("textDocument");
  if (doc == params.end() || !doc->is_object()) return std::nullopt;
  const auto uri = doc->find("uri");
  if (uri == doc->end() || !uri->is_string()) return std::nullopt;
  return uri->get<std::string>();
}

// Accepts 0 to 4294967295; -1, 4294967296 and any floating-point number, even 3.0, give none. The
// library stores signed and unsigned integers apart, so each is range-checked in its own type
// before the cast.
std::optional<std::uint32_t> param_u32(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto value = object.find(key);
  if (value == object.end() || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }
  const auto n = value->get<std::int64_t>();
  if (n < 0 || n > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::optional<TextDocumentPosition> param_text_position(const json& params) {
  auto uri = param_document_uri(params);
  if (!uri) return std::nullopt;
  const auto position = params.find("position");
  if (position == params.end()) return std::nullopt;
  const auto line = param_u32(*position, "line");
  const auto character = param_u32(*position, "character");
  if (!line || !character) return std::nullopt;
  return TextDocumentPosition{std::move(*uri), *line, *character};
}

// The URI must match the stored key exactly. The pointer refers into `backend.documents` and is
// good only while that entry stays.
const std::string* open_document_text(const LspBackend& backend, std::string_view uri) {
  const auto found = backend.documents.find(std::string(uri));
  return found == backend.documents.end() ? nullptr : &found->second;
}

Err<RpcError> invalid_params_error() { return Err{RpcError{-32602, "invalid params"}}; }

}  // namespace morvane::lsp
