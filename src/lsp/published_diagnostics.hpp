// What the language server publishes for the assembler's diagnostics: each AsmDiagnostic
// becomes a PublishedDiagnostic in protocol units, kept per analysed unit and per document
// URI; what a URI is sent is every unit's records for it, without repeats.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "lsp/lsp_records.hpp"

namespace morvane::lsp {

struct RelatedInformation {
  std::string uri;
  LspRange range;
  std::string message;
  friend bool operator==(const RelatedInformation&, const RelatedInformation&) = default;
};

enum : std::uint8_t { kSeverityError = 0, kSeverityWarning = 1, kSeverityInformation = 2 };
enum : std::uint8_t { kTagUnnecessary = 0, kTagDeprecated = 1 };

struct PublishedDiagnostic {
  LspRange range;
  std::uint8_t severity = kSeverityError;  // the protocol's DiagnosticSeverity minus one
  std::optional<std::string> code;         // "W1049"
  std::optional<std::string> source;       // "morvane"
  std::string message;                     // "[W1049] ...\nhelp: ..."
  std::vector<RelatedInformation> related;
  std::vector<std::uint8_t> tags;  // the protocol's DiagnosticTag minus one
  friend bool operator==(const PublishedDiagnostic&, const PublishedDiagnostic&) = default;
};

// Document URI -> the records one analysis produced for it, in the order they were made.
using UnitDiagnostics = std::map<std::string, std::vector<PublishedDiagnostic>>;
// Unit key -> what its last analysis produced. Ordered maps: keys iterate in byte order.
using PublishedStore = std::map<std::string, UnitDiagnostics>;

PublishedDiagnostic lsp_diagnostic_from_error(const AsmDiagnostic& diag);

// What every analysed unit reports for `uri`, units in key order, each record once (the
// first occurrence keeps its place). Empty when nothing is reported.
std::vector<PublishedDiagnostic> published_diagnostics_for_uri(const PublishedStore& store, std::string_view uri);
// The same records in place in the store: valid until the store changes.
std::vector<const PublishedDiagnostic*> published_diagnostic_refs_for_uri(const PublishedStore& store,
                                                                          std::string_view uri);

}  // namespace morvane::lsp
