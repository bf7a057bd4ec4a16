// The text features' records as the protocol's JSON values, and the parts of the protocol's
// requests those features read. A field the server does not fill is left out; a reply with
// nothing to say is null, never an empty list.
// Pure functions; safe from any thread.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/feature_records.hpp"
#include "lsp/formatter.hpp"
#include "lsp/quick_fixes.hpp"

namespace morvane::lsp {

nlohmann::json range_to_protocol(const ProtocolRange& range);
nlohmann::json text_edit_to_protocol(const TextEdit& edit);
// Formatting and willSaveWaitUntil: the list of TextEdits, or null when it is empty.
nlohmann::json text_edits_reply(const std::vector<TextEdit>& edits);
// The list of FoldingRanges (start and end line, kind "region"), or null when it is empty.
nlohmann::json folding_ranges_reply(const std::vector<FoldingRange>& ranges);
nlohmann::json signature_help_to_protocol(const SignatureHelp& help);
nlohmann::json code_action_to_protocol(const CodeAction& action);
// The list of CodeActions, or null when it is empty.
nlohmann::json code_actions_reply(const std::vector<CodeAction>& actions);
// A WorkspaceEdit with `changes` only; null when it names no document.
nlohmann::json workspace_edit_reply(const WorkspaceEdit& edit);
nlohmann::json document_link_to_protocol(const DocumentLink& link);
// The list of DocumentLinks, or null when it is empty.
nlohmann::json document_links_reply(const std::vector<DocumentLink>& links);

// The FormatOptions of a formatting request's `options`: tabSize and insertSpaces, and the
// three optional flags (false when absent). Values of the wrong type count as absent.
FormatOptions format_options_from_protocol(const nlohmann::json& options);

// The diagnostics of a code-action request's `context`: each one's message and start line.
// Entries without a message or range are skipped.
std::vector<ClientDiagnostic> client_diagnostics_from_protocol(const nlohmann::json& context);

}  // namespace morvane::lsp
