// foldingRange (block constructs, from the text), documentLink (the file names of the
// INCLUDE statements the snapshot saw in the document) and inlayHint (the value of each
// label and constant at the end of its definition line).
#pragma once

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

RequestResult lsp_folding_range(LspBackend& backend, const nlohmann::json& params);
RequestResult lsp_document_link(LspBackend& backend, const nlohmann::json& params);
RequestResult lsp_inlay_hint(LspBackend& backend, const nlohmann::json& params);

}  // namespace morvane::lsp
