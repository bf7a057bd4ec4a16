#include "support/child_process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

extern char** environ;

namespace morvane {

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

// The file actions of one start, released however the start ends.
class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

Result<ProcessEnd, std::string> run_child_process(const std::string& program, const std::vector<std::string>& arguments,
                                                  const std::string& folder) {
  // A NUL would cut an argument short and run something other than what was asked for.
  const auto holds_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (holds_nul(program) || holds_nul(folder) || std::any_of(arguments.begin(), arguments.end(), holds_nul))
    return Err{system_text(EINVAL)};

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnActions actions;
  if (!actions.ok()) return Err{system_text(ENOMEM)};
  // The change of folder happens in the child; a folder that cannot be entered fails the
  // start with the system's reason.
  if (!folder.empty()) {
    if (const int error = ::posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str()); error != 0)
      return Err{system_text(error)};
  }

  pid_t child = 0;
  if (const int error = ::posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ);
      error != 0)
    return Err{system_text(error)};

  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, 0) == child) break;
    if (errno != EINTR) return Err{system_text(errno)};
  }
  if (WIFSIGNALED(status)) return ProcessEnd{ProcessEnd::Kind::Signalled, WTERMSIG(status)};
  return ProcessEnd{ProcessEnd::Kind::Exited, static_cast<std::int32_t>(WEXITSTATUS(status))};
}

}  // namespace morvane
