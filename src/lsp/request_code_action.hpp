// codeAction: quick fixes made from the help lines of the diagnostics the client sends back,
// and one action applying them all when there are two or more.
#pragma once

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

RequestResult lsp_code_action(LspBackend& backend, const nlohmann::json& params);

}  // namespace morvane::lsp
