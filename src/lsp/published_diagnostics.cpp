#include "lsp/published_diagnostics.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "lsp/protocol_conversions.hpp"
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
  // Put together by appending, made to size: a list past the top of memory has one of
  // these for every byte, and a formatting call per part cost more than the rest.
  if (d.code != 0) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, d.code).ptr;
    std::string& code = out.code.emplace();
    code.reserve(1 + static_cast<std::size_t>(end - digits));
    code += severity_letter(d.severity);
    code.append(digits, end);
    out.message.reserve(code.size() + 3 + d.message.size() + (d.help ? 7 + d.help->size() : 0));
    out.message += '[';
    out.message += code;
    out.message += "] ";
    out.message += d.message;
  } else {
    out.message = d.message;
  }
  if (d.help) {
    out.message += "\nhelp: ";
    out.message += *d.help;
  }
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

PublishedList::PublishedList(std::initializer_list<PublishedDiagnostic> records) {
  for (const PublishedDiagnostic& record : records) add(record);
}

void PublishedList::reserve(std::size_t records) { ends_.reserve(records); }

void PublishedList::add(const PublishedDiagnostic& record) {
  scratch_.clear();
  append_diagnostic_text(scratch_, record);
  add_text(scratch_);
}

void PublishedList::add_text(std::string_view record) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::size_t need = record.size() + (ends_.empty() ? 0 : 1);
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < need) {
    blocks_.emplace_back().reserve(std::max(kBlock, need));
    block_starts_.push_back(size_);
  }
  std::string& block = blocks_.back();
  if (!ends_.empty()) block += ',';
  block += record;
  size_ += need;
  ends_.push_back(size_);
}

std::string_view PublishedList::record(std::size_t index) const {
  // A record lies whole in one block, after the comma that separates it from the one before.
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1] + 1;
  const std::size_t block =
      static_cast<std::size_t>(std::upper_bound(block_starts_.begin(), block_starts_.end(), begin) -
                               block_starts_.begin()) -
      1;
  return std::string_view(blocks_[block]).substr(begin - block_starts_[block], ends_[index] - begin);
}

std::vector<std::string_view> PublishedList::parts() const { return {blocks_.begin(), blocks_.end()}; }

std::string PublishedList::text() const {
  std::string out;
  out.reserve(size_);
  for (const std::string& block : blocks_) out += block;
  return out;
}

namespace {

// Texts seen so far, by hash in an open table of at least twice as many slots as there can
// be texts (one block, no node per text).
class SeenTexts {
 public:
  explicit SeenTexts(std::size_t most) {
    std::size_t slots = 16;
    while (slots < 2 * most) slots *= 2;
    slots_.resize(slots);
  }
  // Whether an equal text was seen before; if not, it is seen from now on. The text must
  // stay where it is while the table is in use.
  bool seen(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at].data != nullptr; at = (at + 1) & mask)
      if (slots_[at].tag == tag && std::string_view(slots_[at].data, slots_[at].size) == text) return true;
    slots_[at] = Slot{text.data(), static_cast<std::uint32_t>(text.size()), tag};
    return false;
  }

 private:
  // Sixteen bytes: a record's text is far shorter than 4 GiB.
  struct Slot {
    const char* data = nullptr;  // none: empty slot
    std::uint32_t size = 0;
    std::uint32_t tag = 0;  // the high half of the text's hash
  };
  std::vector<Slot> slots_;
};

}  // namespace

void PublishedList::drop_repeats() {
  if (ends_.size() < 2) return;
  std::size_t first_repeat = 0;
  {
    SeenTexts seen(ends_.size());
    for (std::size_t i = 0; i < ends_.size() && first_repeat == 0; ++i)
      if (seen.seen(record(i))) first_repeat = i;
  }
  if (first_repeat == 0) return;
  PublishedList kept;
  kept.reserve(ends_.size());
  SeenTexts seen(ends_.size());
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    const std::string_view text = record(i);
    if (!seen.seen(text)) kept.add_text(text);
  }
  *this = std::move(kept);
}

std::vector<std::string_view> published_text_for_uri(const PublishedStore& store, std::string_view uri,
                                                     std::string& merged) {
  const std::string key(uri);
  std::vector<const PublishedList*> lists;
  std::size_t count = 0;
  for (const auto& [unit, by_uri] : store)
    if (const auto found = by_uri.find(key); found != by_uri.end() && !found->second.empty()) {
      lists.push_back(&found->second);
      count += found->second.size();
    }
  merged.clear();
  if (lists.empty()) return {};
  // Each list holds no repeats of its own.
  if (lists.size() == 1) return lists.front()->parts();
  SeenTexts seen(count);
  for (const PublishedList* list : lists)
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string_view text = list->record(i);
      if (seen.seen(text)) continue;
      if (!merged.empty()) merged += ',';
      merged += text;
    }
  return {merged};
}

}  // namespace morvane::lsp
