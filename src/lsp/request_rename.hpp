// prepareRename and rename. The symbol is the qualified name under the cursor; the lines to
// change are those on which the snapshot records its references and its definition, in open
// documents or, for files that are not open, as read from disk (never written). On each line
// only the short name of every occurrence is replaced, so prefixes, a local label's dot and
// an at-sign stay.
#pragma once

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

RequestResult lsp_prepare_rename(LspBackend& backend, const nlohmann::json& params);
// Refuses, with an error answer, a new name that would not assemble in place of the old one.
RequestResult lsp_rename(LspBackend& backend, const nlohmann::json& params);

}  // namespace morvane::lsp
