// The image-header settings of a link: what the `!nex`, `!tlx` and `!tests_ready` options and
// the loading screens of the linked objects ask for, merged into one set. The first object to
// set a thing decides it and every later one must agree; settings that name symbols must name
// symbols the link defines. Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/link_header_settings.hpp"
#include "link/link_set.hpp"

namespace morvane {

// The directive a tag stands for in messages ("!nex border", "!tlx entry", ...; "a build
// option" for a tag the link does not apply).
std::string_view option_directive_name(std::uint16_t tag);

// Merges the options and screens of every object, in link-set order, and checks the names
// they give. The first conflict or unknown name is the link's error.
Result<LinkHeaderSettings, AsmDiagnostic> merge_header_settings(const LinkSet& link_set);

}  // namespace morvane
