// --lsp: the language server on the standard streams, its log lines through the process's
// logger (which writes to standard error).
#include <spdlog/spdlog.h>

#include <ostream>

#include "cli/services.hpp"
#include "lsp/document_backend.hpp"
#include "lsp/server.hpp"

namespace morvane {

namespace {

void log_to_logger(lsp::LogLevel level, std::string_view text) {
  spdlog::level::level_enum spd = level == lsp::LogLevel::Error ? spdlog::level::err : spdlog::level::warn;
  spdlog::log(spd, "{}", text);
}

}  // namespace

int run_language_server(ConsoleStreams io, int verbosity) {
  lsp::ServeOptions options;
  options.provider_factory = lsp::make_document_methods;
  options.log = log_to_logger;
  // -vv: how the server set itself up, on standard error.
  if (verbosity >= 2)
    options.verbose_log = [&io](std::string_view text) { io.err << "morvane --lsp: " << text << '\n' << std::flush; };
  auto outcome = lsp::lsp_run_server(options);
  if (!outcome.ok()) {
    io.err << "cannot start the language server: " << outcome.error() << '\n' << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace morvane
