/*
 * Turns the text features' records into protocol JSON and reads the few request parts those
 * features need. Outgoing values are composed from the bottom up: positions go into ranges, ranges
 * into edits and links, and edits into code actions and workspace edits. List replies share one
 * helper that decides between an array and null. Incoming JSON is read leniently: a value that is
 * missing or of the wrong type is skipped or leaves a default, and nothing is reported to the
 * caller.
 */
#include "lsp/feature_protocol.hpp"

#include <limits>
#include <optional>

namespace morvane::lsp {

using nlohmann::json;

namespace {

json position_to_protocol(const ProtocolPosition& p) {
  // The JSON library makes an object of a braced list when every element is a pair that starts
  // with a string; the other builders here rely on this too.
  return {{"line", p.line}, {"character", p.character}};
}

template <typename T, typename Fn>
json list_or_null(const std::vector<T>& items, Fn&& convert) {
  if (items.empty()) return nullptr;
  json list = json::array();
  for (const T& item : items) list.push_back(convert(item));
  return list;
}

// Unlike list_or_null, this gives an empty array for no edits, because the result sits inside a
// `changes` object, whose values the protocol defines as arrays.
json edits_to_protocol(const std::vector<TextEdit>& edits) {
  json list = json::array();
  for (const TextEdit& e : edits) list.push_back(text_edit_to_protocol(e));
  return list;
}

// A value that is not a boolean, such as 1 or "true", is treated like a missing key and gives
// `absent`.
bool flag(const json& object, const char* key, bool absent) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : absent;
}

// A protocol position's line or character, when the value is one.
std::optional<std::uint32_t> protocol_uint(const json& value) {
  // A number written with a fraction, such as 4.0, is stored as a float and gives none, although
  // its value is whole.
  if (!value.is_number_integer()) return std::nullopt;  // unsigned numbers included
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return std::nullopt;
  const auto n = value.get<std::uint64_t>();
  // 4294967295 still passes; 4294967296 must stop here, since the cast below would wrap it to 0.
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

json range_to_protocol(const ProtocolRange& range) {
  return {{"start", position_to_protocol(range.start)}, {"end", position_to_protocol(range.end)}};
}

json text_edit_to_protocol(const TextEdit& edit) {
  return {{"range", range_to_protocol(edit.range)}, {"newText", edit.new_text}};
}

json text_edits_reply(const std::vector<TextEdit>& edits) {
  return list_or_null(edits, text_edit_to_protocol);
}

json folding_ranges_reply(const std::vector<FoldingRange>& ranges) {
  return list_or_null(ranges, [](const FoldingRange& r) {
    return json{{"startLine", r.start_line}, {"endLine", r.end_line}, {"kind", "region"}};
  });
}

json signature_help_to_protocol(const SignatureHelp& help) {
  json signatures = json::array();
  for (const SignatureInformation& s : help.signatures) {
    json parameters = json::array();
    for (const std::string& p : s.parameters) parameters.push_back({{"label", p}});
    signatures.push_back({{"label", s.label},
                          {"documentation", s.documentation},
                          {"parameters", std::move(parameters)},
                          {"activeParameter", s.active_parameter}});
  }
  // The active parameter is sent per signature and again for the whole help; a client that knows
  // the signature's own value uses that one first.
  return {{"signatures", std::move(signatures)},
          {"activeSignature", help.active_signature},
          {"activeParameter", help.active_parameter}};
}

json code_action_to_protocol(const CodeAction& action) {
  json changes = json::object();
  changes[action.uri] = edits_to_protocol(action.edits);
  json out = {{"title", action.title}, {"edit", {{"changes", std::move(changes)}}}};
  if (action.kind == CodeActionKind::QuickFix) {
    out["kind"] = "quickfix";
    out["isPreferred"] = true;
  } else {
    out["kind"] = "source.fixAll";
  }
  return out;
}

json code_actions_reply(const std::vector<CodeAction>& actions) {
  return list_or_null(actions, code_action_to_protocol);
}

json workspace_edit_reply(const WorkspaceEdit& edit) {
  if (edit.changes.empty()) return nullptr;
  json changes = json::object();
  // Assignment by key means that a URI listed twice would keep only its later edits, so each URI
  // has to occur once in the record.
  for (const auto& [uri, edits] : edit.changes) changes[uri] = edits_to_protocol(edits);
  return {{"changes", std::move(changes)}};
}

json document_link_to_protocol(const DocumentLink& link) {
  return {{"range", range_to_protocol(link.range)}, {"target", link.target}, {"tooltip", link.tooltip}};
}

json document_links_reply(const std::vector<DocumentLink>& links) {
  return list_or_null(links, document_link_to_protocol);
}

FormatOptions format_options_from_protocol(const json& options) {
  FormatOptions out;
  if (!options.is_object()) return out;
  // A tabSize that is negative, too large or no integer leaves the record's default of 4.
  if (const auto it = options.find("tabSize"); it != options.end())
    if (const auto size = protocol_uint(*it)) out.tab_size = *size;
  out.insert_spaces = flag(options, "insertSpaces", out.insert_spaces);
  out.trim_trailing_whitespace = flag(options, "trimTrailingWhitespace", false);
  out.insert_final_newline = flag(options, "insertFinalNewline", false);
  out.trim_final_newlines = flag(options, "trimFinalNewlines", false);
  return out;
}

std::vector<ClientDiagnostic> client_diagnostics_from_protocol(const json& context) {
  std::vector<ClientDiagnostic> out;
  if (!context.is_object()) return out;
  const auto list = context.find("diagnostics");
  if (list == context.end() || !list->is_array()) return out;
  for (const json& d : *list) {
    if (!d.is_object()) continue;
    const auto message = d.find("message");
    if (message == d.end() || !message->is_string()) continue;
    // Stays null unless range, start and line are all present; it points into `context`, so
    // nothing is copied before the number is checked.
    const json* line = nullptr;
    if (const auto range = d.find("range"); range != d.end() && range->is_object())
      if (const auto start = range->find("start"); start != range->end() && start->is_object())
        if (const auto l = start->find("line"); l != start->end()) line = &*l;
    if (line == nullptr) continue;
    const auto start_line = protocol_uint(*line);
    if (!start_line) continue;
    out.push_back({message->get<std::string>(), *start_line});
  }
  return out;
}

}  // namespace morvane::lsp
