// signatureHelp: the operand forms of the instruction being typed, from the document text.
#pragma once

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

RequestResult lsp_signature_help(LspBackend& backend, const nlohmann::json& params);

}  // namespace morvane::lsp
