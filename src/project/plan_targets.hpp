// The target planner: reads the run's project file, layers its settings under the command
// line's, checks every [[target]] and gives each a plan with resolved settings and output,
// and refuses two targets that would write one file.
// Called on the single thread of a command-line run.
#pragma once

#include <iosfwd>
#include <string>

#include "project/project_file.hpp"
#include "project/run_options.hpp"
#include "support/console_stream.hpp"
#include "support/result.hpp"

namespace morvane {

// Plans the project named by `options.project` (which must be set) into the options: the
// merged run settings, the project's task lists and lint table, its load warnings among the
// start-up diagnostics, and one plan per [[target]] in file order (none when the command
// line named a source: the targets are checked, then dropped). The first failure is returned
// as an error text; what earlier steps put into the options stays. The warning for an output
// extension that names no format goes to `notices` (standard output without it).
Result<void, std::string> plan_targets(RunOptions& options, ConsoleStream notices);

// The project's layers over a run's settings (its paths already resolved): the built-in and
// declared defines, [project] `main` and `output` where the run has none, [assembler] under
// the run's own layer, and the artifact paths. The one error is an unknown format name.
Result<void, std::string> resolve_project_settings(BuildSettings& run, const ProjectFile& project,
                                                   ConsoleStream notices);

// The settings of one named [[target]] over the run's (already through
// resolve_project_settings): its main file, output, side files, image-header tables, name and
// `__NAME__`, its [assembler] keys between the run's own layer and the project's, the output
// kind and the output path. The build plans with it and the language server analyses with
// it, so both assemble a target alike.
Result<BuildSettings, std::string> resolve_target_settings(const BuildSettings& run, const TargetSection& target,
                                                           const ProjectFile& project, ConsoleStream notices);
Result<void, std::string> plan_targets(RunOptions& options);

}  // namespace morvane
