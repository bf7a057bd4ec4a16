// What the language server publishes for the assembler's diagnostics: each AsmDiagnostic
// becomes a PublishedDiagnostic in protocol units, kept per analysed unit and per document
// URI; what a URI is sent is every unit's records for it, without repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// The records one analysis produced for one document, in the order they were made, kept as
// the protocol's JSON text they are sent as: each record's value, separated by commas (the
// array without its brackets). A list of a million records is held and sent as that text
// alone, a few hundred bytes a record, never as records or JSON values. The text lies in
// blocks of about a megabyte, each record whole in one: a long list takes the memory the
// assembly's own records free as they are converted, not one block the size of them all.
class PublishedList {
 public:
  PublishedList() = default;
  PublishedList(std::initializer_list<PublishedDiagnostic> records);

  // Room for `records` records.
  void reserve(std::size_t records);
  void add(const PublishedDiagnostic& record);
  // Keeps the first of records whose texts are equal.
  void drop_repeats();

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view record(std::size_t index) const;
  // The text in parts, in order: joined they make it.
  std::vector<std::string_view> parts() const;
  std::string text() const;

 private:
  void add_text(std::string_view record);

  std::vector<std::string> blocks_;
  std::vector<std::size_t> block_starts_;  // where each block starts in the whole text
  std::vector<std::size_t> ends_;          // where each record ends in the whole text
  std::size_t size_ = 0;                   // of the whole text
  std::string scratch_;
};

// Document URI -> the list one analysis produced for it.
using UnitDiagnostics = std::map<std::string, PublishedList>;
// Unit key -> what its last analysis produced. Ordered maps: keys iterate in byte order.
using PublishedStore = std::map<std::string, UnitDiagnostics>;

PublishedDiagnostic lsp_diagnostic_from_error(const AsmDiagnostic& diag);

// What every analysed unit reports for `uri` as the text of the array's elements, in parts:
// units in key order, each record once (the first occurrence keeps its place); none when
// nothing is reported. When one unit reports on the URI the parts are its list's, in place in
// the store (valid until the store changes); when several do, they are joined into `merged`.
std::vector<std::string_view> published_text_for_uri(const PublishedStore& store, std::string_view uri,
                                                     std::string& merged);

}  // namespace morvane::lsp
