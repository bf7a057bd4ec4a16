#include "project/task_runner.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <ostream>

#include "support/child_process.hpp"

namespace morvane {

Result<void, std::string> run_tasks(const std::vector<std::string>& commands, std::string_view phase,
                                    const std::string& folder, bool echo, std::ostream& out) {
  for (const std::string& line : commands) {
    if (echo) out << fmt::format("[task:{}] {}\n", phase, line);
    // The child writes straight to the same terminal: what we printed must be out first.
    out.flush();
    std::fflush(stdout);

    auto ended = run_child_process(kTaskShell, {"-c", "--", line}, folder);
    if (!ended) return Err{fmt::format("cannot run task `{}`: {}", line, ended.error())};
    // A task ended by a signal (a crash, a kill) did not do its work.
    if (ended->kind == ProcessEnd::Kind::Signalled)
      return Err{fmt::format("task `{}` was killed by signal {}", line, ended->code)};
    if (ended->code != 0) return Err{fmt::format("task `{}` exited with status {}", line, ended->code)};
  }
  return {};
}

std::string task_folder(std::string_view project_path) {
  return std::filesystem::path(project_path).parent_path().string();
}

}  // namespace morvane
