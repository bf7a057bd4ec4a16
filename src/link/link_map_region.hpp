// LinkMapRegion: one REGION declaration of a link map, as the map reader hands it to the
// linker. The values are stored as written; placement decides what they mean.
// A plain value; safe to share between threads once built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lex/token.hpp"

namespace morvane {

struct LinkMapRegion {
  // The region's name: an identifier's text or a string's contents.
  std::string name;
  // The tokens of `run=...`, unevaluated; absent when the option was not given. Placement
  // accepts exactly one number or one identifier naming a global constant.
  std::optional<std::vector<Token>> run;
  // The value of `align=n`, any number; absent when not given (placement then uses 1).
  std::optional<std::int64_t> align;
  // Set by `optional`: the region may end up with no sections.
  bool optional = false;

  friend bool operator==(const LinkMapRegion&, const LinkMapRegion&) = default;
};

}  // namespace morvane
