// documentSymbol (the outline of one document, nested by the dots of the qualified names)
// and workspace/symbol (a flat search over every snapshot).
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

// The labels and constants of the snapshot defined in the file `path`, in the order of
// snapshot_symbols; paths are compared in their canonical form when they have one.
std::vector<SymbolEntry> snapshot_symbols_in_file(const SnapshotView& view, std::string_view path);

RequestResult lsp_document_symbol(LspBackend& backend, const nlohmann::json& params);
RequestResult lsp_workspace_symbol(LspBackend& backend, const nlohmann::json& params);

}  // namespace morvane::lsp
