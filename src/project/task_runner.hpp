// The task runner: the command lines of a `pre_build` or `post_build` list, run one after the
// other through the command shell (/bin/sh -c), the first failure stopping the list.
// Single-threaded: each child is waited for before the next one starts.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvane {

// The shell that runs a task's command line, and the arguments in front of the line. "--" ends
// the shell's own options, so that a line starting with "-" is still a command.
inline constexpr const char* kTaskShell = "/bin/sh";

// Runs `commands` in order in `folder` (empty: the current folder). With `echo`, each line is
// shown first as "[task:{phase}] {line}" on `out`, which is flushed before every start so that
// the children's output follows it. The children share the process's standard streams.
// The error is the text of the first command that could not run or did not end with status 0:
// "cannot run task `{}`: {}", "task `{}` exited with status {}" or
// "task `{}` was killed by signal {}" (the signal's number).
Result<void, std::string> run_tasks(const std::vector<std::string>& commands, std::string_view phase,
                                    const std::string& folder, bool echo, std::ostream& out);

// The folder tasks run in: the project file's path without its last component; empty (the
// current folder) when there is no project file or it is a bare file name.
std::string task_folder(std::string_view project_path);

}  // namespace morvane
