// Start-up: the process-wide logger, the arguments and the environment's include
// directories, and the run from the front end to the command that ends the process.
// Runs once, on the main thread, before any other thread exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/services.hpp"
#include "support/result.hpp"

namespace morvane {

// The variable whose value filters log lines, in the logging library's level syntax.
inline constexpr const char* kLogFilterVariable = "MORVANE_LOG";

// "off" installs the logger at start for every run instead of when the language server starts.
inline constexpr const char* kLazyLoggerVariable = "MORVANE_LAZY_LOGGER";

// Installs the logger: standard error (standard output belongs to the language server's
// protocol), level warn unless the filter variable asks for less, never more detail than
// warn, ANSI colours unless NO_COLOR holds a non-empty value. False when it cannot be installed.
// Installing again replaces the logger.
bool install_logging();

// The value of Z80_INCLUDE split at ':'; unset or empty gives no entries, and empty pieces
// between separators stay as empty entries.
std::vector<std::string> split_include_env(std::optional<std::string_view> value);
// Z80_INCLUDE of this process (nothing when it is not valid UTF-8).
std::vector<std::string> env_include_dirs();

// The process arguments as texts, or the message for an argument that is not valid UTF-8.
Result<std::vector<std::string>, std::string> collect_arguments(int argc, char** argv);

// Everything after logging: front end, start-up diagnostics, then the language server, the
// update check or the command runner. Returns the exit status.
int run_startup(const std::vector<std::string>& args, const std::vector<std::string>& env_dirs,
                ConsoleStreams io);

}  // namespace morvane
