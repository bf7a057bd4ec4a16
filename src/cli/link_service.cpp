// The `link` command's entry: the link map is read first, then the link command does the
// work. Its one diagnostic is printed on standard output and the run ends 1.
#include <ostream>

#include "cli/services.hpp"
#include "diag/console.hpp"
#include "link/link_command.hpp"
#include "link/link_map.hpp"

namespace morvane {

namespace {

int fail(ConsoleStreams io, const AsmDiagnostic& diag) {
  io.out << diag_console_text(diag, colour_enabled_now()) << std::flush;
  return 1;
}

}  // namespace

int run_link_command(const command::Link& link, ConsoleStreams io) {
  const LinkArgs& args = link.args;
  LinkSettings settings;
  settings.entry = args.entry;
  settings.gc_sections = args.gc_sections;
  if (args.map) {
    auto regions = load_link_map(*args.map);
    if (!regions) return fail(io, regions.error());
    settings.map_regions = std::move(*regions);
  }
  LinkSideFiles side_files;
  side_files.tests_ready_limit = args.tests_ready_limit;
  side_files.report_discards = args.report_discards;
  side_files.sld = args.sld;
  side_files.export_labels = args.export_labels;
  side_files.tests = args.tests;
  side_files.tests_ready = args.tests_ready;
  auto done =
      link_command(args.inputs, args.output, link.output_kind, settings, args.pc, args.sp, side_files);
  if (!done) return fail(io, done.error());
  return 0;
}

}  // namespace morvane
