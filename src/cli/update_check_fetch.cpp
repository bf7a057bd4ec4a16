/*
 * Runs the fetcher as a child process and collects its two output streams through pipes under one
 * deadline. run_update_fetcher spawns the child, reads both pipes in a poll loop until each is
 * closed, then waits for the exit status, which decides between the body and an error. Once the
 * child runs, a timeout, a failed poll or too large a body kills and collects it before the error
 * is returned. The pipe ends belong to Fd objects, so every return closes them.
 */
#include "cli/update_check_fetch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/update_check.hpp"

extern char** environ;

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int error) { return std::generic_category().message(error); }

// Owns one descriptor, with -1 for none. Copying is barred because two owners would close the same
// number twice, the second time perhaps hitting a descriptor opened since.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    // Marks it as closed, so the destructor does nothing after an early close.
    fd = -1;
  }
};

struct Pipe {
  Fd read;
  Fd write;
};

bool make_pipe(Pipe& p) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 onto
  // 1 and 2 do not carry the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read.fd = fds[0];
  p.write.fd = fds[1];
  return true;
}

// Ends a child that is still running and collects it.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  // A signal can interrupt the wait, which is then repeated; otherwise the killed child would stay
  // behind as a zombie.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string deadline_text(const FetcherLimits& limits) {
  // Dividing as a double keeps fractions: 2500 ms reads as 2.5 seconds.
  return fmt::format("no answer within {} seconds", static_cast<double>(limits.deadline.count()) / 1000.0);
}

}  // namespace

Result<std::string, std::string> run_update_fetcher(const std::string& program, const FetcherLimits& limits) {
  Pipe out;
  Pipe err;
  if (!make_pipe(out) || !make_pipe(err))
    return Err{fmt::format("cannot make a pipe: {}", system_text(errno))};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.fd, 2);
  // argv[0] is the program path and the null pointer ends the list. The cast only fits the C
  // signature; posix_spawn does not write to the strings.
  std::array<char*, 2> argv = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (spawned != 0) return Err{fmt::format("cannot run {}: {}", program, system_text(spawned))};
  // The parent must give up its write ends, or its reads would never see the end of the streams
  // and the loop would run into the deadline.
  out.write.close();
  err.write.close();

  const auto deadline = Clock::now() + limits.deadline;
  std::string body;
  std::string error_text;
  std::array<char, 65536> buffer;
  bool out_open = true;
  bool err_open = true;
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Also keeps a negative timeout away from poll, which would take it as waiting without limit.
    if (left <= 0) {
      kill_and_reap(pid);
      return Err{deadline_text(limits)};
    }
    // poll ignores a negative descriptor and sets its revents to 0, so a closed stream drops out
    // while its index stays the same.
    std::array<pollfd, 2> fds = {pollfd{out_open ? out.read.fd : -1, POLLIN, 0},
                                 pollfd{err_open ? err.read.fd : -1, POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      // Saved first, since the calls in kill_and_reap may overwrite errno.
      const int error = errno;
      kill_and_reap(pid);
      return Err{fmt::format("cannot wait for {}: {}", program, system_text(error))};
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Tests for any event, not just POLLIN: a hang-up without data must also reach read, whose 0
      // marks the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
        continue;
      }
      const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
      if (i == 0) {
        // Compares with the room left; body never exceeds the limit, so the subtraction cannot
        // wrap. With 10485000 of 10485760 bytes held, 760 more fit and 761 fail.
        if (got.size() > limits.max_body_bytes - body.size()) {
          kill_and_reap(pid);
          return Err{fmt::format("the versions document is larger than {} bytes", limits.max_body_bytes)};
        }
        body.append(got);
      } else {
        error_text.append(got);
      }
    }
  }

  // Both streams closed; the program may still linger, within the same deadline.
  int status = 0;
  for (;;) {
    // WNOHANG gives 0 while the child still runs, which lets the loop check the deadline between
    // naps of 10 ms.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR)
      return Err{fmt::format("cannot wait for {}: {}", program, system_text(errno))};
    if (Clock::now() >= deadline) {
      kill_and_reap(pid);
      return Err{deadline_text(limits)};
    }
    ::usleep(10000);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return body;
  // The child's own words come first; the signal or status is named only when no printable text is
  // left.
  std::string text = printable_remote_text(error_text);
  if (!text.empty()) return Err{std::move(text)};
  if (WIFSIGNALED(status)) return Err{fmt::format("{} ended by signal {}", program, WTERMSIG(status))};
  return Err{fmt::format("{} ended with status {}", program, WEXITSTATUS(status))};
}

Result<std::string, std::string> update_fetcher_path() {
  std::array<char, 4096> path;
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without notice, so a full buffer counts as failure. It adds no
  // terminating zero either, hence the explicit length below.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size())
    return Err{std::string("cannot find the folder of this program")};
  std::string self(path.data(), static_cast<std::size_t>(n));
  const auto slash = self.rfind('/');
  if (slash == std::string::npos) return Err{std::string("cannot find the folder of this program")};
  // For a program directly in the root folder the part before the slash is empty, and the result
  // still begins with the slash.
  return fmt::format("{}/{}", self.substr(0, slash), kUpdateFetcherName);
}

Result<std::string, std::string> fetch_versions_document() {
  auto program = update_fetcher_path();
  if (!program) return Err{std::move(program).error()};
  return run_update_fetcher(*program, FetcherLimits{});
}

}  // namespace morvane
