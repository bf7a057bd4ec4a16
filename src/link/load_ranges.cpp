/*
 * Keeps, for each address, the furthest end among the ranges that start at or below it, and
 * answers overlap questions from that one number. Adding a range raises maxima in a tree over
 * blocks and in a tree inside its block; a query combines the two, and first_fit repeats queries,
 * moving to each end returned. Maxima cannot be lowered, so a range once added stays.
 */
#include "link/load_ranges.hpp"

#include <algorithm>

namespace morvane {

void LoadRanges::MaxEnds::tree_raise(Tree& tree, std::size_t position, std::uint64_t end) {
  // `i & (~i + 1)` is the lowest set bit of i. Position 5 raises nodes 6, 8, 16 and so on up to
  // 256; a query for position 5 reads nodes 6 and 4.
  for (std::size_t i = position + 1; i < tree.size(); i += i & (~i + 1)) tree[i] = std::max(tree[i], end);
}

std::uint64_t LoadRanges::MaxEnds::tree_up_to(const Tree& tree, std::size_t position) {
  std::uint64_t highest = 0;
  for (std::size_t i = position + 1; i > 0; i -= i & (~i + 1)) highest = std::max(highest, tree[i]);
  return highest;
}

void LoadRanges::MaxEnds::raise(std::uint16_t load, std::uint64_t end) {
  const std::size_t block = load >> 8;
  tree_raise(blocks_, block, end);
  auto& within = within_block_[block];
  if (!within) within = std::make_unique<Tree>();
  tree_raise(*within, load & 0xFF, end);
}

std::uint64_t LoadRanges::MaxEnds::up_to(std::uint16_t address) const {
  const std::size_t block = address >> 8;
  // The address's own block is left out here, since its maximum may come from a range that starts
  // above the address. For $1234 this reads blocks 0 to $11, then positions 0 to $34 inside block
  // $12.
  std::uint64_t highest = block > 0 ? tree_up_to(blocks_, block - 1) : 0;
  if (const auto& within = within_block_[block])
    highest = std::max(highest, tree_up_to(*within, address & 0xFF));
  return highest;
}

LoadRanges::LoadRanges(std::span<const SectionPlacement> placements) {
  for (const SectionPlacement& placement : placements) add(placement);
}

void LoadRanges::add(const SectionPlacement& placement) {
  if (!placement.load_address) return;
  const std::uint64_t end = std::uint64_t{*placement.load_address} + placement.size;
  all_.raise(*placement.load_address, end);
  if (!placement.in_fixed_page) outside_fixed_pages_.raise(*placement.load_address, end);
  highest_end_ = std::max(highest_end_, end);
}

std::optional<std::uint64_t> LoadRanges::overlapping_end(std::uint64_t start, std::uint64_t end,
                                                         bool with_fixed_pages) const {
  // The ranges that start below `end` are the candidates; the one of them that reaches furthest
  // overlaps when it reaches past `start`.
  if (end == 0) return std::nullopt;
  const auto last_start = static_cast<std::uint16_t>(std::min<std::uint64_t>(end - 1, kLinkAddressEnd - 1));
  const std::uint64_t furthest = (with_fixed_pages ? all_ : outside_fixed_pages_).up_to(last_start);
  if (furthest > start) return furthest;
  return std::nullopt;
}

std::optional<std::uint16_t> first_fit(std::uint64_t start, std::uint64_t limit, std::uint64_t alignment,
                                       std::uint64_t size, const LoadRanges& ranges) {
  limit = std::min(limit, kLinkAddressEnd);
  for (;;) {
    start = start % alignment == 0 ? start : start + alignment - start % alignment;
    const std::uint64_t end = start + size;
    if (end > limit || start >= kLinkAddressEnd) return std::nullopt;
    const auto hit = ranges.overlapping_end(start, end);
    if (!hit) return static_cast<std::uint16_t>(start);
    // The end returned lies past `start`, so each round advances and the loop ends.
    start = *hit;
  }
}

}  // namespace morvane
