// morvane-update-fetch: fetches the versions document of the update check from the address
// this program was built with, writes its body to standard output and ends with status 0, or
// writes the error's text to standard error and ends with status 1. morvane runs it from its
// own folder: the HTTPS library and its many dependencies are loaded only for a check, not
// at every start of the assembler, which is linked statically.
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "update_fetch/https_fetch.hpp"

#ifndef MORVANE_UPDATE_URL
#error "MORVANE_UPDATE_URL must name the versions document"
#endif
#ifndef MORVANE_UPDATE_CA_FILE
#define MORVANE_UPDATE_CA_FILE ""
#endif

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    write_all(2, "morvane-update-fetch takes no arguments");
    return 2;
  }
  morvane::FetchRequest request;
  request.url = MORVANE_UPDATE_URL;
  request.ca_file = MORVANE_UPDATE_CA_FILE;
  request.proxy = morvane::choose_proxy_from_environment();
  auto body = morvane::https_fetch(request);
  if (!body) {
    write_all(2, body.error());
    return 1;
  }
  return write_all(1, *body) ? 0 : 1;
}
