// Completion: the script API inside a `!vesk` block; elsewhere the instructions, the
// directives and the labels, constants and macros of the document's last analysis, or after
// a qualified prefix such as `main.` only the names under that prefix.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

// The directive names offered, in the order offered: the directive table's rows in order,
// the names of a row in their order.
extern const std::array<std::string_view, 77> kCompletionDirectiveNames;

// The word the cursor ends: letters and digits of any script, `.`, `@` and `_` before the
// UTF-16 column `character` of line `line`; empty when there is none or no such line.
std::string typed_prefix(std::string_view text, std::uint32_t line, std::uint32_t character);

// The reply is written as JSON text: an empty prefix offers every symbol of the unit.
TextRequestResult lsp_completion(LspBackend& backend, const nlohmann::json& params);

}  // namespace morvane::lsp
