#include "lsp/rpc_stdio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "lsp/server.hpp"
#include "lsp/server_heap.hpp"
#include "support/console_stream.hpp"
#include "support/speed_switch.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_HAS_ASAN 1
#endif
#endif
#ifndef MORVANE_HAS_ASAN
#define MORVANE_HAS_ASAN 0
#endif

namespace morvane::lsp {

FdSource::FdSource(int fd) : fd_(fd) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

FdSource::~FdSource() {
  if (wake_[0] >= 0) close(wake_[0]);
  if (wake_[1] >= 0) close(wake_[1]);
}

std::ptrdiff_t FdSource::read_some(char* buffer, std::size_t size) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents != 0) return 0;
    ssize_t got = read(fd_, buffer, size);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return got < 0 ? -1 : got;
  }
}

void FdSource::interrupt() {
  if (wake_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wake_[1], &byte, 1);
  }
}

bool FdSink::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// A document too large to analyse makes the server's allocations fail, which its analysis
// reports as a diagnostic, long before the kernel would end the process for the memory it
// takes from the whole machine: unless a lower limit is set already, the server's address
// space is limited to half the physical memory. Builds with the address sanitizer reserve far
// more address space than they use and keep no limit.
void limit_memory_to_half_the_machine() {
#if !defined(__SANITIZE_ADDRESS__) && !MORVANE_HAS_ASAN
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return;
  const rlim_t half = static_cast<rlim_t>(pages) / 2 * static_cast<rlim_t>(page_size);
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= half) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? half : std::min<rlim_t>(half, limit.rlim_max);
  setrlimit(RLIMIT_AS, &limit);
#endif
}

// A document with hundreds of thousands of diagnostics goes out as one message of tens of
// megabytes. Through a pipe of the system's default 64 KiB the server and the client take
// turns a thousand times and more, each turn a wake-up and a switch of task; a pipe of 1 MiB
// (the size any process may ask for) takes sixteen times fewer. Nothing written changes.
std::string widen_protocol_pipe(int fd) {
  if (!speed_switch_on(kProtocolPipeVariable))
    return fmt::format("protocol pipe: the system's size ({}=off)", kProtocolPipeVariable);
#ifdef F_SETPIPE_SZ
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return "protocol pipe: standard output is no pipe";
  const int size = fcntl(fd, F_GETPIPE_SZ);
  if (size >= kProtocolPipeBytes) return fmt::format("protocol pipe: {} KiB already", size >> 10);
  if (fcntl(fd, F_SETPIPE_SZ, kProtocolPipeBytes) < 0)
    return fmt::format("protocol pipe: the system's size (1 MiB refused: {})", std::strerror(errno));
  return fmt::format("protocol pipe: {} KiB ({}=off: the system's size)", kProtocolPipeBytes >> 10,
                     kProtocolPipeVariable);
#else
  (void)fd;
  return "protocol pipe: the system's size (not settable here)";
#endif
}

Result<int, std::string> take_protocol_output() {
  ConsoleStream::standard_output().flush();
  std::fflush(stdout);
  int protocol = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol < 0) return Err{fmt::format("cannot keep standard output: {}", std::strerror(errno))};
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    int error = errno;
    close(protocol);
    return Err{fmt::format("cannot redirect standard output: {}", std::strerror(error))};
  }
  return protocol;
}

Result<ServeEnd, std::string> lsp_run_server(const ServeOptions& options) {
  // A client that goes away makes writes fail instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  limit_memory_to_half_the_machine();
  const std::string heap = keep_server_heap();
  if (options.verbose_log) options.verbose_log(heap);
  auto protocol = take_protocol_output();
  if (!protocol.ok()) return Err{protocol.error()};
  FdSource input(STDIN_FILENO);
  if (!input.ready()) {
    close(*protocol);
    return Err{std::string("cannot create the reader's wake-up pipe")};
  }
  if (options.verbose_log) options.verbose_log(widen_protocol_pipe(*protocol));
  FdSink output(*protocol);
  Result<ServeEnd, std::string> outcome = Err{std::string()};
  try {
    outcome = serve(input, output, options);
  } catch (const std::exception& e) {
    outcome = Err{std::string(e.what())};
  }
  close(*protocol);
  return outcome;
}

}  // namespace morvane::lsp
