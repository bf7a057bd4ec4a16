// The build of the targets that work on objects instead of a source: a link target links its
// objects into its image, an archive target packs them into its archive. Both print nothing;
// their one error is a BuildError. One build per thread.
#pragma once

#include <iosfwd>

#include "project/build_runner.hpp"
#include "project/target_plan.hpp"

namespace morvane {

// Reads the target's objects (and archives), links them with no entry, no link map and no
// sweep, and writes the image of the target's output kind at its output path. An unreadable
// input is "cannot read `{}`" over the system's reason; a link or write error is
// "{code}: {message}".
Result<void, BuildError> build_link_target(const TargetPlan& plan);

// Writes the archive at the target's output path from its objects, in order; without objects
// the archive already there is only read. The error is "{output}: {reason}". `out` is where
// the archive command would list members (it never does here).
Result<void, BuildError> build_archive_target(const TargetPlan& plan, std::ostream& out);

}  // namespace morvane
