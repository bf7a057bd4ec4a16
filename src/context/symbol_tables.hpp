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
#include "context/reference_log.hpp"
#include "context/session_state.hpp"
#include "diag/near_name_memo.hpp"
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

// Where a GLOBAL statement stood, kept without texts of its own: its file shared with the
// records and definition sites before it in that file, its line text in the tables'
// statement store (SymbolTables::statement_texts). A source exports hundreds of names, and
// two strings for each cost more than the rest of recording it.
struct StatementPlace {
  SharedText file;
  LineStore::Position text = 0;
  std::int64_t line = 0;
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
// in one store rather than held as three strings per name. Storage only: ScopeTable reads
// and writes it together with the index of the names.
class ScopeColumn {
 private:
  template <bool kConst>
  friend class ScopeTable;

  struct Spans {
    TextSpan module_path;
    TextSpan global_name;
    TextSpan local_name;
  };
  NameColumn<Spans> records_;
  TextStore texts_;
  TextSpan last_module_{};  // the newest module path stored
};

// The scope records paired with the index of their names for one use, as NameTable pairs
// a column with it.
template <bool kConst = false>
class ScopeTable {
 public:
  using Index = std::conditional_t<kConst, const NameIndex, NameIndex>;
  using Column = std::conditional_t<kConst, const ScopeColumn, ScopeColumn>;

  ScopeTable(Index& index, Column& column) : index_(index), column_(column) {}

  // Sets the record of the name numbered `id` from its three texts.
  void set_id(std::uint32_t id, std::string_view module_path, std::string_view global_name,
              std::string_view local_name) const requires(!kConst) {
    // The labels of one module name the same path: it is stored once for a run of them.
    TextStore& texts = column_.texts_;
    if (!same_text(texts.text(column_.last_module_), module_path))
      column_.last_module_ = texts.append(module_path);
    records().assign_id(
        id, ScopeColumn::Spans{column_.last_module_, texts.append(global_name), texts.append(local_name)});
  }
  void set(std::string_view name, const ScopeRecord& record) const requires(!kConst) {
    set_id(index_.intern(name, text_hash(name)), record.module_path, record.global_name, record.local_name);
  }
  std::optional<ScopeRecord> find(std::string_view name) const {
    auto it = records().find(name);
    if (it == records().end()) return std::nullopt;
    const TextStore& texts = column_.texts_;
    const ScopeColumn::Spans& spans = it->second;
    return ScopeRecord{std::string(texts.text(spans.module_path)), std::string(texts.text(spans.global_name)),
                       std::string(texts.text(spans.local_name))};
  }
  // The record of the name numbered `id` as views of its texts, which stay valid until the
  // next record is set; none when the name has no record.
  struct View {
    std::string_view module_path;
    std::string_view global_name;
    std::string_view local_name;
  };
  std::optional<View> find_id(std::uint32_t id) const {
    auto it = records().find_id(id);
    if (it == records().end()) return std::nullopt;
    const TextStore& texts = column_.texts_;
    const ScopeColumn::Spans& spans = it->second;
    return View{texts.text(spans.module_path), texts.text(spans.global_name), texts.text(spans.local_name)};
  }
  ScopeRecord at(std::string_view name) const {
    auto record = find(name);
    if (!record) throw std::out_of_range("ScopeTable::at");
    return *std::move(record);
  }
  std::size_t count(std::string_view name) const { return records().count(name); }
  std::size_t size() const { return column_.records_.size(); }

 private:
  NameTable<ScopeColumn::Spans, kConst> records() const { return {index_, column_.records_}; }

  Index& index_;
  Column& column_;
};

// The tables keyed by symbol names, as columns over one index of those names: a name
// costs one text, one hash and one slot however many of them hold it, and its number in
// the index tells when it was first entered. The index and the columns live here side by
// side and are reached only through the accessors below, each of which pairs one column
// with the index for one use. No column points at the index, so copying or moving the
// tables copies or moves each member and is right as it stands: a copy numbers the names
// as the original does, and the two go their own ways.
class NameTables {
 public:
  // The names of every column, each numbered in the order it was first entered.
  NameIndex names;

  NameTable<std::int64_t> labels() { return {names, labels_}; }
  NameTable<std::int64_t, true> labels() const { return {names, labels_}; }
  NameTable<ExprValue> constants() { return {names, constants_}; }
  NameTable<ExprValue, true> constants() const { return {names, constants_}; }
  NameTable<std::uint64_t> label_lines() { return {names, label_lines_}; }
  NameTable<std::uint64_t, true> label_lines() const { return {names, label_lines_}; }
  NameTable<DefinitionSite> definition_sites() { return {names, definition_sites_}; }
  NameTable<DefinitionSite, true> definition_sites() const { return {names, definition_sites_}; }
  NameTable<std::string> owners() { return {names, owners_}; }
  NameTable<std::string, true> owners() const { return {names, owners_}; }
  NameTable<LabelExtent> extents() { return {names, extents_}; }
  NameTable<LabelExtent, true> extents() const { return {names, extents_}; }
  NameTable<std::uint32_t> virtual_labels() { return {names, virtual_labels_}; }
  NameTable<std::uint32_t, true> virtual_labels() const { return {names, virtual_labels_}; }
  NameTable<BankEntry> banks() { return {names, banks_}; }
  NameTable<BankEntry, true> banks() const { return {names, banks_}; }
  ScopeTable<> scope_records() { return {names, scope_records_}; }
  ScopeTable<true> scope_records() const { return {names, scope_records_}; }
  NameTable<std::uint16_t> sections() { return {names, sections_}; }
  NameTable<std::uint16_t, true> sections() const { return {names, sections_}; }
  NameTable<SymbolicValue> symbolic_values() { return {names, symbolic_values_}; }
  NameTable<SymbolicValue, true> symbolic_values() const { return {names, symbolic_values_}; }

 private:
  NameColumn<std::int64_t> labels_;
  NameColumn<ExprValue> constants_;
  NameColumn<std::uint64_t> label_lines_;
  NameColumn<DefinitionSite> definition_sites_;
  NameColumn<std::string> owners_;
  NameColumn<LabelExtent> extents_;
  NameColumn<std::uint32_t> virtual_labels_;
  NameColumn<BankEntry> banks_;
  ScopeColumn scope_records_;
  NameColumn<std::uint16_t> sections_;  // by label: the number of its SECTION
  NameColumn<SymbolicValue> symbolic_values_;
};

// The EXTERN names, each entered once in an index of their own and numbered in the order
// they were first listed. They stay out of the index of the defined names, whose numbers
// tell the order of definition.
class ExternNames {
 public:
  bool empty() const { return index_.size() == 0; }
  std::size_t size() const { return index_.size(); }
  void add(std::string_view name) { index_.intern(name, text_hash(name)); }
  // The name's number, or NameIndex::kNone; `hash` is text_hash(name).
  std::uint32_t find(std::string_view name, std::uint64_t hash) const { return index_.find(name, hash); }
  bool contains(std::string_view name, std::uint64_t hash) const { return find(name, hash) != NameIndex::kNone; }
  bool contains(std::string_view name) const { return contains(name, text_hash(name)); }
  std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
  std::string_view text(std::uint32_t id) const { return index_.text(id); }

 private:
  NameIndex index_;
};

struct SymbolTables : NameTables {
  template <class V>
  using Map = std::unordered_map<std::string, V, SymbolNameHash, std::equal_to<>>;

  ReferenceLog references;
  Map<PositionRecord> keep;
  Map<StatementPlace> global;
  std::vector<std::string> global_list;
  ExternNames externs;
  Map<std::int64_t> struct_sizes;
  Map<InterfaceEntry> interfaces;
  Map<PositionRecord> interface_positions;
  Map<StructDefinition> struct_definitions;
  std::unordered_set<std::string> failed_structs;
  Map<std::vector<std::string>> struct_instances;
  bool case_insensitive = false;
  // The file of the newest definition site or statement place, shared by those after it in
  // that file.
  SharedText site_file;
  // The line texts of the statement places.
  LineStore statement_texts;
  // The last near-name suggestion made among these tables' labels and constants.
  mutable NearNameMemo near_name_memo;

  // `file` as a shared text: the one kept last when it names the same file.
  const SharedText& shared_file(const std::string& file) {
    if (!same_text(site_file.str(), file)) site_file = SharedText(file);
    return site_file;
  }
  // Records where name number `id` was defined; the sites of one file share one copy of its name.
  void set_definition_site(std::uint32_t id, const std::string& file, std::int64_t line, std::uint8_t used) {
    definition_sites().assign_id(id, shared_file(file), line, used);
  }
  // The place of a statement at `file`, `line` with the line text `text`.
  StatementPlace statement_place(const std::string& file, std::string_view text, std::int64_t line) {
    return StatementPlace{shared_file(file), statement_texts.keep(text), line};
  }
};

inline SymbolTables symbol_tables_clone(const SymbolTables& tables) { return tables; }

// Full Unicode upper-casing when the flag is set ("straße" -> "STRASSE"); else unchanged.
std::string fold_name(const std::string& name, bool case_insensitive);

}  // namespace morvane
