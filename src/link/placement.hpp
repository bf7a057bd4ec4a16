// Section placement: for every kept section of a link, the page that holds its bytes, its
// offset there, and the 16-bit addresses at which it is seen (load) and run, by the section's
// placement rule, the device's geometry and the link map's regions; then the checks that no
// two sections collide. Addresses never pass $FFFF: whatever would is an error.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "context/device.hpp"
#include "link/link_map_region.hpp"
#include "link/link_set.hpp"
#include "link/section_placement.hpp"
#include "link/section_sweep.hpp"

namespace morvane {

// The order sections are placed in, compared field by field.
struct SectionSortKey {
  std::uint8_t priority = 0;        // FixedAddress, FixedPage, Region, DefaultWindow, Anywhere, Last
  std::size_t region_position = 0;  // index in the map; after every index when not there; 0 without a map
  bool not_header = false;          // header sections first
  std::size_t object_index = 0;
  std::size_t section_index = 0;
  friend auto operator<=>(const SectionSortKey&, const SectionSortKey&) = default;
};
SectionSortKey section_sort_key(const LinkedObject& object, std::size_t object_index,
                                std::size_t section_index,
                                const std::optional<std::vector<LinkMapRegion>>& map_regions);

// The geometry a link's device name stands for: zxnext, zx128 and generic their own; every
// other name, the empty one included, the 48K machine's.
DeviceGeometry link_device_geometry(std::string_view machine);
// The lowest address placement may use: $4000 on a device with ROM under a slot 0 that does
// not page, else 0.
std::uint32_t link_rom_start(const DeviceGeometry& geometry);

// First fit below $10000 from the ROM start, at the larger of the section's alignment and
// `min_alignment` (raised to the page size for a page-aligned section), over the load ranges
// of `placements`. None when no address fits.
std::optional<std::uint16_t> find_free_address(std::uint32_t flags, std::uint8_t align_log2,
                                               std::uint64_t size, std::uint64_t min_alignment,
                                               std::span<const SectionPlacement> placements,
                                               const DeviceGeometry& geometry);

// A window of the 64 KB map: addresses from `low` up to, not including, `high`.
struct AddressRange {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};
// First fit inside the ranges, in order, at the section's alignment. A range is cut at $10000,
// so a window past the map holds nothing. None when no range has room for the section.
std::optional<std::uint16_t> find_free_address_in_page(std::span<const AddressRange> ranges,
                                                       const SectionEntry& section,
                                                       std::span<const SectionPlacement> placements,
                                                       std::uint32_t page_size);

// The record of a section loaded and run at `address`: its page and offset through the slot
// table.
SectionPlacement placement_record(std::size_t object_index, std::size_t section_index, std::uint32_t size,
                                  std::uint16_t address, std::uint32_t page_size);

// The placement stage: every kept section that is not `append`, placed by its rule in sort-key
// order, checked, and the list sorted (no load address first, then by load address, page and
// offset). `map_regions` is absent for a link without a link map. The first fault is the
// link's error.
Result<std::vector<SectionPlacement>, AsmDiagnostic> place_sections(
    const LinkSet& link_set, const SectionSet& kept_sections, const DeviceGeometry& geometry,
    const std::optional<std::vector<LinkMapRegion>>& map_regions);

}  // namespace morvane
