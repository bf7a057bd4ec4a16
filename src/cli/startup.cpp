/*
 * Gathers the arguments and the Z80_INCLUDE directories as valid UTF-8, has the front end parse
 * them, and hands the resulting options to the language server, the update check or the command
 * runner. A parse error or a raised lint diagnostic ends the run with 1, and a finished front end
 * with 0, before a command starts.
 */
#include "cli/startup.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <ostream>

#include "cli/command_runner.hpp"
#include "cli/front_end.hpp"
#include "diag/console.hpp"
#include "diag/lint.hpp"
#include "support/speed_switch.hpp"
#include "support/utf8.hpp"

namespace morvane {

std::vector<std::string> split_include_env(std::optional<std::string_view> value) {
  std::vector<std::string> dirs;
  if (!value || value->empty()) return dirs;
  std::string_view rest = *value;
  // Empty parts are kept: "a::b" gives "a", "" and "b", and a trailing colon adds a final "".
  for (;;) {
    auto sep = rest.find(':');
    dirs.emplace_back(rest.substr(0, sep));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return dirs;
}

std::vector<std::string> env_include_dirs() {
  const char* value = std::getenv("Z80_INCLUDE");
  // Invalid UTF-8 here counts as unset, whereas in an argument it is an error.
  if (!value || !utf8_is_valid(value)) return {};
  return split_include_env(std::string_view(value));
}

Result<std::vector<std::string>, std::string> collect_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (!utf8_is_valid(arg)) {
      return Err{fmt::format("morvane: argument {} is not valid UTF-8", i)};
    }
    args.push_back(std::move(arg));
  }
  if (args.empty()) args.emplace_back("morvane");
  return args;
}

int run_startup(const std::vector<std::string>& args, const std::vector<std::string>& env_dirs,
                ConsoleStreams io) {
  auto outcome = parse_command_line(args, env_dirs, io.out);
  if (!outcome.ok()) {
    io.err << outcome.error() << '\n' << std::flush;
    return 1;
  }
  if (std::holds_alternative<FrontEndDone>(*outcome)) return 0;
  RunOptions options = std::get<RunOptions>(std::move(outcome).value());

  std::vector<AsmDiagnostic> raised;
  apply_lint_levels(options.lint, options.diagnostics, raised);

  // The language server owns standard output from the start: nothing may be printed first.
  if (options.lsp) {
    // The logger is the language server's alone (see main).
    if (speed_switch_on(kLazyLoggerVariable) && !install_logging()) {
      io.err << "Unable to install global subscriber\n" << std::flush;
      return 1;
    }
    return run_language_server(io, options.settings.verbosity);
  }

  bool colour = colour_enabled_now();
  for (const auto& diag : options.diagnostics) io.out.write(diag_console_text(diag, colour));
  for (const auto& diag : raised) io.out.write(diag_console_text(diag, colour));
  io.out << std::flush;
  // Tested after printing, so that all diagnostics are seen before the run ends.
  if (!raised.empty()) return 1;

  if (options.check_updates) return run_explicit_update_check(io);
  return run_command(std::move(options), io);
}

}  // namespace morvane
