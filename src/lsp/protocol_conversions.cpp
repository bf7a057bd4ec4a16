#include "lsp/protocol_conversions.hpp"

#include <array>

namespace morvane::lsp {

namespace {

using nlohmann::json;

// Own symbol kind index -> the protocol's SymbolKind.
constexpr std::array<int, 17> kSymbolKinds{
    12,  // Function
    13,  // Variable
    14,  // Constant
    2,   // Module
    15,  // String
    16,  // Number
    17,  // Boolean
    18,  // Array
    19,  // Object
    20,  // Key
    21,  // Null
    10,  // Enum
    22,  // EnumMember
    23,  // Struct
    24,  // Event
    25,  // Operator
    26,  // TypeParameter
};

// CompletionKind -> the protocol's CompletionItemKind.
constexpr std::array<int, 9> kCompletionKinds{3, 14, 6, 21, 1, 12, 9, 18, 15};

json position(std::uint32_t line, std::uint32_t character) { return json{{"line", line}, {"character", character}}; }

}  // namespace

json lsp_range_to_protocol(const LspRange& r) {
  return json{{"start", position(r.start_line, r.start_character)}, {"end", position(r.end_line, r.end_character)}};
}

json lsp_location_to_protocol(const LspLocation& location) {
  return json{{"uri", location.uri}, {"range", lsp_range_to_protocol(location.range)}};
}

json lsp_diagnostic_to_protocol(const PublishedDiagnostic& d) {
  json out = json::object();
  out["range"] = lsp_range_to_protocol(d.range);
  out["severity"] = static_cast<int>(d.severity) + 1;
  if (d.code) out["code"] = *d.code;
  if (d.source) out["source"] = *d.source;
  out["message"] = d.message;
  json related = json::array();
  for (const RelatedInformation& r : d.related)
    related.push_back(json{{"location", lsp_location_to_protocol(LspLocation{r.uri, r.range})}, {"message", r.message}});
  out["relatedInformation"] = std::move(related);
  if (!d.tags.empty()) {
    json tags = json::array();
    for (std::uint8_t tag : d.tags) tags.push_back(static_cast<int>(tag) + 1);
    out["tags"] = std::move(tags);
  }
  return out;
}

json lsp_diagnostics_to_protocol(const std::vector<PublishedDiagnostic>& diagnostics) {
  json out = json::array();
  for (const PublishedDiagnostic& d : diagnostics) out.push_back(lsp_diagnostic_to_protocol(d));
  return out;
}

json lsp_hover_to_protocol(const HoverRecord& hover) {
  json out{{"contents", hover.text}};
  if (hover.range) out["range"] = lsp_range_to_protocol(*hover.range);
  return out;
}

json lsp_completion_to_protocol(const CompletionRecord& item) {
  json out{{"label", item.label}, {"kind", lsp_completion_kind(item.kind)}};
  if (item.detail) out["detail"] = *item.detail;
  if (item.documentation) out["documentation"] = *item.documentation;
  return out;
}

json lsp_document_symbol_to_protocol(const SymbolTreeNode& node) {
  json children = json::array();
  for (const SymbolTreeNode& child : node.children) children.push_back(lsp_document_symbol_to_protocol(child));
  json out{{"name", node.name}, {"kind", lsp_symbol_kind(node.kind)}};
  if (node.detail) out["detail"] = *node.detail;
  out["range"] = lsp_range_to_protocol(node.range);
  out["selectionRange"] = lsp_range_to_protocol(node.range);
  out["children"] = std::move(children);
  return out;
}

int lsp_symbol_kind(std::uint8_t index) { return index < kSymbolKinds.size() ? kSymbolKinds[index] : 21; }

int lsp_completion_kind(CompletionKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kCompletionKinds.size() ? kCompletionKinds[index] : 1;
}

}  // namespace morvane::lsp
