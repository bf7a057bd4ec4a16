/*
 * Answers three requests about one document. Folding works from the open text alone, inlay hints
 * take their symbols and values from the snapshot, and document links combine the two: the
 * snapshot tells which files were entered and from which line, the text where the file name
 * stands. Without a snapshot, links and hints reply null.
 */
#include "lsp/request_folding_links_hints.hpp"

#include <fmt/format.h>

#include "lsp/feature_protocol.hpp"
#include "lsp/folding.hpp"
#include "lsp/request_params.hpp"
#include "lsp/request_symbols.hpp"
#include "lsp/text_position.hpp"

namespace morvane::lsp {

using nlohmann::json;

namespace {

// Clients put a hint at this character at the end of its line.
constexpr std::uint32_t kLineEnd = 4294967295u;

// A string constant is tried first, then a numeric constant, then a label. Numbers get at least
// four hex digits, so 10 shows as `$000A`; the unsigned cast makes -1 show as sixteen F digits.
std::optional<std::string> hint_label(const AssemblerContext& context, std::string_view name) {
  if (const auto text = ctx_constant_string(context, name)) return fmt::format("\"{}\"", *text);
  auto value = ctx_constant_value(context, name);
  if (!value) value = ctx_label_value(context, name);
  if (!value) return std::nullopt;
  return fmt::format("${:04X}", static_cast<std::uint64_t>(*value));
}

}  // namespace

RequestResult lsp_folding_range(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return invalid_params_error();
  const std::string* text = open_document_text(backend, *uri);
  // A document that is not open is folded as empty text, not refused.
  return folding_ranges_reply(folding_ranges(text ? std::string_view(*text) : std::string_view()));
}

RequestResult lsp_document_link(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  if (!uri) return invalid_params_error();
  const std::string path = uri_to_path_string(*uri);
  const std::string* open = open_document_text(backend, *uri);
  const std::string_view text = open ? std::string_view(*open) : std::string_view();
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, *uri);
  if (!snapshot) return json(nullptr);
  std::vector<DocumentLink> links;
  for (const EnteredFile& file : snapshot->files) {
    // The snapshot also lists files entered from other files; their statements are not in this
    // document.
    if (file.from != path) continue;
    // A negative line is taken as 0, since the unsigned cast would turn it into a huge number.
    // Where no file name is found on the line, no link is made.
    const auto range =
        include_file_name_range(text, file.line < 0 ? 0 : static_cast<std::uint64_t>(file.line));
    if (!range) continue;
    auto target = path_to_file_uri(file.path);
    if (!target) continue;
    links.push_back(DocumentLink{*range, std::move(*target), file.path});
  }
  return document_links_reply(links);
}

RequestResult lsp_inlay_hint(LspBackend& backend, const json& params) {
  const auto uri = param_document_uri(params);
  const auto range = params.is_object() ? params.find("range") : params.end();
  if (!uri || range == params.end() || !range->is_object()) return invalid_params_error();
  // A missing `start` or `end` becomes an empty object, so it ends in the same parameter error as
  // a missing `line`.
  const auto first = param_u32(range->value("start", json::object()), "line");
  const auto last = param_u32(range->value("end", json::object()), "line");
  if (!first || !last) return invalid_params_error();

  const std::string path = uri_to_path_string(*uri);
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, *uri);
  if (!snapshot) return json(nullptr);
  json out = json::array();
  for (const SymbolEntry& entry : snapshot_symbols_in_file(SnapshotView{*uri, *snapshot}, path)) {
    const std::uint32_t line = entry.location.range.start_line;
    // Both end lines are included, whatever the characters in the range say.
    if (line < *first || line > *last) continue;
    const auto label = hint_label(snapshot->context, entry.name);
    if (!label) continue;
    out.push_back(
        {{"position", {{"line", line}, {"character", kLineEnd}}}, {"label", *label}, {"paddingLeft", true}});
  }
  if (out.empty()) return json(nullptr);
  return out;
}

}  // namespace morvane::lsp
