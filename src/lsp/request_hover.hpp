// Hover: for the word under the cursor, a script API name's documentation inside a `!vesk`
// block; else the value of a constant, or of a label with its bank or page, and where it is
// defined; else an instruction's description, timing and operand forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/document_backend.hpp"
#include "lsp/method_table.hpp"

namespace morvane::lsp {

// The hover text of one candidate name in a snapshot, or none.
std::optional<std::string> symbol_hover_text(const DocumentSnapshot& snapshot, std::string_view candidate);
// The hover text of a documented instruction (any letter case), or none.
std::optional<std::string> instruction_hover_text(std::string_view word);

RequestResult lsp_hover(LspBackend& backend, const nlohmann::json& params);

}  // namespace morvane::lsp
