#include "lsp/protocol_conversions.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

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

namespace {

// Whether any of eight bytes needs a look of its own: below 0x20, a quote, a backslash or past
// ASCII. Each test says only whether some byte matches, which is all that is asked: a borrow
// between bytes starts at a byte that matches already.
bool word_needs_care(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const auto some_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return ((word & kHighs) | ((word - kOnes * 0x20) & ~word & kHighs) | some_zero(word ^ (kOnes * '"')) |
          some_zero(word ^ (kOnes * '\\'))) != 0;
}

// A JSON string as the dump with replaced invalid UTF-8 writes it; ASCII text is escaped here,
// a run of characters that need no escape at a time, anything else is left to the library.
// The text is read eight bytes at a time up to a word that holds a byte needing care: a
// message list past the top of memory is tens of megabytes of such text.
void append_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  const char* const data = text.data();
  const std::size_t size = text.size();
  out += '"';
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < size) {
    for (std::uint64_t word; i + 8 <= size; i += 8) {
      std::memcpy(&word, data + i, 8);
      if (word_needs_care(word)) break;
    }
    for (const std::size_t stop = std::min(size, i + 8); i < stop; ++i) {
      const char c = data[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        out.resize(start);
        out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
      }
      if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
      out.append(data + run, i - run);
      run = i + 1;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
      }
    }
  }
  out.append(data + run, size - run);
  out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_range(std::string& out, const LspRange& r) {
  out += R"({"end":{"character":)";
  append_number(out, r.end_character);
  out += R"(,"line":)";
  append_number(out, r.end_line);
  out += R"(},"start":{"character":)";
  append_number(out, r.start_character);
  out += R"(,"line":)";
  append_number(out, r.start_line);
  out += "}}";
}

}  // namespace

// Keys in the order the library's sorted objects write them.
void append_diagnostic_text(std::string& out, const PublishedDiagnostic& d) {
  out += '{';
  if (d.code) {
    out += R"("code":)";
    append_string(out, *d.code);
    out += ',';
  }
  out += R"("message":)";
  append_string(out, d.message);
  out += R"(,"range":)";
  append_range(out, d.range);
  out += R"(,"relatedInformation":[)";
  for (std::size_t i = 0; i < d.related.size(); ++i) {
    if (i != 0) out += ',';
    out += R"({"location":{"range":)";
    append_range(out, d.related[i].range);
    out += R"(,"uri":)";
    append_string(out, d.related[i].uri);
    out += R"(},"message":)";
    append_string(out, d.related[i].message);
    out += '}';
  }
  out += R"(],"severity":)";
  append_number(out, static_cast<std::uint64_t>(d.severity) + 1);
  if (d.source) {
    out += R"(,"source":)";
    append_string(out, *d.source);
  }
  if (!d.tags.empty()) {
    out += R"(,"tags":[)";
    for (std::size_t i = 0; i < d.tags.size(); ++i)
      fmt::format_to(std::back_inserter(out), "{}{}", i == 0 ? "" : ",", static_cast<int>(d.tags[i]) + 1);
    out += ']';
  }
  out += '}';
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

std::string lsp_completions_to_protocol_text(const std::vector<CompletionRecord>& items) {
  std::string out = "[";
  // Keys in the order the library's sorted objects write them.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CompletionRecord& item = items[i];
    out += i == 0 ? "{" : ",{";
    if (item.detail) {
      out += R"("detail":)";
      append_string(out, *item.detail);
      out += ',';
    }
    if (item.documentation) {
      out += R"("documentation":)";
      append_string(out, *item.documentation);
      out += ',';
    }
    out += R"("kind":)";
    append_number(out, static_cast<std::uint64_t>(lsp_completion_kind(item.kind)));
    out += R"(,"label":)";
    append_string(out, item.label);
    out += '}';
  }
  out += ']';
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
