// The padding that brings a value up to the next multiple of an alignment.
// Pure function.
#pragma once

#include <cstdint>

namespace morvane {

// Bytes needed to reach the next multiple of n (0 when value is one already). The
// remainder is Euclidean, so negative values pad upwards too. n must not be 0.
constexpr std::int64_t align_padding(std::int64_t value, std::int64_t n) {
  const std::int64_t m = n < 0 ? -n : n;
  std::int64_t r = value % m;
  if (r < 0) r += m;
  return r != 0 ? n - r : 0;
}

}  // namespace morvane
