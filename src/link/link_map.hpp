// Link maps: the small text files that declare the named regions of a link, one `REGION`
// statement per line, read with the assembly language's token reader. The regions come back
// in file order, which is their rank in placement. Pure functions over their input; safe
// from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "link/link_map_region.hpp"
#include "support/result.hpp"

namespace morvane {

// Reads the file at `path` whole (a regular file of UTF-8 text) and parses it, with the path
// as written as the file name of every message. A file that cannot be read is the Fatal Error
// "cannot read `{}`: {}".
Result<std::vector<LinkMapRegion>, AsmDiagnostic> load_link_map(std::string_view path);

// The regions that `text` declares, in order, or the first fault: a statement that is not a
// `REGION` declaration, a missing name, an unknown or malformed option (each an Error at the
// line, column 0), a fault of the token reader, or a name declared twice (a Fatal Error
// without a line, found once the whole text is read).
Result<std::vector<LinkMapRegion>, AsmDiagnostic> parse_link_map(std::string text,
                                                                 std::string_view file_name);

}  // namespace morvane
