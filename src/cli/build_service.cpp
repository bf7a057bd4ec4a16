// The build command's entry: the build runner does the work; its error is printed once,
// by the rule every caller of the build runner shares.
#include <utility>

#include "cli/services.hpp"
#include "cli/update_check.hpp"
#include "project/build_runner.hpp"

namespace morvane {

int run_build_command(RunOptions options, ConsoleStreams io) {
  options.process_ends_after = true;
  set_update_notice_check(automatic_update_check_after_build);
  auto built = build_targets(std::move(options), io.out, io.err);
  if (built) return 0;
  print_build_error(built.error(), io.out, io.err);
  return 1;
}

}  // namespace morvane
