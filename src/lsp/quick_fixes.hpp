// Quick fixes made from the diagnostics a client sends back with a code-action request: a
// help line that proposes a name in backticks becomes an edit putting that name in place of
// the offending word. Only the diagnostic's text and start line are read.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/feature_records.hpp"

namespace morvane::lsp {

// What a code-action request's context says of one diagnostic.
struct ClientDiagnostic {
  std::string message;
  std::uint32_t start_line = 0;
};

// The fix a diagnostic's help text proposes on document `text`, or none.
std::optional<QuickFix> lsp_quick_fixes_for_diagnostic(const ClientDiagnostic& diagnostic,
                                                       std::string_view text);

// The code actions for document `uri`: one quick fix per fixable diagnostic, in order, then,
// when they are two or more, one action applying them all. Empty when nothing is fixable.
// The action that applies them all never holds two overlapping edits: a fix whose range
// overlaps one taken before is left to its own action.
std::vector<CodeAction> code_actions_for_diagnostics(std::string_view uri, std::string_view text,
                                                     const std::vector<ClientDiagnostic>& diagnostics);

}  // namespace morvane::lsp
