// The build command: runs the project's pre-build tasks, chooses the planned targets to
// build, orders them by their dependencies and builds each one between its own tasks
// (linking, archiving or assembling it and writing its outputs), then prints the summary and
// runs the project's post-build tasks. Also the error value of a build and the one rule by
// which it is printed.
// Runs on the single thread of a command-line run; one call is one run.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "project/run_options.hpp"
#include "project/target_plan.hpp"
#include "support/console_stream.hpp"
#include "support/result.hpp"

namespace morvane {

enum class TargetStatus : std::uint8_t { Built = 0, Failed = 1, Skipped = 2 };

struct TargetResult {
  std::string name;
  TargetStatus status = TargetStatus::Built;
};

// The error of a build: a text; a diagnostic; the marker of an assembly whose diagnostics
// were printed already ("assembly failed"); or a context text over its cause (a system error
// text or a diagnostic), whose own text is the context text alone.
struct BuildError {
  enum class Kind : std::uint8_t { Text, Diagnostic, AssemblyFailed, Context };
  Kind kind = Kind::Text;
  std::string text;                       // Text and Context
  std::optional<AsmDiagnostic> diagnostic;  // Diagnostic, or the cause of a Context
  std::string cause;                      // the system error text under a Context

  static BuildError of_text(std::string text);
  static BuildError of_diagnostic(AsmDiagnostic diag);
  static BuildError assembly_failed();
  static BuildError context_over(std::string text, AsmDiagnostic cause);
  static BuildError context_over(std::string text, std::string system_error);

  // The error's own text: "assembly failed", the text, the context text, or for a bare
  // diagnostic its message.
  std::string message() const;
};

// AssemblyFailed prints nothing; a diagnostic (bare or under a context) is rendered on `out`
// without the context text; anything else is "Error: {}\n" on `err`.
void print_build_error(const BuildError& error, ConsoleStream out, ConsoleStream err);

// Runs the build of `options` (consumed). Progress, skip and summary lines go to `out`,
// together with the diagnostics; nothing is printed for the returned error, which the caller
// prints with print_build_error.
Result<void, BuildError> build_targets(RunOptions options, ConsoleStream out, ConsoleStream err);

// The automatic update check that follows a successful build (unless --nologo or
// MORVANE_NO_UPDATE_CHECK): it may print a notice on `out`. The command line installs it;
// the build runner itself knows nothing of releases.
using UpdateNoticeCheck = void (*)(ConsoleStream out, bool colour);
void set_update_notice_check(UpdateNoticeCheck check);

// The index of the first planned target named `name` (byte for byte), or none.
std::optional<std::size_t> find_target_plan_index(const std::vector<TargetPlan>& targets, std::string_view name);

// An Error on the project file itself (no line, column 0) with the error's message and code.
AsmDiagnostic project_error_diagnostic(std::string_view project_path, const AsmError& error);

// "assembly complete [{}s]": whole milliseconds / 1000 as the shortest decimal that reads
// back as the same value (1500 -> "1.5", 2000 -> "2", 250 -> "0.25").
std::string assembly_seconds_text(std::uint64_t milliseconds);

}  // namespace morvane
