// What an analysis leaves for the requests: the DocumentSnapshot of an analysed unit (its
// symbol tables, reference sites, macros, device and entered files), the store that keys
// snapshots by unit and aliases documents to them, and the symbol queries the request
// handlers share. The caller owns the store; nothing here locks (the server runs its
// handlers one at a time on one thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assembler/assembly_result.hpp"
#include "context/assembler_context.hpp"
#include "lsp/lsp_records.hpp"
#include "lsp/script_block_scan.hpp"
#include "lsp/text_position.hpp"

namespace morvane::lsp {

struct DocumentSnapshot {
  // Symbol tables, definition and reference sites, pages. An analysis leaves its symbol uses
  // waiting in the context's log, off the way to its diagnostics: the first request that
  // reads reference sites enters them, through reference_list or reference_graph (read the
  // sites through those, never from the tables).
  mutable AssemblerContext context;
  std::vector<std::string> macro_names;
  std::string device;
  std::vector<EnteredFile> files;  // every file the assembly entered, in order

  using ReferenceGraph = std::unordered_map<std::string, std::vector<std::string>>;
  // Name -> the names referenced in that name's body, in the order of their first use. Made
  // by the first call hierarchy request that needs it, not by every analysis.
  // Enters the uses the analysis left waiting; later calls do nothing.
  void commit_uses() const { ctx_commit_deferred_symbol_uses(context); }

  // The sites that reference `name`.
  std::vector<SourceSite> reference_list(std::string_view name) const {
    commit_uses();
    return context.reference_list(name);
  }
  const ReferenceGraph& reference_graph() const {
    commit_uses();
    if (!reference_graph_) reference_graph_ = context.symbols.references.names_by_scope();
    return *reference_graph_;
  }

 private:
  mutable std::optional<ReferenceGraph> reference_graph_;
};

// Takes what the requests need out of the result of a finished assembly.
std::shared_ptr<const DocumentSnapshot> snapshot_from_result(AssemblyResult&& assembly);

// What the point queries read a document's text through instead of scanning it from its start.
struct TextIndexes {
  explicit TextIndexes(std::string_view text) : scope(text), scripts(text) {}
  ScopeIndex scope;
  ScriptBlockIndex scripts;
};

struct SnapshotStore {
  std::map<std::string, std::shared_ptr<const DocumentSnapshot>> snapshots;  // unit key -> snapshot
  std::unordered_map<std::string, std::string> aliases;                      // document URI -> unit key
  // Document URI -> the indexes of its text, made by the first point query after the
  // document's last analysis (which drops them).
  mutable std::unordered_map<std::string, std::shared_ptr<const TextIndexes>> text_indexes;
};

// The indexes of `text`, the open text of document `uri`: the stored ones, else made now.
const TextIndexes& text_indexes_for(const SnapshotStore& store, std::string_view uri, std::string_view text);

// A snapshot and the URI of the document a request names.
struct SnapshotView {
  std::string_view document_uri;
  const DocumentSnapshot& snapshot;
};

struct SymbolEntry {
  std::string name;  // qualified, as the symbol tables hold it
  LspLocation location;
  std::optional<std::string> parent;
  std::uint8_t kind = 0;  // 0 looked up by name, 1 label, 2 constant
};

enum : std::uint8_t { kSymbolByName = 0, kSymbolLabel = 1, kSymbolConstant = 2 };

// The snapshot of the unit a document was last analysed in: through its alias, as a unit
// key itself, or the first snapshot (in key order) that entered the document's file.
const DocumentSnapshot* snapshot_for_uri(const SnapshotStore& store, std::string_view uri);

// A zero-width location at the start of `line` (1-based) of `file`; the document's URI
// when the file gives no URI.
LspLocation path_to_uri_string(std::string_view document_uri, std::string_view file, std::int64_t line);

std::optional<LspLocation> lsp_symbol_location(const SnapshotView& view, std::string_view name);
std::vector<LspLocation> reference_locations(const SnapshotView& view, std::string_view name);
std::optional<SymbolEntry> symbol_entry_by_name(const SnapshotView& view, std::string_view name);
// Labels (kind 1) and constants (kind 2) with a definition site, sorted by name; a label
// comes before a constant of the same name.
std::vector<SymbolEntry> snapshot_symbols(const SnapshotView& view);

struct LabelBodySpan {
  std::string file;
  std::int64_t first_line = 0;
  std::int64_t last_line = 0;
  friend bool operator==(const LabelBodySpan&, const LabelBodySpan&) = default;
};
// The lines of a label's body: from its definition to the line before the next definition
// in the same file (to the end of the file when none follows).
std::optional<LabelBodySpan> label_body_span(const DocumentSnapshot& snapshot, std::string_view name);

// The qualified name of the symbol under the cursor (protocol line and character) of an
// open document, or none; `documents` maps document URIs to their texts.
std::optional<std::string> symbol_at_cursor(const SnapshotStore& store,
                                            const std::map<std::string, std::string>& documents,
                                            std::string_view uri, std::uint32_t line, std::uint32_t character);

}  // namespace morvane::lsp
