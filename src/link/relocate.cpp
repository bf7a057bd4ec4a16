/*
 * Turns a placed section's raw contents into final bytes by computing and writing the value of its
 * relocations and symbol differences. A RelocationContext is built first from the link set and the
 * finished placements; it holds an index from section to placement and a table of region extents,
 * which relocate then reads for whichever placement it is given. A relocation is either looked up
 * by region name or resolved from symbol to definition to placement, then turned into a value,
 * range-checked and patched in. Differences follow in a second pass over the same bytes. The first
 * failure ends the work and comes back as a diagnostic, with a source position when the line table
 * has one.
 */
#include "link/relocate.hpp"

#include <algorithm>

namespace morvane {

namespace {

// The symbol's offset inside its section: the low 32 bits of a Location's value, 0 for a
// Section symbol.
std::uint32_t offset_in_section(const SymbolEntry& symbol) {
  return symbol.kind == SymbolKind::Location ? static_cast<std::uint32_t>(symbol.value) : 0;
}

// Sums on untrusted values wrap instead of overflowing; the range check then refuses them.
std::int64_t add_wrapping(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t sub_wrapping(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// Tells which kinds need the 16-bit address at which the target is seen. The rest work from page,
// page offset or size, so they still resolve when the target's section has no run address. A kind
// that reads `window` in symbol_relocation_value must be listed here, or it would compute with 0
// instead of failing with NoWindow.
bool uses_window(RelocKind kind) {
  switch (kind) {
    case RelocKind::Abs8:
    case RelocKind::Abs16:
    case RelocKind::Lo8:
    case RelocKind::Hi8:
    case RelocKind::Rel8:
    case RelocKind::Disp8:
    case RelocKind::Slot8:
    case RelocKind::Window16:
      return true;
    default:
      return false;
  }
}

// Both ends are inclusive.
struct ValueRange {
  std::int64_t low;
  std::int64_t high;
};
// The values a kind accepts. Lo8 and Hi8 have no range because their values are masked to one byte
// before the check, and None has no value to refuse. Rel8 and Disp8 are signed bytes, so 127
// passes and 128 is refused. A kind not listed falls into the unsigned 16-bit range, the region
// kinds included.
std::optional<ValueRange> kind_range(RelocKind kind) {
  switch (kind) {
    case RelocKind::None:
    case RelocKind::Lo8:
    case RelocKind::Hi8:
      return std::nullopt;
    case RelocKind::Rel8:
    case RelocKind::Disp8:
      return ValueRange{-128, 127};
    case RelocKind::Abs8:
    case RelocKind::Page8:
    case RelocKind::Bank8:
    case RelocKind::Slot8:
      return ValueRange{0, 255};
    default:
      return ValueRange{0, 65535};
  }
}

bool value_fits_kind(RelocKind kind, std::int64_t value) {
  const auto range = kind_range(kind);
  return !range || (range->low <= value && value <= range->high);
}

// Without a known source line the error is reported for the link as a whole rather than dropped.
AsmDiagnostic error_at(const std::optional<DiagLocation>& position, const AsmError& error) {
  return position ? diag_error_at(*position, error) : link_error(error);
}

AsmDiagnostic cannot_resolve(RelocKind kind, std::string_view name, ResolveFailure failure,
                             const std::optional<DiagLocation>& position) {
  return error_at(position, AsmError::make(AsmErrorKind::CannotResolveRelocation, reloc_kind_name(kind), name,
                                           resolve_failure_reason(failure)));
}

// The value a symbol relocation writes, before the range check.
Result<std::int64_t, ResolveFailure> symbol_relocation_value(const RelocationContext& context,
                                                             const SectionPlacement& placement,
                                                             const RelocEntry& reloc,
                                                             const ResolvedTarget& target) {
  // Stays 0 for kinds that do not use it; for the others a target without a run address stops
  // here, before any arithmetic.
  std::int64_t window = 0;
  if (uses_window(reloc.kind)) {
    auto w = target_window_address(target);
    if (!w) return Err{w.error()};
    window = *w;
  }
  const std::int64_t addend = reloc.addend;
  switch (reloc.kind) {
    case RelocKind::None:
      return 0;
    case RelocKind::Abs8:
    case RelocKind::Abs16:
    case RelocKind::Disp8:
    case RelocKind::Window16:
      return add_wrapping(window, addend);
    case RelocKind::Lo8:
      // The addend goes in before the split, so a carry reaches the high byte: window $8123 plus
      // $FF is $8222, giving $22 here and $82 for Hi8.
      return add_wrapping(window, addend) & 0xFF;
    case RelocKind::Hi8:
      return (add_wrapping(window, addend) >> 8) & 0xFF;
    case RelocKind::Rel8: {
      // The distance counts from the byte after the patched one. With the section run at $8000,
      // the byte at offset 5 and the target at $8010, the value is $8010 - $8006 = 10.
      const std::int64_t base = placement.run_address.value_or(0);
      return sub_wrapping(add_wrapping(window, addend), base + std::int64_t{reloc.offset} + 1);
    }
    case RelocKind::Page8:
      // Page and offset become one linear address, then a count of 8 KB units: page 5 of $4000
      // bytes at offset $2100 is $16100, which gives 11.
      return static_cast<std::uint32_t>(std::uint32_t{target.page} * context.page_size +
                                        target.page_offset) >>
             13;
    case RelocKind::Bank8:
      // The same linear start counted in 16 KB units: page 5 of $4000 bytes gives 5, page 5 of
      // $2000 bytes gives 2.
      return static_cast<std::uint32_t>(std::uint32_t{target.page} * context.page_size) >> 14;
    case RelocKind::Slot8:
      // The top three bits of a 16-bit address pick one of eight 8 KB slots: $C000 gives 6.
      return (static_cast<std::uint32_t>(window) >> 13) & 7;
    case RelocKind::PageOff16:
      return std::int64_t{target.page_offset} + addend;
    case RelocKind::Size16:
      return target.size;
    default:  // the region kinds never reach here
      return 0;
  }
}

}  // namespace

// Merges the placements of sections with the Region rule into one extent per region name: lowest
// run address, lowest load address and highest load end. Sections from different objects share an
// extent when their region names are equal. Placements whose indices point outside the link set
// are passed over.
RegionTable build_region_table(const LinkSet& link_set, std::span<const SectionPlacement> placements) {
  RegionTable table;
  for (const SectionPlacement& placement : placements) {
    if (placement.object_index >= link_set.objects.size()) continue;
    const LinkedObject& object = link_set.objects[placement.object_index];
    if (placement.section_index >= object.sections.size()) continue;
    const SectionEntry& section = object.sections[placement.section_index];
    if (section.placement != PlacementKind::Region) continue;
    const std::uint64_t load = placement.load_address.value_or(0);
    const std::uint64_t end = load + placement.size;
    const auto [at, added] = table.try_emplace(strtab_get_string(object, section.region));
    RegionExtent& extent = at->second;
    if (added) {
      extent = {placement.run_address.value_or(0), load, end, 0};
    } else {
      if (placement.run_address) extent.run = std::min<std::uint64_t>(extent.run, *placement.run_address);
      if (placement.load_address) extent.load = std::min<std::uint64_t>(extent.load, *placement.load_address);
      extent.end = std::max(extent.end, end);
    }
  }
  // Sizes wait until every placement is merged, since both ends can still move. Gaps count: $100
  // bytes at $8000 and $80 bytes at $8200 give $8280 - $8000 = $280.
  for (auto& [name, extent] : table)
    extent.size = extent.end > extent.load ? static_cast<std::uint32_t>(extent.end - extent.load) : 0;
  return table;
}

// Builds a table by object and section index so that find needs no search. An entry holds the
// placement's position plus one, which leaves 0 to mean that the section was not placed.
PlacementIndex::PlacementIndex(const LinkSet& link_set, std::span<const SectionPlacement> placements)
    : placements_(placements) {
  positions_.reserve(link_set.objects.size());
  for (const LinkedObject& object : link_set.objects) positions_.emplace_back(object.sections.size(), 0);
  // Runs backwards so that, if a section appears twice, the earlier placement is written last and
  // wins, as a search from the front would have it.
  for (std::size_t i = placements.size(); i-- > 0;) {
    const SectionPlacement& p = placements[i];
    if (p.object_index < positions_.size() && p.section_index < positions_[p.object_index].size())
      positions_[p.object_index][p.section_index] = static_cast<std::uint32_t>(i + 1);
  }
}

// Null covers both indices out of range and a section without a placement, so callers need no
// bounds check of their own. The pointer refers to an element of `placements_`, not to a copy.
const SectionPlacement* PlacementIndex::find(std::size_t object_index, std::size_t section_index) const {
  if (object_index >= positions_.size() || section_index >= positions_[object_index].size()) return nullptr;
  const std::uint32_t position = positions_[object_index][section_index];
  return position == 0 ? nullptr : &placements_[position - 1];
}

// The parameters hide the members of the same names, so these initialisers read the arguments
// whatever order the members are declared in.
RelocationContext::RelocationContext(const LinkSet& link_set, std::span<const SectionPlacement> placements,
                                     std::uint32_t page_size)
    : link_set(link_set),
      placements(placements),
      placement_index(link_set, placements),
      page_size(page_size == 0 ? 1 : page_size),
      regions(build_region_table(link_set, placements)) {}

std::string_view resolve_failure_reason(ResolveFailure failure) {
  switch (failure) {
    case ResolveFailure::SymbolIndexOutOfRange:
      return "symbol index out of range";
    case ResolveFailure::UndefinedReference:
      return "undefined reference";
    case ResolveFailure::SectionNotPlaced:
      return "its section was not placed";
    case ResolveFailure::NoWindow:
      return "its section has no window";
  }
  return {};
}

// Follows a symbol to its definition and then to the placement of the defining section. Both
// indices must be in range on entry, as they are used unchecked; callers test the symbol index
// first.
Result<ResolvedTarget, ResolveFailure> resolve_relocation_target(const RelocationContext& context,
                                                                 std::size_t object_index,
                                                                 std::uint32_t symbol_index) {
  const SymbolEntry* target = &context.link_set.objects[object_index].symbols[symbol_index];
  // Declared outside the branch because `target` may point into it until the function returns.
  std::optional<GlobalSymbol> definition;
  if (target->kind == SymbolKind::Undefined) {
    definition = find_undefined_definition(context.link_set, object_index, symbol_index);
    if (!definition) return Err{ResolveFailure::UndefinedReference};
    // The definition's section index counts in the defining object, so the placement look-up below
    // must use that object and not the one that made the reference.
    object_index = definition->object_index;
    target = &definition->symbol;
  }
  // A constant belongs to no placed section, so it returns before the placement look-up could
  // fail.
  if (target->kind == SymbolKind::Constant) return ResolvedTarget{target->value, 0, target->reserved, 0};
  const SectionPlacement* placement = context.placement_index.find(object_index, target->section);
  if (!placement) return Err{ResolveFailure::SectionNotPlaced};
  const std::uint32_t offset = offset_in_section(*target);
  ResolvedTarget resolved;
  // Left empty without a run address. That is not yet an error: it becomes NoWindow only when
  // target_window_address is asked for it.
  if (placement->run_address) resolved.window = std::int64_t{*placement->run_address} + offset;
  resolved.page_offset = placement->offset + offset;  // 32-bit arithmetic
  resolved.size = placement->size;
  resolved.page = placement->page;
  return resolved;
}

Result<std::int64_t, ResolveFailure> target_window_address(const ResolvedTarget& target) {
  if (!target.window) return Err{ResolveFailure::NoWindow};
  return *target.window;
}

// Finds the last line entry at or before the offset. With entries at 0, 3 and 7, offset 5 ends
// with low at 2 and yields the entry at 3.
std::optional<DiagLocation> source_line_at_offset(const LinkedObject& object, std::size_t section_index,
                                                  std::uint32_t offset) {
  if (section_index >= object.lines.size()) return std::nullopt;
  const auto& lines = object.lines[section_index];
  // A plain binary search: defined for any order the object's entries come in.
  std::size_t low = 0;
  std::size_t high = lines.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (lines[middle].offset <= offset)
      low = middle + 1;
    else
      high = middle;
  }
  // No entry starts at or before the offset, or the list is empty.
  if (low == 0) return std::nullopt;
  const LineEntry& line = lines[low - 1];
  return DiagLocation{strtab_get_string(object, line.file), std::int64_t{line.line}, line.start_column};
}

// Resolves one side of a difference to its window address, paired with the name that messages
// show. Section symbols are shown under their section's name. A side without a window fails even
// if its page is known.
Result<std::pair<std::string, std::int64_t>, AsmDiagnostic> diff_symbol_value(
    const RelocationContext& context, std::size_t object_index, std::uint32_t symbol_index, RelocKind kind,
    const std::optional<DiagLocation>& position) {
  const LinkedObject& object = context.link_set.objects[object_index];
  if (symbol_index >= object.symbols.size())
    return Err{cannot_resolve(kind, "", ResolveFailure::SymbolIndexOutOfRange, position)};
  const SymbolEntry& symbol = object.symbols[symbol_index];
  std::string name = symbol.kind == SymbolKind::Section ? section_name_of(object, symbol.section)
                                                        : strtab_get_string(object, symbol.name);
  auto target = resolve_relocation_target(context, object_index, symbol_index);
  if (!target) return Err{cannot_resolve(kind, name, target.error(), position)};
  auto window = target_window_address(*target);
  if (!window) return Err{cannot_resolve(kind, name, window.error(), position)};
  return std::pair{std::move(name), *window};
}

// Hands an accepted value back unchanged. relocate calls it for each difference, but for a plain
// relocation only once value_fits_kind has refused the value, to build the error.
Result<std::int64_t, AsmDiagnostic> relocation_range_check(RelocKind kind, std::string_view target_name,
                                                           std::int64_t value,
                                                           const std::optional<DiagLocation>& position) {
  const auto range = kind_range(kind);
  if (range && (value < range->low || value > range->high))
    return Err{error_at(position, AsmError::make(AsmErrorKind::RelocationOutOfRange, reloc_kind_name(kind),
                                                 target_name, value))};
  return value;
}

// Writes the low bytes of the value, lowest first: $1234 becomes $34 $12, and -2 in one byte
// becomes $FE. The field is written whole or not at all.
void patch_relocation_bytes(ByteVector& bytes, std::uint64_t offset, RelocKind kind, std::int64_t value) {
  const std::uint32_t width = reloc_kind_width(kind);
  if (width == 0 || !fits_in(bytes.size(), offset, width)) return;
  for (std::uint32_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

// Patches a copy of the section's contents, so the link set stays unchanged and a failure leaves
// no half-patched bytes behind. A placement that points outside the link set gives empty bytes,
// not an error. Contents, relocations and differences are all indexed by the section's own index.
Result<ByteVector, AsmDiagnostic> relocate(const RelocationContext& context,
                                           const SectionPlacement& placement) {
  const auto& objects = context.link_set.objects;
  if (placement.object_index >= objects.size()) return ByteVector{};
  const std::size_t o = placement.object_index;
  const LinkedObject& object = objects[o];
  const std::size_t s = placement.section_index;
  if (s >= object.sections.size()) return ByteVector{};
  ByteVector bytes = object.contents[s];

  // Names and source positions are looked up only for a message: most relocations need neither.
  for (const RelocEntry& reloc : object.relocations[s]) {
    const auto position = [&] { return source_line_at_offset(object, s, reloc.offset); };
    const bool names_region = reloc_kind_names_a_region(reloc.kind);
    // For a region kind the relocation's target is itself a string id; otherwise it is a symbol
    // index, read here unchecked. The out-of-range error below therefore passes an empty name
    // instead of calling this.
    const auto name = [&] {
      const std::uint32_t id = names_region ? reloc.target : object.symbols[reloc.target].name;
      return object_string(object, id).value_or(std::string_view{});
    };
    std::int64_t value = 0;
    if (names_region) {
      const auto region = context.regions.find(name());
      if (region == context.regions.end())
        return Err{error_at(position(), AsmError::make(AsmErrorKind::UnknownRegion, name()))};
      const RegionExtent& extent = region->second;
      // Region kinds other than Run16 and Load16 take the size. The addend is added to whichever
      // is chosen, and the sum meets the same range check as a symbol's value.
      const std::uint64_t base = reloc.kind == RelocKind::Run16    ? extent.run
                                 : reloc.kind == RelocKind::Load16 ? extent.load
                                                                   : extent.size;
      value = static_cast<std::int64_t>(base) + reloc.addend;
    } else {
      if (reloc.target >= object.symbols.size())
        return Err{cannot_resolve(reloc.kind, "", ResolveFailure::SymbolIndexOutOfRange, position())};
      const auto target = resolve_relocation_target(context, o, reloc.target);
      if (!target) return Err{cannot_resolve(reloc.kind, name(), target.error(), position())};
      auto computed = symbol_relocation_value(context, placement, reloc, *target);
      if (!computed) return Err{cannot_resolve(reloc.kind, name(), computed.error(), position())};
      value = *computed;
    }
    if (!value_fits_kind(reloc.kind, value))
      return Err{relocation_range_check(reloc.kind, name(), value, position()).error()};
    patch_relocation_bytes(bytes, reloc.offset, reloc.kind, value);
  }

  // Runs after the plain relocations, so where both touch a byte the difference is what remains.
  for (const RelocDiffEntry& diff : object.differences[s]) {
    const auto position = source_line_at_offset(object, s, diff.offset);
    auto a = diff_symbol_value(context, o, diff.symbol_a, diff.kind, position);
    if (!a) return Err{std::move(a).error()};
    auto b = diff_symbol_value(context, o, diff.symbol_b, diff.kind, position);
    if (!b) return Err{std::move(b).error()};
    std::int64_t value = add_wrapping(sub_wrapping(a->second, b->second), diff.addend);
    // The byte is taken from the finished difference, not from each address: $8300 - $8010 is
    // $02F0, so Hi8 writes $02 and Lo8 writes $F0. Masking must come before the check, which sets
    // no range for these two kinds.
    if (diff.kind == RelocKind::Hi8) value = (value >> 8) & 0xFF;
    if (diff.kind == RelocKind::Lo8) value &= 0xFF;
    const std::string name = a->first + " - " + b->first;
    auto checked = relocation_range_check(diff.kind, name, value, position);
    if (!checked) return Err{std::move(checked).error()};
    patch_relocation_bytes(bytes, diff.offset, diff.kind, value);
  }
  return bytes;
}

}  // namespace morvane
