// The `ar` command: creates an archive from object files, or lists and extracts the members
// of one. Creating writes the archive whole or not at all; extracting writes each member into
// the current folder under its own name, refusing any name that is not a plain file name and
// never writing through a symbolic link.
// Called on the main thread; extracting depends on the process's current folder.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvane {

// With objects: reads each and writes the archive at `archive_path`; `list` and `extract` are
// not looked at. Without: reads the archive, printing each member's name and a line break on
// `out` with `list` and writing each member with `extract`. The error is one message text.
Result<void, std::string> archive_command(const std::string& archive_path,
                                          const std::vector<std::string>& objects, bool list, bool extract,
                                          std::ostream& out);

// The member name of an object named by this path: its final component (invalid UTF-8
// replaced), or the whole path when it has none.
std::string archive_member_name(std::string_view path);

// True when the name can be written as a file in the current folder and nowhere else: not
// empty, "." or "..", no "/", "\", NUL or other control character, no drive prefix such as "C:".
bool is_plain_file_name(std::string_view name);

}  // namespace morvane
