// The one place where the language server's own records become the protocol's JSON values.
// A field the server does not fill is absent from the JSON, with the exceptions the
// protocol's clients rely on: a Diagnostic always has relatedInformation, a DocumentSymbol
// always has children.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/lsp_records.hpp"
#include "lsp/published_diagnostics.hpp"

namespace morvane::lsp {

// A hover answer: its text (sent as a plain string) and the range it is about.
struct HoverRecord {
  std::string text;
  std::optional<LspRange> range;
};

// Completion kinds, as indexes into the kind table.
enum class CompletionKind : std::uint8_t {
  Function = 0, Keyword = 1, Variable = 2, Constant = 3, Text = 4, Value = 5, Module = 6, Reference = 7, Snippet = 8
};

struct CompletionRecord {
  std::string label;
  std::optional<std::string> detail;
  std::optional<std::string> documentation;  // sent as a plain string
  CompletionKind kind = CompletionKind::Text;
};

// A node of the document-symbol tree; `kind` indexes the symbol kind table.
struct SymbolTreeNode {
  std::string name;
  std::vector<SymbolTreeNode> children;
  std::optional<std::string> detail;
  LspRange range;
  std::uint8_t kind = 0;
};

nlohmann::json lsp_range_to_protocol(const LspRange& range);
nlohmann::json lsp_location_to_protocol(const LspLocation& location);
nlohmann::json lsp_diagnostic_to_protocol(const PublishedDiagnostic& diagnostic);
nlohmann::json lsp_diagnostics_to_protocol(const std::vector<PublishedDiagnostic>& diagnostics);
// Appends a record written straight as JSON text, byte for byte what dumping its value above
// gives (invalid UTF-8 replaced), without building the value.
void append_diagnostic_text(std::string& out, const PublishedDiagnostic& diagnostic);
nlohmann::json lsp_hover_to_protocol(const HoverRecord& hover);
nlohmann::json lsp_completion_to_protocol(const CompletionRecord& item);
// The array of those items written straight as JSON text, byte for byte what dumping the
// array of values gives.
std::string lsp_completions_to_protocol_text(const std::vector<CompletionRecord>& items);
nlohmann::json lsp_document_symbol_to_protocol(const SymbolTreeNode& node);
// The protocol's SymbolKind number of a symbol kind index (0 function, 1 variable,
// 2 constant, 3 module, ...); an index past the table gives Null (21).
int lsp_symbol_kind(std::uint8_t index);
// The protocol's CompletionItemKind number.
int lsp_completion_kind(CompletionKind kind);

}  // namespace morvane::lsp
