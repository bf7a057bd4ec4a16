// The section sweep: which sections of a link something reaches from a root (a fixed or
// pinned section, a KEEP symbol, the entry symbol), following relocations; the rest are
// discarded. Also the set type through which every later stage asks whether a section is kept.
// Plain values and pure functions over a link set; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_set.hpp"

namespace morvane {

// A section of a link: its object's position in the link set and its position in the object.
struct SectionRef {
  std::size_t object_index = 0;
  std::size_t section_index = 0;
  friend auto operator<=>(const SectionRef&, const SectionRef&) = default;
};

// A set of sections of one link set, one mark per section of every object.
class SectionSet {
 public:
  SectionSet() = default;
  // An empty set with room for every section of the link set.
  explicit SectionSet(const LinkSet& link_set);

  // False for a section the link set does not have.
  bool contains(SectionRef section) const;
  // Adds a section; false when it was already there or the link set does not have it.
  bool insert(SectionRef section);
  std::size_t size() const { return count_; }

 private:
  std::vector<std::vector<bool>> marks_;  // [object][section]
  std::size_t count_ = 0;
};

struct SweepResult {
  SectionSet kept_sections;
  // One "{}({})" per discarded section (object name, section name), in link-set order and
  // section order; `test` sections are never listed.
  std::vector<std::string> discarded_sections;
};

// The sweep: every section reached from a root is kept, every other section that is not a
// `test` section is discarded. `test` sections are never kept and never followed. Raises no
// error: a reference that leads nowhere adds nothing.
SweepResult sweep_sections(const LinkSet& link_set, std::optional<std::string_view> entry);

// A link without the sweep: every section that is not a `test` section is kept.
SweepResult keep_all_sections(const LinkSet& link_set);

}  // namespace morvane
