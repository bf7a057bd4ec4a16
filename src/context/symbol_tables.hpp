// Everything one assembly knows about names: label and constant values, definition
// sites, references, owners and extents, KEEP/GLOBAL/EXTERN/INTERFACE entries, STRUCT
// definitions and the case flag. Owned by one context on one thread; copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// STRUCT member kinds: 0 byte, 1 word, 2 block of block_size bytes.
struct StructMember {
  std::string name;
  std::uint8_t kind = 0;
  std::int64_t block_size = 0;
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

struct SymbolTables {
  template <class V>
  using Map = std::unordered_map<std::string, V, SymbolNameHash, std::equal_to<>>;

  // Labels and constants keep the order they were added in; what walks them where the
  // order shows (the "did you mean" hint) goes through hint_order below.
  NameMap<std::int64_t> labels;
  NameMap<std::uint64_t> label_lines;
  NameMap<DefinitionSite> definition_sites;
  ReferenceLog references;
  NameMap<std::string> owners;
  NameMap<LabelExtent> extents;
  NameMap<std::uint32_t> virtual_labels;
  Map<PositionRecord> keep;
  Map<PositionRecord> global;
  std::vector<std::string> global_list;
  Map<PositionRecord> externs;
  NameMap<std::uint16_t> sections;
  NameMap<ExprValue> constants;
  NameMap<SymbolicValue> symbolic_values;
  Map<std::int64_t> struct_sizes;
  NameMap<BankEntry> banks;
  NameMap<ScopeRecord> scope_records;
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
template <class V>
std::vector<const typename NameMap<V>::value_type*> hint_order(const NameMap<V>& map) {
  using Entry = typename NameMap<V>::value_type;
  std::unordered_map<std::string_view, const Entry*, SymbolNameHash, std::equal_to<>> table;
  for (const Entry& entry : map) table.try_emplace(entry.first, &entry);
  std::vector<const Entry*> out;
  out.reserve(map.size());
  for (const auto& [name, entry] : table) out.push_back(entry);
  return out;
}

inline SymbolTables symbol_tables_clone(const SymbolTables& tables) { return tables; }

// Full Unicode upper-casing when the flag is set ("straße" -> "STRASSE"); else unchanged.
std::string fold_name(const std::string& name, bool case_insensitive);

}  // namespace morvane
