// The entries of the object-file commands: `dump` lists an object or archive, `ar` creates,
// lists or extracts an archive. Each prints its one error as "{path}: {text}" and ends 1.
#include <fmt/format.h>

#include <ostream>

#include "cli/services.hpp"
#include "objfile/archive_command.hpp"
#include "objfile/container_file.hpp"
#include "objfile/dump_object.hpp"

namespace morvane {

namespace {

int fail(ConsoleStreams io, std::string_view path, std::string_view text) {
  io.err << fmt::format("{}: {}\n", path, text) << std::flush;
  return 1;
}

}  // namespace

int run_dump_command(const command::Dump& dump, ConsoleStreams io) {
  auto bytes = read_container_file(dump.file, ContainerExpected::Either);
  if (!bytes) return fail(io, dump.file, bytes.error());
  auto listed = dump_object(*bytes, io.out.get());
  io.out.flush();
  if (!listed) return fail(io, dump.file, obj_read_error_text(listed.error()));
  return 0;
}

int run_ar_command(const command::Ar& ar, ConsoleStreams io) {
  const ArArgs& args = ar.args;
  auto done = archive_command(args.archive, args.objects, args.list, args.extract, io.out.get());
  io.out.flush();
  if (!done) return fail(io, args.archive, done.error());
  return 0;
}

}  // namespace morvane
