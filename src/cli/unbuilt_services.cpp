// The entries of services.hpp whose subsystems are not built yet. Each answers plainly that
// it is not supported instead of pretending to succeed; building a subsystem replaces its
// entry here with the real one.
#include <fmt/format.h>

#include <ostream>

#include "cli/services.hpp"

namespace morvane {

namespace {

int refuse(ConsoleStreams io, std::string_view what) {
  io.err << not_supported_text(what) << '\n' << std::flush;
  return 1;
}

}  // namespace

std::string not_supported_text(std::string_view what) {
  return fmt::format("morvane: `{}` is not supported yet", what);
}

int run_explicit_update_check(ConsoleStreams io) { return refuse(io, "--check-updates"); }

}  // namespace morvane
