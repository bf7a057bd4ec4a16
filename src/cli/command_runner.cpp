/*
 * Dispatches the chosen command to its subsystem at compile-checked branches over the command
 * variant, and returns that subsystem's exit status. Build receives the whole options; the others
 * receive just their own command record.
 */
#include "cli/command_runner.hpp"

#include <type_traits>
#include <utility>

namespace morvane {

int run_command(RunOptions options, ConsoleStreams io) {
  // Moved out first because the build branch gives `options` away while the visit still refers to
  // the command.
  CliCommand command = std::move(options.command);
  return std::visit(
      [&](auto& cmd) -> int {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, command::Build>) {
          return run_build_command(std::move(options), io);
        } else if constexpr (std::is_same_v<T, command::Dump>) {
          return run_dump_command(cmd, io);
        } else if constexpr (std::is_same_v<T, command::Link>) {
          return run_link_command(cmd, io);
        } else if constexpr (std::is_same_v<T, command::Image>) {
          return run_image_command(cmd, io);
        } else if constexpr (std::is_same_v<T, command::Ar>) {
          return run_ar_command(cmd, io);
        } else {
          // A new variant alternative without its own branch stops compilation here instead of
          // running as init.
          static_assert(std::is_same_v<T, command::Init>);
          return run_init_command(cmd, io);
        }
      },
      command);
}

}  // namespace morvane
