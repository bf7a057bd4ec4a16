// formatting and willSaveWaitUntil. A formatting request stores its options; a save formats
// with the options stored last (tab size 4 with spaces until the first formatting request).
#pragma once

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/formatter.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

RequestResult lsp_formatting(LspBackend& backend, FormatOptions& stored_options,
                             const nlohmann::json& params);
RequestResult lsp_will_save_wait_until(LspBackend& backend, const FormatOptions& stored_options,
                                       const nlohmann::json& params);

}  // namespace morvane::lsp
