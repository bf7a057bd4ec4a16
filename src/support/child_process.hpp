// Running another program: the one place where the tool starts a child process. The child
// shares the process's standard input, output and error and is waited for without a time
// limit. Called from one thread at a time; the working folder is the child's own, never the
// caller's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvane {

// How a child process ended: with an exit status, or by a signal (its number).
struct ProcessEnd {
  enum class Kind : std::uint8_t { Exited, Signalled };
  Kind kind = Kind::Exited;
  std::int32_t code = 0;  // the exit status, or the signal's number

  friend bool operator==(const ProcessEnd&, const ProcessEnd&) = default;
};

// Starts `program` (a path; no search through PATH) with `arguments` after its own name, in
// `folder` when that is not empty, and waits until it has ended. The error is the system's
// description of why the child could not be started or waited for (a folder that does not
// exist, a program that cannot be run, an argument holding a NUL character).
Result<ProcessEnd, std::string> run_child_process(const std::string& program, const std::vector<std::string>& arguments,
                                                  const std::string& folder);

}  // namespace morvane
