// The link pipeline: object files and archives in, one SettledLink out. Plain objects are
// merged first, in input order; archive members are pulled in passes for as long as they
// define names the link still lacks; then the checks between the stages (undefined names,
// the entry symbol, `append` sections, calls into pages without a window) around the sweep,
// placement, relocation, the header settings and the test bodies. The first error of any
// stage ends the link. Prints nothing, writes no file; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/link_map_region.hpp"
#include "link/settled_link.hpp"

namespace morvane {

struct LinkInput {
  std::string display_name;  // the path as the user wrote it; names the object in messages
  ByteVector content;        // the whole file
};

struct LinkSettings {
  std::optional<std::string> entry;                       // the entry symbol's name
  std::optional<std::vector<LinkMapRegion>> map_regions;  // absent without a link map
  bool gc_sections = false;                               // run the section sweep
};

// An input that begins with the archive magic is an archive; every other one is an object.
bool is_archive_input(ByteSpan content);

// The whole link. On failure the one diagnostic of the first error, and nothing else. The
// inputs are taken over: an object's bytes are let go once it is merged, so that a large link
// does not hold every file twice.
Result<SettledLink, AsmDiagnostic> link_objects(std::vector<LinkInput> inputs, const LinkSettings& settings);

}  // namespace morvane
