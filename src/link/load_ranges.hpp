// LoadRanges: the load ranges of the sections placed so far, indexed by load address, so that
// placement finds a range that overlaps a candidate in logarithmic time however many sections
// an object declares; and the first-fit search over it.
// A plain value owned by one placement run; not shared between threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "link/section_placement.hpp"

namespace morvane {

class LoadRanges {
 public:
  LoadRanges() = default;
  explicit LoadRanges(std::span<const SectionPlacement> placements);

  // Adds the placement's load range; one without a load address adds nothing.
  void add(const SectionPlacement& placement);

  // The end of some placed range that overlaps [start, end) (another range [l, e) overlaps when
  // l < end and start < e, so an empty range overlaps only what it falls strictly inside),
  // or none. FixedPage placements count only when `with_fixed_pages` is set.
  std::optional<std::uint64_t> overlapping_end(std::uint64_t start, std::uint64_t end,
                                               bool with_fixed_pages = true) const;

  // The largest end of any placed range; 0 when none.
  std::uint64_t highest_end() const { return highest_end_; }

 private:
  // For each address, the largest end of the ranges that start at or below it: Fenwick trees
  // of maxima, one over the 256 blocks of 256 addresses and one inside each block that holds a
  // range, so that a link with few sections stays small.
  class MaxEnds {
   public:
    void raise(std::uint16_t load, std::uint64_t end);
    std::uint64_t up_to(std::uint16_t address) const;  // 0 when no range starts there or below

   private:
    using Tree = std::array<std::uint64_t, 257>;  // 1-based over 256 positions
    static void tree_raise(Tree& tree, std::size_t position, std::uint64_t end);
    static std::uint64_t tree_up_to(const Tree& tree, std::size_t position);

    Tree blocks_{};
    std::array<std::unique_ptr<Tree>, 256> within_block_{};
  };

  MaxEnds all_;
  MaxEnds outside_fixed_pages_;
  std::uint64_t highest_end_ = 0;
};

// From `start` on, the first address, rounded up to `alignment`, where [address, address +
// size) overlaps no placed range and ends at or below `limit` (cut at $10000). Jumping to the
// end of any range a candidate overlaps never passes an address that fits, so the answer is the
// lowest fitting one whichever overlapping range is found first.
std::optional<std::uint16_t> first_fit(std::uint64_t start, std::uint64_t limit, std::uint64_t alignment,
                                       std::uint64_t size, const LoadRanges& ranges);

}  // namespace morvane
