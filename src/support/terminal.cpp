/*
 * Gathers the environment and terminal state that bear on colour into one value.
 */
#include "support/terminal.hpp"

#include <unistd.h>

#include <cstdlib>

namespace morvane {

TerminalFacts current_terminal_facts() {
  TerminalFacts facts;
  facts.no_color_set = std::getenv("NO_COLOR") != nullptr;
  // Copied, because later environment changes may invalidate getenv's pointer.
  if (const char* term = std::getenv("TERM")) facts.term = std::string(term);
  facts.stdout_is_terminal = ::isatty(1) == 1;
  return facts;
}

}  // namespace morvane
