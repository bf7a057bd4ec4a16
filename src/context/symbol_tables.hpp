// Everything one assembly knows about names: label and constant values, definition
// sites, references, owners and extents, KEEP/GLOBAL/EXTERN/INTERFACE entries, STRUCT
// definitions and the case flag. Owned by one context on one thread; copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "context/name_columns.hpp"
#include "context/name_map.hpp"
#include "context/reference_log.hpp"
#include "context/session_state.hpp"
#include "expr/expr_value.hpp"
#include "expr/format_context.hpp"
#include "support/shared_text.hpp"

namespace morvane {

struct DefinitionSite {
  SharedText file;  // shared by the sites of one file
  std::int64_t line = 0;
  std::uint8_t used = 0;
  friend bool operator==(const DefinitionSite&, const DefinitionSite&) = default;
};

struct LabelExtent {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const LabelExtent&, const LabelExtent&) = default;
};

struct InterfaceEntry {
  std::vector<std::string> names;  // library "." name, in source order
  PositionRecord position;
};

// What a STRUCT member holds.
enum class StructMemberKind : std::uint8_t { Byte, Word, Block };

struct StructMember {
  std::string name;
  StructMemberKind kind = StructMemberKind::Byte;
  std::int64_t block_size = 0;  // bytes of a Block member; 0 for the others
  friend bool operator==(const StructMember&, const StructMember&) = default;
};

struct StructDefinition {
  std::vector<StructMember> members;
  std::unordered_map<std::string, std::size_t> member_index{};  // member name -> position in members
  friend bool operator==(const StructDefinition&, const StructDefinition&) = default;
};

// Hashes names as views, so that a lookup by std::string_view needs no std::string.
// Not noexcept on purpose: the standard library then keeps each key's hash in its node,
// as it does for std::hash<std::string>, so growing a table hashes no name twice.
struct SymbolNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// How each defined name was written (ScopeRecord), with the texts laid one after another
// in one store rather than held as three strings per name.
class ScopeColumn {
 public:
  explicit ScopeColumn(NameIndex* index) : records_(index) {}

  // Sets the record of the name numbered `id` from its three texts.
  void set_id(std::uint32_t id, std::string_view module_path, std::string_view global_name,
              std::string_view local_name) {
    // The labels of one module name the same path: it is stored once for a run of them.
    if (!same_text(texts_.text(last_module_), module_path)) last_module_ = texts_.append(module_path);
    records_.assign_id(id, Spans{last_module_, texts_.append(global_name), texts_.append(local_name)});
  }
  void set(std::string_view name, const ScopeRecord& record) {
    set_id(records_.index().intern(name, text_hash(name)), record.module_path, record.global_name,
           record.local_name);
  }
  std::optional<ScopeRecord> find(std::string_view name) const {
    auto it = records_.find(name);
    if (it == records_.end()) return std::nullopt;
    const Spans& spans = it->second;
    return ScopeRecord{std::string(texts_.text(spans.module_path)),
                       std::string(texts_.text(spans.global_name)),
                       std::string(texts_.text(spans.local_name))};
  }
  ScopeRecord at(std::string_view name) const {
    auto record = find(name);
    if (!record) throw std::out_of_range("ScopeColumn::at");
    return *std::move(record);
  }
  std::size_t count(std::string_view name) const { return records_.count(name); }
  std::size_t size() const { return records_.size(); }

  void point_at(NameIndex* index) { records_.point_at(index); }

 private:
  struct Spans {
    TextSpan module_path;
    TextSpan global_name;
    TextSpan local_name;
  };
  NameColumn<Spans> records_;
  TextStore texts_;
  TextSpan last_module_{};  // the newest module path stored
};

// The tables that defining a label writes, as columns over one index of their names:
// a name costs one text, one hash and one slot however many of them hold it. Copies and
// moves point the columns at the copy's own index, which numbers the names alike.
struct LabelColumns {
  NameIndex names;
  // Labels keep the order they were added in; what walks them where the order shows (the
  // "did you mean" hint) goes through hint_order below.
  NameColumn<std::int64_t> labels{&names};
  NameColumn<std::uint64_t> label_lines{&names};
  NameColumn<DefinitionSite> definition_sites{&names};
  NameColumn<std::string> owners{&names};
  NameColumn<LabelExtent> extents{&names};
  NameColumn<std::uint32_t> virtual_labels{&names};
  NameColumn<BankEntry> banks{&names};
  ScopeColumn scope_records{&names};

  LabelColumns() = default;
  LabelColumns(const LabelColumns& other)
      : names(other.names),
        labels(other.labels),
        label_lines(other.label_lines),
        definition_sites(other.definition_sites),
        owners(other.owners),
        extents(other.extents),
        virtual_labels(other.virtual_labels),
        banks(other.banks),
        scope_records(other.scope_records) {
    each_column([this](auto& column) { column.point_at(&names); });
  }
  LabelColumns(LabelColumns&& other) noexcept
      : names(std::move(other.names)),
        labels(std::move(other.labels)),
        label_lines(std::move(other.label_lines)),
        definition_sites(std::move(other.definition_sites)),
        owners(std::move(other.owners)),
        extents(std::move(other.extents)),
        virtual_labels(std::move(other.virtual_labels)),
        banks(std::move(other.banks)),
        scope_records(std::move(other.scope_records)) {
    each_column([this](auto& column) { column.point_at(&names); });
  }
  LabelColumns& operator=(const LabelColumns& other) {
    if (this != &other) *this = LabelColumns(other);
    return *this;
  }
  LabelColumns& operator=(LabelColumns&& other) noexcept {
    names = std::move(other.names);
    labels = std::move(other.labels);
    label_lines = std::move(other.label_lines);
    definition_sites = std::move(other.definition_sites);
    owners = std::move(other.owners);
    extents = std::move(other.extents);
    virtual_labels = std::move(other.virtual_labels);
    banks = std::move(other.banks);
    scope_records = std::move(other.scope_records);
    each_column([this](auto& column) { column.point_at(&names); });
    return *this;
  }

 private:
  template <class F>
  void each_column(F f) {
    f(labels);
    f(label_lines);
    f(definition_sites);
    f(owners);
    f(extents);
    f(virtual_labels);
    f(banks);
    f(scope_records);
  }
};

struct SymbolTables : LabelColumns {
  template <class V>
  using Map = std::unordered_map<std::string, V, SymbolNameHash, std::equal_to<>>;

  ReferenceLog references;
  Map<PositionRecord> keep;
  Map<PositionRecord> global;
  std::vector<std::string> global_list;
  Map<PositionRecord> externs;
  NameMap<std::uint16_t> sections;
  NameMap<ExprValue> constants;
  NameMap<SymbolicValue> symbolic_values;
  Map<std::int64_t> struct_sizes;
  Map<InterfaceEntry> interfaces;
  Map<PositionRecord> interface_positions;
  Map<StructDefinition> struct_definitions;
  std::unordered_set<std::string> failed_structs;
  Map<std::vector<std::string>> struct_instances;
  bool case_insensitive = false;
  // The file of the newest definition site, shared by the sites after it in that file.
  SharedText site_file;
};

// The entries of `map` in the order in which a node hash table keyed by SymbolNameHash
// walks the same names added in the same order. The "did you mean" hint takes the first of
// equally close names, and the tables it walks were once such node tables, so this is the
// order users have always seen. Built when asked for, which is when a hint is shown.
template <class Table>
std::vector<typename Table::const_iterator> hint_order(const Table& map) {
  using Entry = typename Table::const_iterator;
  std::unordered_map<std::string_view, Entry, SymbolNameHash, std::equal_to<>> table;
  for (Entry entry = map.begin(); entry != map.end(); ++entry) table.try_emplace(entry->first, entry);
  std::vector<Entry> out;
  out.reserve(map.size());
  for (const auto& [name, entry] : table) out.push_back(entry);
  return out;
}

inline SymbolTables symbol_tables_clone(const SymbolTables& tables) { return tables; }

// Full Unicode upper-casing when the flag is set ("straße" -> "STRASSE"); else unchanged.
std::string fold_name(const std::string& name, bool case_insensitive);

}  // namespace morvane
