// The link set: every object of a link as merged (LinkedObject), the names their Global
// definitions give, and the merge that reads one untrusted object file into it. Every later
// stage of the linker (sweep, placement, relocation) reads what lives here.
// Plain values and functions; a link set belongs to one link on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "diag/diagnostic.hpp"
#include "objfile/object_model.hpp"
#include "support/result.hpp"

namespace morvane {

// One object as merged. Every per-section list has one element per section, so a section
// index below `sections.size()` is valid for all of them. Names, files and texts in the
// entries are ids into `strings`.
struct LinkedObject {
  std::string name;                    // the display name it was merged under; used in every message about it
  std::vector<SectionEntry> sections;  // position = section index
  std::vector<SymbolEntry> symbols;    // position = symbol index
  std::vector<ByteVector> contents;    // a section's bytes, never longer than its size; empty when none
  std::vector<std::vector<RelocEntry>> relocations;
  std::vector<std::vector<RelocDiffEntry>> differences;
  std::vector<std::vector<LineEntry>> lines;
  std::vector<std::vector<AnnotationEntry>> annotations;
  std::vector<std::string_view> undefined_names;  // of the Undefined symbols, in symbol order; views of `strings`
  std::string machine;                       // device name from PageSpace; empty when absent
  std::uint32_t page_size = 0;               // from PageSpace; 0 when absent
  std::uint16_t page_count = 0;
  std::uint8_t slot_count = 0;
  std::vector<BuildOption> build_options;  // in record order
  std::vector<TestRecord> tests;                // decodable Tests records, in file order
  ByteVector strings;                           // the string table; empty when the object has none
  bool strings_valid = false;                   // the whole table is valid UTF-8 (checked once at merge)
  std::optional<ScreenRecord> screen;
};
// Names in the link set's maps and in `undefined_names` view an object's string table: moving
// the object (into the link set, or as the object list grows) keeps that buffer where it is.
static_assert(std::is_nothrow_move_constructible_v<LinkedObject>);

// Where a Global definition lives.
struct GlobalDefinition {
  std::size_t object_index = 0;
  std::size_t symbol_index = 0;
  friend bool operator==(const GlobalDefinition&, const GlobalDefinition&) = default;
};

// Hashing that lets the name maps be searched with a string_view.
struct LinkNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <class V>
using LinkNameMap = std::unordered_map<std::string, V, LinkNameHash, std::equal_to<>>;
// A map keyed by names that live in the merged objects' string tables.
template <class V>
using ObjectNameMap = std::unordered_map<std::string_view, V>;

// Where an Undefined symbol's Global definition lives, packed; `object` is kNone when nothing
// defines it (or the symbol is not Undefined).
struct UndefinedDefinition {
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::uint32_t object = kNone;
  std::uint32_t symbol = 0;
};

struct LinkSet {
  std::vector<LinkedObject> objects;  // in merge order; position = object index
  ObjectNameMap<GlobalDefinition> global_names;
  // The names that stayed undefined, sorted; filled by the link once collection is over
  // (always empty in a link that succeeds).
  std::vector<std::string> undefined_names;
  // Filled by resolve_undefined_symbols once collection is over: per object, per symbol, the
  // definition an Undefined symbol stands for, so that the stages after it find each one once.
  // Empty until then; lookups go by name meanwhile.
  std::vector<std::vector<UndefinedDefinition>> undefined_definitions;
};

// Reads one object file and appends it to the link set under `display_name`, entering its
// Global definitions into the name map. The bytes are untrusted: every fault is the
// error "cannot read object file `{}`: {}" with its reason; an object for another device than
// the link's first, or a Global name defined twice, is its own error. On failure nothing of
// the object is added. Every error is an Error diagnostic with no file and no line.
Result<void, AsmDiagnostic> merge_object(LinkSet& link_set, std::string_view display_name, ByteSpan bytes);

// The Global definition of a name, with its symbol entry.
struct GlobalSymbol {
  std::size_t object_index = 0;
  std::size_t symbol_index = 0;
  SymbolEntry symbol;
};
std::optional<GlobalSymbol> find_global_symbol(const LinkSet& link_set, std::string_view name);

// Fills `undefined_definitions` from the Global definitions the link set holds now.
void resolve_undefined_symbols(LinkSet& link_set);
// The Global definition of an object's Undefined symbol (the index must be in range), by the
// table when it is filled, else by name.
std::optional<GlobalSymbol> find_undefined_definition_by_name(const LinkSet& link_set, std::size_t object_index,
                                                              std::size_t symbol_index);
inline std::optional<GlobalSymbol> find_undefined_definition(const LinkSet& link_set, std::size_t object_index,
                                                             std::size_t symbol_index) {
  if (object_index >= link_set.undefined_definitions.size())
    return find_undefined_definition_by_name(link_set, object_index, symbol_index);
  const UndefinedDefinition where = link_set.undefined_definitions[object_index][symbol_index];
  if (where.object == UndefinedDefinition::kNone) return std::nullopt;
  return GlobalSymbol{where.object, where.symbol, link_set.objects[where.object].symbols[where.symbol]};
}

// The names some object lists as undefined and no Global definition supplies, sorted by
// bytes and each once; read from `undefined_definitions` once it is filled.
std::vector<std::string> link_undefined_names(const LinkSet& link_set);

// The text of a string id in an object's table, as string_table_lookup gives it: none when the
// id is past the table, has no terminator or its text is not valid UTF-8.
std::optional<std::string_view> object_string(const LinkedObject& object, std::uint32_t id);
// The text of a string id in an object's table; the empty text when it does not resolve.
std::string strtab_get_string(const LinkedObject& object, std::uint32_t id);
// The name of a section for messages; the empty text for an index the object does not have.
std::string section_name_of(const LinkedObject& object, std::size_t section_index);

// How many bytes a relocation kind patches: 0 for None, 1 for the byte kinds, 2 for the rest.
std::uint32_t reloc_kind_width(RelocKind kind);

// The Error diagnostic every link error becomes: the error's code and message, an empty file
// name, no line, column 0.
AsmDiagnostic link_error(const AsmError& error);

}  // namespace morvane
