// morvane: set-up, parse the command line, dispatch.
#include <iostream>

#include "cli/startup.hpp"
#include "heap_pages.hpp"
#include "support/atomic_output_file.hpp"
#include "support/speed_switch.hpp"

int main(int argc, char** argv) {
  morvane::prepare_heap_pages(argc, argv);
  // An interrupted build leaves no half-written temporary files behind.
  morvane::install_pending_output_cleanup();
  // Only the language server logs, and it installs the logger when it starts; a build leaves
  // it alone (MORVANE_LAZY_LOGGER=off installs it here for every run).
  if (!morvane::speed_switch_on(morvane::kLazyLoggerVariable) && !morvane::install_logging()) {
    std::cerr << "Unable to install global subscriber\n";
    return 1;
  }
  morvane::ConsoleStreams io{std::cout, std::cerr};
  auto args = morvane::collect_arguments(argc, argv);
  if (!args.ok()) {
    std::cerr << args.error() << '\n';
    return 1;
  }
  int status = morvane::run_startup(*args, morvane::env_include_dirs(), io);
  std::cout.flush();
  return status;
}
