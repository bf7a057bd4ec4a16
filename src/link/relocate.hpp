// Relocation: the bytes an object left open, filled in once every section has its place.
// Each relocation and difference of a placed section gets its value from where its target
// went, is checked against its kind's range and written little-endian into the section's
// bytes. Errors carry the relocation's source position when the object has line information.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/link_set.hpp"
#include "link/placement.hpp"

namespace morvane {

// One region of the link as its placed sections span it.
struct RegionExtent {
  std::uint64_t run = 0;   // the smallest run address of its sections
  std::uint64_t load = 0;  // the smallest load address
  std::uint64_t end = 0;   // the largest load address plus size
  std::uint32_t size = 0;  // end - load, 0 when that would be negative
  friend bool operator==(const RegionExtent&, const RegionExtent&) = default;
};
using RegionTable = LinkNameMap<RegionExtent>;

// One entry per region name that a placed Region section carries, from the placements in
// order; the first section's addresses start each entry (0 when it has none).
RegionTable build_region_table(const LinkSet& link_set, std::span<const SectionPlacement> placements);

// The placement of each placed section, found by object and section index.
class PlacementIndex {
 public:
  PlacementIndex(const LinkSet& link_set, std::span<const SectionPlacement> placements);
  // The first placement of the section, or null.
  const SectionPlacement* find(std::size_t object_index, std::size_t section_index) const;

 private:
  std::span<const SectionPlacement> placements_;
  std::vector<std::vector<std::uint32_t>> positions_;  // [object][section] -> position + 1, 0 for none
};

// What relocation reads that stays the same for every section of one link. It borrows the
// link set and the placement list, which must outlive it.
struct RelocationContext {
  RelocationContext(const LinkSet& link_set, std::span<const SectionPlacement> placements,
                    std::uint32_t page_size);

  const LinkSet& link_set;
  std::span<const SectionPlacement> placements;
  PlacementIndex placement_index;
  std::uint32_t page_size;  // the link device's; 1 when it reports 0
  RegionTable regions;      // build_region_table of the placements
};

// Why a relocation's target has no value, in the order the reasons are tested.
enum class ResolveFailure : std::uint8_t {
  SymbolIndexOutOfRange,
  UndefinedReference,
  SectionNotPlaced,
  NoWindow,
};
// "symbol index out of range", "undefined reference", "its section was not placed",
// "its section has no window".
std::string_view resolve_failure_reason(ResolveFailure failure);

// A target once resolved: the values the kinds' formulas take.
struct ResolvedTarget {
  std::optional<std::int64_t> window;  // W: run address plus offset, or a constant's value
  std::uint32_t page_offset = 0;       // P: offset inside its page, 0 for a constant
  std::uint32_t size = 0;              // S: its section's size, or a constant's reserved field
  std::uint16_t page = 0;              // its section's page, 0 for a constant
};

// An Undefined symbol stands for the Global definition of its name; a Constant is its value;
// a Location or Section symbol takes its section's placement. The index must name a symbol of
// the object.
Result<ResolvedTarget, ResolveFailure> resolve_relocation_target(const RelocationContext& context,
                                                                 std::size_t object_index,
                                                                 std::uint32_t symbol_index);
// W, or NoWindow for a target whose section runs nowhere (a FixedPage section without slot).
Result<std::int64_t, ResolveFailure> target_window_address(const ResolvedTarget& target);

// The source position of a section offset: the last line entry at or below it (file, line,
// its first column field), or none.
std::optional<DiagLocation> source_line_at_offset(const LinkedObject& object, std::size_t section_index,
                                                  std::uint32_t offset);

// The name and window address of one symbol of a difference; the name of a Section symbol is
// its section's. Fails as relocation does, with the difference's kind.
Result<std::pair<std::string, std::int64_t>, AsmDiagnostic> diff_symbol_value(
    const RelocationContext& context, std::size_t object_index, std::uint32_t symbol_index, RelocKind kind,
    const std::optional<DiagLocation>& position);

// The value unchanged when it fits the kind's range, else "relocation `{}` against `{}` out
// of range: {}". None, Lo8 and Hi8 take any value.
Result<std::int64_t, AsmDiagnostic> relocation_range_check(RelocKind kind, std::string_view target_name,
                                                           std::int64_t value,
                                                           const std::optional<DiagLocation>& position);

// Writes the kind's width of low bytes of the value at `offset`, least significant first;
// nothing when they would pass the end of `bytes`.
void patch_relocation_bytes(ByteVector& bytes, std::uint64_t offset, RelocKind kind, std::int64_t value);

// The section's bytes with every relocation and difference applied; the first failure is the
// link's error. A placement naming an object or section the link set does not have (a test
// block's section index is never checked at merge) relocates as a section without bytes or
// relocations.
Result<ByteVector, AsmDiagnostic> relocate(const RelocationContext& context,
                                           const SectionPlacement& placement);

}  // namespace morvane
