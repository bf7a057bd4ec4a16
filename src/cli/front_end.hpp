// The command-line front end: turns the process arguments and the environment's include
// directories into a finished RunOptions, or an error text for start-up to print. On the way
// it prints what needs no command (banner and usage, version, help) and warns about
// deprecated options. Runs once, on the main thread; it sets the process-wide colour mode.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "project/run_options.hpp"
#include "support/console_stream.hpp"
#include "support/result.hpp"

namespace morvane {

inline constexpr std::string_view kMorvaneVersion = "2.3.0";

// "\n" + "Morvane 2.3.0 (Vantor) [01-11-2026]" + "\n" + the notice line + "\n";
// printed with "{}\n".
std::string_view banner_text();
// The usage printed after the banner when no argument is given, every line with its "\n".
std::string_view legacy_usage_text();
// "Morvane 2.3.0\n".
std::string version_text();

// The front end printed everything needed (banner and usage, version, help): the run ends
// with status 0 and no command runs.
struct FrontEndDone {};

using FrontEndOutcome = std::variant<RunOptions, FrontEndDone>;

// `args` holds the program's path first; `env_include_dirs` are those of Z80_INCLUDE. What
// needs no command is written to `out` (standard output in the program).
Result<FrontEndOutcome, std::string> parse_command_line(const std::vector<std::string>& args,
                                                        const std::vector<std::string>& env_include_dirs,
                                                        ConsoleStream out);

}  // namespace morvane
