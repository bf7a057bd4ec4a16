// LinkedLayout: what a link hands the `tlx` writer beyond the ordinary writer input: its
// placed sections with their relocated bytes, the relocation records of their objects, the
// `tlx` settings merged from the objects, and the link's symbol lookup. The linker fills it
// for one write; it borrows the settled link's bytes and must not outlive it. Read-only while
// a write runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The relocation kind code of a 16-bit absolute address, as objects store it.
inline constexpr std::uint8_t kLinkedRelocAbs16 = 2;

// One relocation record of a section in its object.
struct LinkedRelocation {
  std::uint32_t offset = 0;  // in the section
  std::uint8_t kind = 0;     // the object's relocation kind code
};

// One placed section, in the link's order.
struct LinkedSection {
  std::string name;                       // as the section's object spells it
  std::span<const std::uint8_t> content;  // after relocation
  std::vector<LinkedRelocation> relocations;
  bool writable = false;          // the section's write flag
  bool zero_fill = false;         // the section's zero-fill flag: no bytes in the image
  std::uint32_t page_offset = 0;  // where the section starts in its page
  std::uint32_t size = 0;         // bytes of address space
  std::uint16_t page = 0;
  // Both present and equal for a section that is not banked; for a banked one (placed by
  // page) present only when it was placed with a window.
  std::optional<std::uint16_t> load_address;
  std::optional<std::uint16_t> run_address;
  bool banked = false;  // runs in a window while its page is mapped there
};

// The link's `tlx` settings, merged from the `!tlx` options of the linked objects.
struct TlxSettings {
  std::optional<std::string> entry;  // the entry label's name
  std::optional<std::uint8_t> kind;  // kernel 0, driver 1, library 2, executable 3
  std::optional<std::uint8_t> page;
  bool relocatable = false;
};

struct LinkedLayout {
  std::vector<LinkedSection> sections;
  TlxSettings tlx;
  // The address of a symbol that the link defines and places, or none (Local symbols,
  // constants and symbols of sections without a run address give none).
  std::function<std::optional<std::uint16_t>(std::string_view)> symbol_location;
};

}  // namespace morvane
