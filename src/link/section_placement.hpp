// SectionPlacement: where placement put one kept section of a link, the record that
// relocation, the test bodies and the settled link read; and the slot table that turns an
// address of the 64 KB map into a page and offset.
// A plain value; safe to share between threads once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "context/memory_model.hpp"

namespace morvane {

// The 8 KB page under each 8 KB slot of the 64 KB map, indexed by address >> 13; the same
// for every device.
inline constexpr const SlotPages& kLinkSlotPages = kDefaultSlotPages;
inline constexpr std::uint64_t kLinkAddressEnd = 0x10000;

struct SectionPlacement {
  std::size_t object_index = 0;   // position of its object in the link set
  std::size_t section_index = 0;  // position in its object
  std::uint32_t offset = 0;       // byte offset inside its page
  std::uint32_t size = 0;         // the section's size in bytes
  std::uint16_t page = 0;         // in units of the device's page size
  // Where the bytes are seen in the 64 KB map when their page is mapped; absent only for a
  // FixedPage section without a slot.
  std::optional<std::uint16_t> load_address;
  // Where the code runs: the load address, except in a region with a run address.
  std::optional<std::uint16_t> run_address;
  bool in_fixed_page = false;  // placed by the FixedPage rule
  friend bool operator==(const SectionPlacement&, const SectionPlacement&) = default;
};

}  // namespace morvane
