/*
 * Answers questions about a finished link: where a section went, at which address a name runs and
 * in which page it lies. Section lookups go through placement_positions, so index_placements must
 * run after the placements are set and before any of them. SettledFormatContext builds its name
 * tables from the same lookups at the first question that needs them. Its answers about one name
 * then go through the record that `known` finds, back to the symbol entry in the link set.
 */
#include "link/settled_link.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

namespace morvane {

namespace {

// Adds modulo 0x10000. The value is masked as unsigned first, so a negative one works too: run
// 0x8000 with value -1 becomes 0x8000 + 0xFFFF = 0x17FFF, cut to 0x7FFF.
std::uint16_t wrapped_address(std::uint16_t run, std::int64_t value) {
  return static_cast<std::uint16_t>(run +
                                    static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFF));
}

}  // namespace

std::string_view SettledLink::machine() const {
  return link_set.objects.empty() ? std::string_view{} : std::string_view(link_set.objects.front().machine);
}

// Returns null for indexes outside the table, which includes every section before index_placements
// has run. The pointer leads into `placements` and is good only while that vector is unchanged.
const SectionPlacement* SettledLink::placement_of(std::size_t object_index, std::size_t section_index) const {
  if (object_index >= placement_positions.size()) return nullptr;
  const auto& positions = placement_positions[object_index];
  if (section_index >= positions.size() || positions[section_index] == 0) return nullptr;
  return &placements[positions[section_index] - 1];
}

// Rebuilds the whole table, so it can be called again and has to be after `placements` changes.
void index_placements(SettledLink& link) {
  link.placement_positions.clear();
  for (const LinkedObject& object : link.link_set.objects)
    link.placement_positions.emplace_back(object.sections.size(), 0);
  // Runs backwards so that the earliest placement of a section is written last and wins. With
  // placements 2 and 5 naming the same section, 6 is stored first and then 3, which leads to
  // placements[2].
  for (std::size_t i = link.placements.size(); i-- > 0;) {
    const SectionPlacement& p = link.placements[i];
    // A placement that names no section of the link set gets no position, so placement_of cannot
    // find it.
    if (p.object_index < link.placement_positions.size() &&
        p.section_index < link.placement_positions[p.object_index].size())
      link.placement_positions[p.object_index][p.section_index] = static_cast<std::uint32_t>(i + 1);
  }
}

// Gives none at the first missing step: no Global definition, no section, no placement or no run
// address.
std::optional<std::uint16_t> settled_symbol_location(const SettledLink& link, std::string_view name) {
  const auto definition = find_global_symbol(link.link_set, name);
  if (!definition || definition->symbol.section == kNoSection) return std::nullopt;
  const SectionPlacement* placement = link.placement_of(definition->object_index, definition->symbol.section);
  if (placement == nullptr || !placement->run_address) return std::nullopt;
  return wrapped_address(*placement->run_address, definition->symbol.value);
}

// The first eligible address is compared with 0xFFFF, the largest 16-bit value, so it always
// becomes the minimum.
std::uint16_t lowest_load_address(std::span<const RelocatedSection> sections) {
  std::optional<std::uint16_t> lowest;
  for (const RelocatedSection& section : sections)
    if (!section.placement.in_fixed_page && section.placement.load_address)
      lowest = std::min(lowest.value_or(0xFFFF), *section.placement.load_address);
  return lowest.value_or(0);
}

BankEntry symbol_page(const SectionPlacement& placement, PlacementKind rule, std::uint32_t page_size,
                      bool tlx) {
  // Comes first because a Region symbol gets no page even when its section has a load address.
  if (rule == PlacementKind::Region) return {BankKind::Runtime, 0};
  if (rule == PlacementKind::FixedPage) {
    // Converts device pages to 8 KB pages: with 16384-byte pages, page 3 becomes 3 * 2 = 6. A page
    // size below 8192 would divide to 0, so the factor is at least 1.
    const std::uint32_t pages_of_8k = std::max<std::uint32_t>(page_size / 8192, 1);
    return {BankKind::Page, static_cast<std::uint16_t>(std::uint32_t{placement.page} * pages_of_8k)};
  }
  // The top three address bits select the slot: 0xC000 >> 13 is 6. For a tlx image only a
  // DefaultWindow section gets its page this way; the other rules fall through to no page.
  if ((!tlx || rule == PlacementKind::DefaultWindow) && placement.load_address)
    return {BankKind::Page, kLinkSlotPages[*placement.load_address >> 13]};
  return {BankKind::Runtime, 0};
}

SettledFormatContext::SettledFormatContext(const SettledLink& link, std::uint32_t page_size, bool tlx)
    : link_(&link), page_size_(page_size), tlx_(tlx) {}

// call_once lets one thread build while others wait, and a build that throws leaves the flag
// unset, so the next call tries again. The tables are not changed afterwards, so references into
// them stay good as long as the context lives.
const SettledFormatContext::Tables& SettledFormatContext::tables() const {
  std::call_once(tables_made_, [this] { tables_ = std::make_unique<Tables>(build_tables()); });
  return *tables_;
}

// Works in two passes over all objects. The first must finish before the second starts, because a
// later object may refer to a name that an earlier one defines.
SettledFormatContext::Tables SettledFormatContext::build_tables() const {
  const SettledLink& link = *link_;
  const std::uint32_t page_size = page_size_;
  const bool tlx = tlx_;
  Tables tables;
  const auto& objects = link.link_set.objects;
  // What relocations name, kept or not; a region kind's name id counts as a symbol index.
  std::vector<std::vector<bool>> referenced(objects.size());
  std::unordered_set<std::string_view> undefined;
  for (std::size_t o = 0; o < objects.size(); ++o) {
    const LinkedObject& object = objects[o];
    referenced[o].assign(object.symbols.size(), false);
    const auto mark = [&](std::uint32_t symbol) {
      // The bound is needed because a region kind's name id can be larger than the last symbol
      // index.
      if (symbol < referenced[o].size()) referenced[o][symbol] = true;
    };
    for (const auto& relocs : object.relocations)
      for (const RelocEntry& reloc : relocs) mark(reloc.target);
    for (const auto& diffs : object.differences)
      for (const RelocDiffEntry& diff : diffs) {
        mark(diff.symbol_a);
        mark(diff.symbol_b);
      }
    for (const std::string_view name : object.undefined_names) undefined.insert(name);
  }

  const std::uint32_t page = page_size == 0 ? 1 : page_size;
  for (std::size_t o = 0; o < objects.size(); ++o) {
    const LinkedObject& object = objects[o];
    for (std::size_t i = 0; i < object.symbols.size(); ++i) {
      const SymbolEntry& symbol = object.symbols[i];
      // An Undefined symbol is only a reference, and a Section symbol names a section rather than
      // a label, so neither gets a record.
      if (symbol.kind == SymbolKind::Undefined || symbol.kind == SymbolKind::Section) continue;
      std::string plain = strtab_get_string(object, symbol.name);
      if (plain.empty()) continue;
      // Starts without a page; only the label branch below replaces that. The symbol counts as
      // referenced when a relocation or difference of its own object names it, or when any object
      // lists its name as undefined.
      NameRecord record{plain, o, i, {BankKind::Runtime, 0}, referenced[o][i] || undefined.contains(plain)};
      // The name is chosen before any map is written; a third definition in one object
      // takes the second one's key.
      std::string display = tables.names.contains(plain) ? fmt::format("{}@{}", plain, object.name) : plain;
      if (symbol.kind == SymbolKind::Constant) {
        tables.constants[display] = symbol.value;
      } else {
        const SectionPlacement* placement = link.placement_of(o, symbol.section);
        // Leaves before anything is written, so a label of a discarded section does not occupy its
        // plain name and a later definition can still take it.
        if (placement == nullptr || !placement->run_address) continue;
        const std::uint16_t address = wrapped_address(*placement->run_address, symbol.value);
        // A label offset is reported as a constant, though its value is computed like a label's
        // address. Its record keeps the answer without a page.
        if (symbol.flags & symbol_flag::kLabelOffset) {
          tables.constants[display] = address;
        } else {
          tables.labels[display] = address;
          // The section index needs no check here, since placement_of found a placement for it.
          record.page = symbol_page(*placement, object.sections[symbol.section].placement, page, tlx);
        }
      }
      // Comes last because it moves `display`, which the value tables above use as their key.
      tables.names[std::move(display)] = std::move(record);
    }
  }
  return tables;
}

// Each lookup by name that needs a record starts here, and the first one builds the tables. The
// stored indexes are tested against the link set, so symbol_of and object_of can index without a
// check.
const SettledFormatContext::NameRecord* SettledFormatContext::known(std::string_view name) const {
  const auto& names = tables().names;
  const auto found = names.find(name);
  if (found == names.end()) return nullptr;
  const NameRecord& record = found->second;
  const auto& objects = link_->link_set.objects;
  if (record.object_index >= objects.size() ||
      record.symbol_index >= objects[record.object_index].symbols.size())
    return nullptr;
  return &record;
}

const LinkedObject& SettledFormatContext::object_of(const NameRecord& record) const {
  return link_->link_set.objects[record.object_index];
}

const SymbolEntry& SettledFormatContext::symbol_of(const NameRecord& record) const {
  return object_of(record).symbols[record.symbol_index];
}

// A known symbol with an empty file name gives none too, since a line without a file is no
// position.
std::optional<SourceSite> SettledFormatContext::definition_site(std::string_view name) const {
  const NameRecord* record = known(name);
  if (record == nullptr) return std::nullopt;
  const SymbolEntry& symbol = symbol_of(*record);
  std::string file = strtab_get_string(object_of(*record), symbol.file);
  if (file.empty()) return std::nullopt;
  return SourceSite{std::move(file), std::int64_t{symbol.line}};
}

std::uint64_t SettledFormatContext::label_line(std::string_view name) const {
  const NameRecord* record = known(name);
  return record != nullptr ? symbol_of(*record).line : 0;
}

// References from discarded sections count as well, because the marks are taken from every
// relocation of the link.
bool SettledFormatContext::used_flag(std::string_view name) const {
  const NameRecord* record = known(name);
  return record != nullptr && record->referenced;
}

bool SettledFormatContext::is_global(std::string_view name) const {
  const NameRecord* record = known(name);
  return record != nullptr && symbol_of(*record).binding == SymbolBinding::Global;
}

// Absent means the name is unknown, while a known name without a page answers Runtime.
BankEntry SettledFormatContext::bank_entry(std::string_view name) const {
  const NameRecord* record = known(name);
  return record != nullptr ? record->page : BankEntry{BankKind::Absent, 0};
}

std::optional<ScopeRecord> SettledFormatContext::scope_record(std::string_view name) const {
  const NameRecord* record = known(name);
  if (record == nullptr) return std::nullopt;
  const auto& parts = symbol_of(*record).name_parts;
  // A symbol without name parts answers with its plain name in the middle. That is the name
  // without "@object", even when it was asked for in the longer form.
  if (parts[0] == 0 && parts[1] == 0 && parts[2] == 0) return ScopeRecord{"", record->plain_name, ""};
  const LinkedObject& object = object_of(*record);
  return ScopeRecord{strtab_get_string(object, parts[0]), strtab_get_string(object, parts[1]),
                     strtab_get_string(object, parts[2])};
}

std::vector<std::pair<std::string, std::int64_t>> SettledFormatContext::iter_labels() const {
  const auto& labels = tables().labels;
  return {labels.begin(), labels.end()};
}

std::vector<std::pair<std::string, ExprValue>> SettledFormatContext::iter_constants() const {
  std::vector<std::pair<std::string, ExprValue>> constants;
  const auto& table = tables().constants;
  constants.reserve(table.size());
  for (const auto& [name, value] : table) constants.emplace_back(name, ExprValue(value));
  return constants;
}

// Reads the link set directly, so this question does not build the tables.
std::vector<std::string> SettledFormatContext::iter_externs() const {
  return link_->link_set.undefined_names;
}

// The index counts within the defining object, so two names with the same answer may lie in
// different sections.
std::optional<std::uint16_t> SettledFormatContext::section_of(std::string_view name) const {
  const NameRecord* record = known(name);
  if (record == nullptr || symbol_of(*record).section == kNoSection) return std::nullopt;
  return symbol_of(*record).section;
}

bool SettledFormatContext::is_keep_name(std::string_view name) const {
  const NameRecord* record = known(name);
  return record != nullptr && (symbol_of(*record).flags & symbol_flag::kKept) != 0;
}

// Looks only among the labels: a constant gives none, and so does a label offset, which is stored
// with the constants.
std::optional<std::int64_t> SettledFormatContext::label_value_exact(std::string_view name) const {
  const auto& labels = tables().labels;
  const auto found = labels.find(name);
  if (found == labels.end()) return std::nullopt;
  return found->second;
}

// A settled link has plain numbers for its names, so there is no symbolic value to give.
std::optional<SymbolicValue> SettledFormatContext::extra_record(std::string_view) const {
  return std::nullopt;
}

}  // namespace morvane
