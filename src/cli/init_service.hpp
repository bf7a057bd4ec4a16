// `morvane init`: a new project in the current folder, a morvane.toml and a stub main source
// that assembles as it is. Asks for what the command line left open when prompting is on,
// takes defaults otherwise, and never overwrites a file unless --force or the person at the
// terminal allows it. Called on the main thread; works in the current folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/services.hpp"
#include "project/run_options.hpp"
#include "support/result.hpp"
#include "support/terminal_prompt.hpp"

namespace morvane {

// MORVANE_INTERACTIVE: unset or not UTF-8 counts as "true"; lower-cased, the empty text,
// "false", "no" and "0" turn prompting off.
bool init_is_interactive();
// Decides for a value of the variable (none = unset).
bool init_interactive_value(const char* value);

// "bin" for exactly "generic", else "nex".
std::string init_default_format(std::string_view device);
// The format choices the prompt offers for a device (as given, not lower-cased).
std::vector<std::string> init_format_choices(std::string_view device);

// The text as a TOML string value that reads back as the same text.
std::string toml_quote_string(std::string_view text);

// Creates the project; reports each file it wrote on io.out. Nothing or the error text.
Result<void, std::string> init_command(const command::Init& init, ConsoleStreams io, Prompter& prompter);

}  // namespace morvane
