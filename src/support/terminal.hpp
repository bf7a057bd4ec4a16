// The console seam: what the environment and the terminal say about colour
// output. Reading is kept here so that tests and other callers can pass their
// own values instead. Reads only; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace morvane {

struct TerminalFacts {
  bool no_color_set = false;        // NO_COLOR is set, whatever its value
  std::optional<std::string> term;  // TERM, when set
  bool stdout_is_terminal = false;  // standard output is a terminal
};

// The facts of this process: the environment variables and isatty(1).
TerminalFacts current_terminal_facts();

}  // namespace morvane
