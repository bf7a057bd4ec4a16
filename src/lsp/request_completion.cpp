/*
 * Builds completion lists from the documentation tables and the symbols of a document snapshot.
 * The open text decides what is being typed and whether the cursor is in a script block; the
 * snapshot supplies the symbol names. A script block is answered first and needs no snapshot.
 * Otherwise a prefix with a group before its last dot lists the names under that group, and other
 * prefixes are matched against instructions, directives and symbols together.
 */
#include "lsp/request_completion.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "lsp/doc_tables.hpp"
#include "lsp/protocol_conversions.hpp"
#include "lsp/request_params.hpp"
#include "lsp/script_block_scan.hpp"
#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

using nlohmann::json;

// The size is also part of the declaration in the header, so adding or removing a name means
// changing both. A size left too large would add empty names to the list.
const std::array<std::string_view, 77> kCompletionDirectiveNames = {
    "org",
    "line",
    "include",
    "binary",
    "incbin",
    "message",
    "db",
    "defb",
    "byte",
    "dw",
    "defw",
    "word",
    "ds",
    "block",
    "rs",
    "section",
    "align",
    "dh",
    "hex",
    "opt",
    "#pragma",
    "macro",
    "rep",
    "endr",
    "end",
    "endm",
    "dz",
    "if",
    "#if",
    "ifdef",
    "#ifdef",
    "ifndef",
    "#ifndef",
    "else",
    "#else",
    "endif",
    "#endif",
    "global",
    "extern",
    "#define",
    "enum",
    "ende",
    "struct",
    "ends",
    "nex",
    "bank",
    "page",
    "slot",
    "sna",
    "tlx",
    "device",
    "target",
    "format",
    "module",
    "library",
    "endmodule",
    "interface",
    "endinterface",
    "keep",
    "test",
    "endtest",
    "tests_ready",
    "static_assert",
    "init_reg",
    "init_mem",
    "assert_reg",
    "assert_mem",
    "assert_cycles",
    "init_cycle_limit",
    "assert_checksum",
    "assert",
    "debug",
    "watch",
    "vesk",
    "virtual",
    "endvirtual",
    "region",
};

namespace {

bool is_prefix_char(char32_t c) { return c == '.' || c == '@' || c == '_' || is_alnum_char(c); }

// Both lower-cased, `text` begins with `prefix`; an empty prefix matches everything.
bool starts_with_folded(std::string_view text, std::string_view lower_prefix) {
  // Only the candidate is folded here: callers lower the prefix once, before their loop, and a
  // capital left in it would match nothing. The empty test also saves folding each candidate.
  return lower_prefix.empty() || utf8_to_lower(text).starts_with(lower_prefix);
}

CompletionRecord entry(std::string label, std::string detail, CompletionKind kind) {
  return CompletionRecord{std::move(label), std::move(detail), std::nullopt, kind};
}

// Calls `visit` with every label name, then every constant name, then every macro name.
template <class Visit>
void visit_symbol_names(const DocumentSnapshot& snapshot, Visit&& visit) {
  for (auto& entry : snapshot.context.iter_labels())
    visit(std::move(entry.first), "Label", CompletionKind::Variable);
  for (auto& entry : snapshot.context.iter_constants())
    visit(std::move(entry.first), "Constant", CompletionKind::Constant);
  for (const std::string& name : snapshot.macro_names)
    visit(std::string(name), "Macro", CompletionKind::Snippet);
}

// The group is compared with its case, the rest without. For `main.St`, `main.start` is offered as
// `start` and `main.start.loop` as `start.loop`. Keeping the dot in `prefix` shuts out names such
// as `mainframe.start`.
std::vector<CompletionRecord> qualified_entries(const DocumentSnapshot& snapshot, std::string_view group,
                                                std::string_view lower_rest) {
  const std::string prefix = std::string(group) + ".";
  std::vector<CompletionRecord> out;
  visit_symbol_names(snapshot, [&](std::string name, const char* detail, CompletionKind kind) {
    if (!name.starts_with(prefix)) return;
    std::string rest = name.substr(prefix.size());
    if (starts_with_folded(rest, lower_rest)) out.push_back(entry(std::move(rest), detail, kind));
  });
  // A stable sort keeps labels before constants and constants before macros where the text is
  // equal.
  std::stable_sort(out.begin(), out.end(),
                   [](const CompletionRecord& a, const CompletionRecord& b) { return a.label < b.label; });
  return out;
}

// The entries stay in the order they are added, and a name present in two sources is offered
// twice.
std::vector<CompletionRecord> unqualified_entries(const DocumentSnapshot& snapshot, std::string_view prefix) {
  const std::string lower_prefix = utf8_to_lower(prefix);
  std::vector<CompletionRecord> out;
  auto add = [&](std::string label, std::string detail, CompletionKind kind) {
    if (starts_with_folded(label, lower_prefix))
      out.push_back(entry(std::move(label), std::move(detail), kind));
  };
  for (const InstructionDoc& row : instruction_doc_table())
    add(utf8_to_lower(row.mnemonic), "Instruction", CompletionKind::Function);
  for (const std::string_view name : kCompletionDirectiveNames)
    add(std::string(name), std::string(directive_help_table(name)), CompletionKind::Keyword);
  visit_symbol_names(snapshot, [&](std::string name, const char* detail, CompletionKind kind) {
    add(std::move(name), detail, kind);
  });
  return out;
}

std::string items_reply(const std::vector<CompletionRecord>& entries) { return lsp_completions_to_protocol_text(entries); }

}  // namespace

// `start` equal to the length of `cut` means that no run is open; a real start is smaller. In `
// ld a,main.st` with the cursor at column 14, the runs at 2 and 5 are closed by the space and the
// comma, and the run at 7 reaches the end, giving `main.st`.
std::string typed_prefix(std::string_view text, std::uint32_t line, std::uint32_t character) {
  const auto found = nth_line(text, line);
  if (!found) return {};
  const std::string_view cut = found->substr(0, byte_offset_of_utf16(*found, character));
  std::size_t start = cut.size();
  std::size_t pos = 0;
  // Walk forward, remembering where the last run of prefix characters began.
  while (pos < cut.size()) {
    const std::size_t at = pos;
    const char32_t c = utf8_decode(cut, pos);
    if (!is_prefix_char(c)) {
      start = cut.size();
    } else if (start == cut.size()) {
      start = at;
    }
  }
  return std::string(cut.substr(start));
}

TextRequestResult lsp_completion(LspBackend& backend, const json& params) {
  const auto at = param_text_position(params);
  if (!at) return invalid_params_error();
  // These defaults stand when the document is not open: the reply then comes from the snapshot, if
  // there is one, with an empty prefix.
  bool inside = false;
  std::string prefix;
  if (const std::string* text = open_document_text(backend, at->uri)) {
    inside = text_indexes_for(backend.snapshots, at->uri, *text).scripts.inside(*text, at->line);
    prefix = typed_prefix(*text, at->line, at->character);
  }
  if (inside) {
    // The whole script API is offered; the typed prefix does not filter it here.
    std::vector<CompletionRecord> entries;
    for (const ScriptApiDoc& row : script_api_doc_table())
      entries.push_back(entry(std::string(row.name), std::string(row.signature), CompletionKind::Function));
    return items_reply(entries);
  }
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, at->uri);
  // This result carries finished JSON text, so null is written out as a word.
  if (!snapshot) return std::string("null");

  // Splitting at the last dot turns `@main.start.lo` into the group `main.start` and the rest
  // `lo`; the `@` is dropped before the group is compared with symbol names.
  if (const std::size_t dot = prefix.rfind('.'); dot != std::string::npos) {
    std::string_view group = std::string_view(prefix).substr(0, dot);
    if (group.starts_with('@')) group.remove_prefix(1);
    // A local label such as `.lo` has no group and goes on to the unqualified list with its dot.
    if (!group.empty())
      return items_reply(
          qualified_entries(*snapshot, group, utf8_to_lower(std::string_view(prefix).substr(dot + 1))));
  }
  return items_reply(unqualified_entries(*snapshot, prefix));
}

}  // namespace morvane::lsp
