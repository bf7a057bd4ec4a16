// LinkMapRegion: one region that a link map declares, as the map's reader leaves it for
// placement: its name, its run address still as written, its alignment and whether it may
// stay empty. A plain value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lex/token.hpp"

namespace morvane {

struct LinkMapRegion {
  // An identifier's text, or the contents of a string.
  std::string name;
  // The tokens after `run=` up to the next comma, unevaluated (possibly none); placement
  // reads them. Absent when the declaration gives no `run`.
  std::optional<std::vector<Token>> run;
  // The `align` number exactly as written: 0, negative numbers and numbers that are not
  // powers of two are kept for placement to judge. Absent when not given (placement then uses 1).
  std::optional<std::int64_t> align;
  // Set by `optional`: the region may end up holding no section.
  bool optional = false;

  friend bool operator==(const LinkMapRegion&, const LinkMapRegion&) = default;
};

}  // namespace morvane
