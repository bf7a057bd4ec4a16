// The work behind each command and start-up mode, one entry each. The runner, start-up and
// the front end reach the subsystems only through these.
// Called on the main thread.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "project/run_options.hpp"
#include "support/console_stream.hpp"
#include "support/result.hpp"

namespace morvane {

// The standard streams of a run (set up when first written); tests hand in string streams.
struct ConsoleStreams {
  ConsoleStream out;
  ConsoleStream err;
};

// Each returns the process's exit status.
int run_build_command(RunOptions options, ConsoleStreams io);
int run_dump_command(const command::Dump& dump, ConsoleStreams io);
int run_ar_command(const command::Ar& ar, ConsoleStreams io);
int run_link_command(const command::Link& link, ConsoleStreams io);
int run_image_command(const command::Image& image, ConsoleStreams io);
int run_init_command(const command::Init& init, ConsoleStreams io);
// --lsp: serves the editor on the standard streams until it disconnects.
int run_language_server(ConsoleStreams io, int verbosity = 0);
// --check-updates.
int run_explicit_update_check(ConsoleStreams io);

// The language surface document (--surface), without its final line break, or an error text.
Result<std::string, std::string> language_surface_document();

}  // namespace morvane
