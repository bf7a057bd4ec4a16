// morvane: set-up, parse the command line, dispatch.
#include <iostream>

#include "cli/startup.hpp"

#ifdef MORVANE_USE_MIMALLOC
#include <mimalloc.h>

// An assembly touches tens of megabytes of fresh heap in a fraction of a second; on 4 KiB pages
// the page faults cost more than the assembling. Large (2 MiB) pages take one fault for 512, so
// the allocator is told to use them before anything is allocated. Where the system has none,
// it falls back to small pages by itself.
__attribute__((constructor(101))) static void use_large_heap_pages() {
  mi_option_enable(mi_option_large_os_pages);
}
#endif

int main(int argc, char** argv) {
  if (!morvane::install_logging()) {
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
