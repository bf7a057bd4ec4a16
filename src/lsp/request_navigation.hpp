// The navigation requests: definition, references, document highlights and the call
// hierarchy. They answer from the document's snapshot and its open text; none assembles
// anything. Definitions and references are known by file and line only, so their locations
// start at column 0 of their line; highlights are found in the line's text.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

RequestResult lsp_goto_definition(LspBackend& backend, const nlohmann::json& params);
RequestResult lsp_references(LspBackend& backend, const nlohmann::json& params);
RequestResult lsp_document_highlight(LspBackend& backend, const nlohmann::json& params);
RequestResult lsp_prepare_call_hierarchy(LspBackend& backend, const nlohmann::json& params);
RequestResult lsp_incoming_calls(LspBackend& backend, const nlohmann::json& params);
RequestResult lsp_outgoing_calls(LspBackend& backend, const nlohmann::json& params);

// The call-hierarchy item of a symbol: at column 0 of its definition line in the file that
// defines it; none when the symbol has no definition or its file gives no URI.
std::optional<nlohmann::json> lsp_call_hierarchy_item(const DocumentSnapshot& snapshot,
                                                      std::string_view name);
// The ranges of those reference sites that lie in the body of `body_name`.
nlohmann::json lsp_outgoing_call_items(const std::vector<SourceSite>& sites, const DocumentSnapshot& snapshot,
                                       std::string_view body_name);

}  // namespace morvane::lsp
