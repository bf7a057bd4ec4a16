// Questions asked on the terminal of standard error: a yes/no confirmation, a line of text
// with a default, and a choice from a list. The interface lets callers and tests put their
// own answers in place of a person at a terminal. Called on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvane {

struct PromptError {
  enum class Kind : std::uint8_t {
    NoTerminal,  // standard error is not a terminal: nobody can answer
    Failed,      // the terminal failed or was closed while reading the answer
  };
  Kind kind = Kind::Failed;
  std::string text;  // what went wrong, for a message
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  // y or Y is yes; n, N and Enter are no; other keys are read again.
  virtual Result<bool, PromptError> confirm(std::string_view question) = 0;
  // A line of text; an empty answer takes the default.
  virtual Result<std::string, PromptError> input(std::string_view label, std::string_view default_value) = 0;
  // The index of the chosen item; `marked` starts marked (arrow keys or j/k move, Enter chooses).
  virtual Result<std::size_t, PromptError> select(std::string_view label, std::span<const std::string> items,
                                                  std::size_t marked) = 0;
};

// The prompter drawn on standard error and read from it while it is a terminal. Keys are read
// with echo and line editing off; the terminal's settings come back on every way out, a
// SIGINT, SIGTERM, SIGHUP or SIGQUIT included.
std::unique_ptr<Prompter> make_terminal_prompter();

}  // namespace morvane
