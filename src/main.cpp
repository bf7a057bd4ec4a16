// morvane: set-up, parse the command line, dispatch.
#include <ostream>

#include "cli/startup.hpp"
#include "heap_pages.hpp"
#include "support/atomic_output_file.hpp"
#include "support/console_stream.hpp"
#include "support/speed_switch.hpp"

int main(int argc, char** argv) {
  morvane::prepare_heap_pages(argc, argv);
  // The standard streams are set up when first written to (MORVANE_LAZY_STREAMS=off: here).
  if (!morvane::speed_switch_on(morvane::kLazyStreamsVariable)) morvane::set_up_standard_streams();
  morvane::ConsoleStreams io{morvane::ConsoleStream::standard_output(), morvane::ConsoleStream::standard_error()};
  // An interrupted build leaves no half-written temporary files behind.
  morvane::install_pending_output_cleanup();
  // Only the language server logs, and it installs the logger when it starts; a build leaves
  // it alone (MORVANE_LAZY_LOGGER=off installs it here for every run).
  if (!morvane::speed_switch_on(morvane::kLazyLoggerVariable) && !morvane::install_logging()) {
    io.err << "Unable to install global subscriber\n";
    return 1;
  }
  auto args = morvane::collect_arguments(argc, argv);
  if (!args.ok()) {
    io.err << args.error() << '\n';
    return 1;
  }
  int status = morvane::run_startup(*args, morvane::env_include_dirs(), io);
  io.out.flush();
  return status;
}
