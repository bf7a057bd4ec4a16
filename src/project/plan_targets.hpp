// The target planner's entry: reads the run's project file and plans its targets.
// Called on the single thread of a command-line run.
#pragma once

#include <string>

#include "project/run_options.hpp"
#include "support/result.hpp"

namespace morvane {

// Plans the project named by `options.project` (which must be set) into the options:
// settings, tasks, lint table, targets and the project's warnings. Returns an error text when
// the project cannot be planned. Reading project files is not built yet: every call answers
// with an error that says so.
Result<void, std::string> plan_targets(RunOptions& options);

}  // namespace morvane
