#include "lsp/published_diagnostics.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "lsp/text_position.hpp"

namespace morvane::lsp {

namespace {

std::uint32_t clamp32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

constexpr std::uint64_t kLastColumn = std::numeric_limits<std::uint32_t>::max();

std::uint32_t protocol_line(std::int64_t line) { return line >= 1 ? clamp32(static_cast<std::uint64_t>(line - 1)) : 0; }

std::uint8_t protocol_severity(Severity severity) {
  switch (severity) {
    case Severity::Info:
    case Severity::Message:
      return kSeverityInformation;
    case Severity::Warning:
      return kSeverityWarning;
    case Severity::Error:
    case Severity::FatalError:
      break;
  }
  return kSeverityError;
}

// Codes whose diagnostics the editor shows faded (unnecessary) or struck through (deprecated).
struct TagRow {
  std::uint32_t code;
  std::uint8_t tag;
};
constexpr TagRow kTagRows[] = {
    {1025, kTagUnnecessary},  // extra characters at the end of a line
    {1049, kTagUnnecessary},  // a label nothing references
    {1103, kTagDeprecated},   // a deprecated name
};

}  // namespace

PublishedDiagnostic lsp_diagnostic_from_error(const AsmDiagnostic& d) {
  PublishedDiagnostic out;
  const std::uint32_t line = protocol_line(d.line);
  out.range.start_line = out.range.end_line = line;
  const std::uint64_t width = d.caret_width == 0 ? 1 : d.caret_width;
  if (!d.source_line.empty()) {
    const std::size_t end_column = d.column > std::numeric_limits<std::size_t>::max() - width
                                       ? std::numeric_limits<std::size_t>::max()
                                       : static_cast<std::size_t>(d.column + width);
    out.range.start_character = clamp32(utf16_len_of_chars(d.source_line, static_cast<std::size_t>(d.column)));
    out.range.end_character = clamp32(utf16_len_of_chars(d.source_line, end_column));
  } else {
    out.range.start_character = clamp32(d.column);
    out.range.end_character = clamp32(std::min(d.column, kLastColumn) + 1);
  }
  out.severity = protocol_severity(d.severity);
  if (d.code != 0) out.code = fmt::format("{}{}", severity_letter(d.severity), d.code);
  out.message = out.code ? fmt::format("[{}] {}", *out.code, d.message) : d.message;
  if (d.help) out.message += fmt::format("\nhelp: {}", *d.help);
  for (const DiagNote& note : d.notes) {
    auto uri = path_to_file_uri(note.file);
    if (!uri) continue;
    const std::uint32_t note_line = protocol_line(note.line);
    const std::uint32_t column = clamp32(note.column);
    out.related.push_back(RelatedInformation{std::move(*uri),
                                             LspRange{note_line, column, note_line,
                                                      clamp32(std::min(note.column, kLastColumn) + 1)},
                                             note.text});
  }
  out.source = "morvane";
  for (const TagRow& row : kTagRows)
    if (row.code == d.code) out.tags.push_back(row.tag);
  return out;
}

std::vector<const PublishedDiagnostic*> published_diagnostic_refs_for_uri(const PublishedStore& store,
                                                                          std::string_view uri) {
  std::vector<const PublishedDiagnostic*> out;
  const auto hash_of = [](const PublishedDiagnostic& r) {
    const LspRange& g = r.range;
    std::size_t h = std::hash<std::string>{}(r.message);
    for (std::uint32_t v : {g.start_line, g.start_character, g.end_line, g.end_character})
      h = h * 1000003u ^ v;
    return h;
  };
  const std::string key(uri);
  std::size_t count = 0;
  for (const auto& [unit, by_uri] : store)
    if (const auto found = by_uri.find(key); found != by_uri.end()) count += found->second.size();
  out.reserve(count);
  // Records kept so far, by a hash of their position and message in an open table of at
  // least twice as many slots (one block, no node per record); equal records share one.
  std::size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  struct Slot {
    std::size_t hash = 0;
    std::size_t index = 0;  // into `out`, plus one; 0: empty
  };
  std::vector<Slot> kept(slots);
  for (const auto& [unit, by_uri] : store) {
    const auto found = by_uri.find(key);
    if (found == by_uri.end()) continue;
    for (const PublishedDiagnostic& record : found->second) {
      const std::size_t h = hash_of(record);
      std::size_t at = h & (slots - 1);
      bool seen = false;
      for (; kept[at].index != 0; at = (at + 1) & (slots - 1)) {
        if (kept[at].hash == h && *out[kept[at].index - 1] == record) {
          seen = true;
          break;
        }
      }
      if (seen) continue;
      out.push_back(&record);
      kept[at] = Slot{h, out.size()};
    }
  }
  return out;
}

std::vector<PublishedDiagnostic> published_diagnostics_for_uri(const PublishedStore& store, std::string_view uri) {
  std::vector<PublishedDiagnostic> out;
  for (const PublishedDiagnostic* record : published_diagnostic_refs_for_uri(store, uri)) out.push_back(*record);
  return out;
}

}  // namespace morvane::lsp
