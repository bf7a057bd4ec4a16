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

namespace morvane {

struct DefinitionSite {
  std::string file;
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
// A name with its SymbolNameHash worked out, for looking one name up in several maps.
struct HashedName {
  explicit HashedName(std::string_view name) : text(name), hash(std::hash<std::string_view>{}(name)) {}
  std::string_view text;
  std::size_t hash;
  friend bool operator==(const HashedName& a, const std::string& b) { return a.text == b; }
};

// Equal texts hash alike whether they come as std::string or std::string_view. Not
// noexcept on purpose: the standard library then keeps each key's hash in its node, as it
// does for std::hash<std::string>, so growing a table hashes no name twice.
struct SymbolNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  std::size_t operator()(const HashedName& name) const { return name.hash; }
};

struct SymbolTables {
  template <class V>
  using Map = std::unordered_map<std::string, V, SymbolNameHash, std::equal_to<>>;

  // Labels and constants stay node maps: the "did you mean" hint walks them and takes
  // the first of equally close names, so their order is part of what a user sees.
  Map<std::int64_t> labels;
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
  Map<ExprValue> constants;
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
};

inline SymbolTables symbol_tables_clone(const SymbolTables& tables) { return tables; }

// Full Unicode upper-casing when the flag is set ("straße" -> "STRASSE"); else unchanged.
std::string fold_name(const std::string& name, bool case_insensitive);

}  // namespace morvane
