// The command runner: hands the sub-command of a finished RunOptions to the subsystem that
// does the work and turns the outcome into text and an exit status.
// Runs once, on the main thread.
#pragma once

#include "cli/services.hpp"
#include "project/run_options.hpp"

namespace morvane {

// Consumes the options; returns the process's exit status (0 success, 1 failure).
int run_command(RunOptions options, ConsoleStreams io);

}  // namespace morvane
