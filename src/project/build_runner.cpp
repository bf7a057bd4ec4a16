#include "project/build_runner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <utility>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "assembler/test_runner.hpp"
#include "diag/console.hpp"
#include "formats/output_plan.hpp"
#include "formats/output_stage.hpp"
#include "project/make_assembly.hpp"
#include "project/object_targets.hpp"
#include "project/task_runner.hpp"
#include "support/path_util.hpp"

namespace morvane {

// --- BuildError ----------------------------------------------------------------------------

BuildError BuildError::of_text(std::string text) {
  BuildError e;
  e.kind = Kind::Text;
  e.text = std::move(text);
  return e;
}

BuildError BuildError::of_diagnostic(AsmDiagnostic diag) {
  BuildError e;
  e.kind = Kind::Diagnostic;
  e.diagnostic = std::move(diag);
  return e;
}

BuildError BuildError::assembly_failed() {
  BuildError e;
  e.kind = Kind::AssemblyFailed;
  return e;
}

BuildError BuildError::context_over(std::string text, AsmDiagnostic cause) {
  BuildError e;
  e.kind = Kind::Context;
  e.text = std::move(text);
  e.diagnostic = std::move(cause);
  return e;
}

BuildError BuildError::context_over(std::string text, std::string system_error) {
  BuildError e;
  e.kind = Kind::Context;
  e.text = std::move(text);
  e.cause = std::move(system_error);
  return e;
}

std::string BuildError::message() const {
  switch (kind) {
    case Kind::AssemblyFailed:
      return "assembly failed";
    case Kind::Diagnostic:
      return diagnostic ? diagnostic->message : std::string();
    case Kind::Text:
    case Kind::Context:
      break;
  }
  return text;
}

void print_build_error(const BuildError& error, ConsoleStream out, ConsoleStream err) {
  if (error.kind == BuildError::Kind::AssemblyFailed) return;
  if (error.diagnostic) {
    out << diag_console_text(*error.diagnostic, colour_enabled_now()) << std::flush;
    return;
  }
  err << fmt::format("Error: {}\n", error.message()) << std::flush;
}

// --- Small helpers -------------------------------------------------------------------------

std::optional<std::size_t> find_target_plan_index(const std::vector<TargetPlan>& targets, std::string_view name) {
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (targets[i].name == name) return i;
  return std::nullopt;
}

AsmDiagnostic project_error_diagnostic(std::string_view project_path, const AsmError& error) {
  return diag_from_asm_error(Severity::Error, asm_error_code(error), DiagLocation{std::string(project_path), -1, 0},
                             error);
}

std::string assembly_seconds_text(std::uint64_t milliseconds) {
  // {fmt} prints a double as the shortest text that reads back the same, without ".0".
  return fmt::format("{}", static_cast<double>(milliseconds) / 1000.0);
}

namespace {

using Clock = std::chrono::steady_clock;

// An assembly's tables take a while to free and the process is about to end, so a command-line
// build leaves the last target's to the exit; every earlier target frees its own, so that a build
// of many targets holds one assembly at a time. Kept tables stay reachable from here, so leak
// checkers do not count them.
class AssemblyHolder {
 public:
  AssemblyHolder(std::unique_ptr<Assembler> assembler, bool keep_until_exit)
      : assembler_(std::move(assembler)), keep_(keep_until_exit) {}
  AssemblyHolder(const AssemblyHolder&) = delete;
  AssemblyHolder& operator=(const AssemblyHolder&) = delete;
  ~AssemblyHolder() {
    static auto* kept = new std::vector<Assembler*>();
    static auto* kept_results = new std::vector<AssemblyResult*>();
    if (keep_) {
      kept->push_back(assembler_.release());
      kept_results->push_back(result_.release());
    }
  }
  Assembler& get() { return *assembler_; }
  // The result of the finished assembly, taken from it once; the holder keeps it too.
  AssemblyResult& finish() {
    // Made in place from what the assembler hands over: no move of the record itself.
    result_.reset(new AssemblyResult(take_assembly_result(*assembler_)));
    return *result_;
  }

 private:
  std::unique_ptr<Assembler> assembler_;
  std::unique_ptr<AssemblyResult> result_;
  bool keep_;
};

// Where one run prints; the colour decision is the process's.
struct Console {
  ConsoleStream out;
  ConsoleStream err;
  bool colour = false;

  void write(std::string_view text) { out.write(text).flush(); }
  void info(std::string_view text) {
    write(style_text(Style::Green, fmt::format("Info: {}", text), colour) + "\n");
  }
  // The diagnostics go out a batch of text at a time: a build that fails on thousands of
  // statements prints far more than its source, more than is worth holding at once.
  void diagnostics_with_notes(const std::vector<AsmDiagnostic>& diags) {
    std::string batch;
    for (const AsmDiagnostic& d : diags) {
      batch += diagnostics_with_notes_text(std::span<const AsmDiagnostic>(&d, 1), colour);
      if (batch.size() >= kBatchBytes) write(std::exchange(batch, {}));
    }
    if (!batch.empty()) write(batch);
  }
  void render(const std::vector<const AsmDiagnostic*>& diags) {
    std::string batch;
    for (const AsmDiagnostic* d : diags) {
      batch += diag_console_text(*d, colour);
      if (batch.size() >= kBatchBytes) write(std::exchange(batch, {}));
    }
    if (!batch.empty()) write(batch);
  }
  static constexpr std::size_t kBatchBytes = 64 * 1024;
};

// What the targets of one run share: where it prints and how its tasks run.
struct RunContext {
  Console& console;
  std::string task_folder;  // empty: the current folder
  bool echo_tasks = false;  // the run's verbosity is not 0
};

std::string join(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// Runs one task list; its failure is the build's error as a text.
Result<void, BuildError> run_task_list(const std::vector<std::string>& tasks, std::string_view phase,
                                       const RunContext& run) {
  if (tasks.empty()) return {};  // nothing to run: the streams are not needed
  if (auto ran = run_tasks(tasks, phase, run.task_folder, run.echo_tasks, run.console.out.get()); !ran)
    return Err{BuildError::of_text(std::move(ran).error())};
  return {};
}

// After a successful build the user may hear of a newer release of the program. The check
// belongs to the command line, which installs it; a build without one ends quietly.
UpdateNoticeCheck installed_update_notice_check = nullptr;

void print_update_notice_if_due(Console& c) {
  if (installed_update_notice_check != nullptr) installed_update_notice_check(c.out, c.colour);
}

// The notice is wanted unless --nologo was given or MORVANE_NO_UPDATE_CHECK is set at all,
// even to the empty text.
bool update_notice_wanted(const RunOptions& options) {
  return !options.nologo && std::getenv("MORVANE_NO_UPDATE_CHECK") == nullptr;
}

// A build must never write over its own source: `morvane game.bin` takes game.bin for the
// output too, and `morvane a.asm a.asm` names it outright. Nor may two of its own files be
// one file, or the later would silently replace the earlier (`--sld game.bin` for the
// output game.bin would leave only the SLD text).
std::optional<BuildError> refuse_clashing_outputs(const std::string& source, const OutputPlan& plan) {
  const RoleFile inputs[] = {{"source file", source}};
  if (auto refused = refuse_output_clash(inputs, output_plan_role_files(plan)))
    return BuildError::of_text(std::move(*refused));
  return std::nullopt;
}

// Prints the errors of an assembly once, ordered by file and line.
BuildError fail_with_errors(const std::vector<AsmDiagnostic>& found, Console& c) {
  // Ordered through pointers: the errors themselves stay where they are, uncopied.
  std::vector<const AsmDiagnostic*> errors;
  errors.reserve(found.size());
  for (const AsmDiagnostic& e : found) errors.push_back(&e);
  std::stable_sort(errors.begin(), errors.end(), [](const AsmDiagnostic* x, const AsmDiagnostic* y) {
    return diagnostic_position_less(*x, *y);
  });
  c.render(errors);
  return BuildError::assembly_failed();
}

// Assembles one target and writes its outputs.
Result<void, BuildError> build_assembled_target(const TargetPlan& plan, const RunOptions& run,
                                                std::vector<TargetOutput> others, bool last, Console& c) {
  const BuildSettings& s = plan.settings;
  // Refused before any work when the planned outputs clash with the source or each other.
  const SideFilePaths side{s.labels, s.reloc, s.report_discards, s.sld};
  if (auto clash = refuse_clashing_outputs(s.source, plan_outputs(s.output, s.output_kind, side)))
    return Err{std::move(*clash)};

  AssemblyHolder holder(make_assembly(s, AssemblyRequest{AssemblyUse::Build, {}, std::move(others)}),
                        run.process_ends_after && last);
  Assembler& a = holder.get();

  const auto started = Clock::now();
  auto assembled = asm_first_pass_main(a, s.source);
  c.write(diagnostic_lines_text(a.warnings, c.colour));

  if (assembled) complete_assembly(a, s);
  // From here on the outputs, the tests and the messages read what the assembly left.
  AssemblyResult& r = holder.finish();

  std::optional<BuildError> arriving;
  if (!assembled) {
    arriving = BuildError::of_diagnostic(std::move(assembled).error());
  } else {
    if (!r.errors.empty()) {
      if (!r.warnings.empty()) c.diagnostics_with_notes(r.warnings);
      return Err{fail_with_errors(r.errors, c)};
    }
    // The source may have changed the output kind, and with it the file written.
    if (auto clash = refuse_clashing_outputs(s.source, assembly_output_plan(r, s.output))) {
      arriving = std::move(*clash);
    } else if (auto written = write_all_outputs(r, s.output); !written) {
      arriving = BuildError::context_over(fmt::format("cannot write `{}`", s.output), std::move(written).error());
    } else {
      if (!r.warnings.empty()) c.diagnostics_with_notes(r.warnings);
      if (run.test) {
        auto tested = run_tests(a, r);
        // The unnamed target's result line comes from the test runner itself.
        if (!plan.name.empty()) {
          const std::string result =
              r.tests_passed == 0 && r.tests_failed == 0
                  ? std::string("test result: no tests")
                  : fmt::format("test result: {} passed, {} failed", r.tests_passed, r.tests_failed);
          c.write(fmt::format("{}: {}\n", plan.name, result));
        }
        if (!tested) return Err{BuildError::of_diagnostic(std::move(tested).error())};
      }
      if (s.verbosity != 0) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        c.info(fmt::format("assembly complete [{}s]", assembly_seconds_text(static_cast<std::uint64_t>(elapsed.count()))));
      }
      return {};
    }
  }

  if (!r.warnings.empty()) c.diagnostics_with_notes(r.warnings);
  if (!r.errors.empty()) return Err{fail_with_errors(r.errors, c)};
  return Err{std::move(*arriving)};
}

// One target: its tasks, the source check and the build by kind.
// `last`: no target of the build follows this one.
Result<void, BuildError> build_one_target(const TargetPlan& plan, const RunOptions& run, bool multi, bool last,
                                          RunContext& rc) {
  std::vector<TargetOutput> others;
  for (const auto& other : run.targets) {
    if (other.name == plan.name) continue;
    if (std::find(plan.depends.begin(), plan.depends.end(), other.name) != plan.depends.end()) continue;
    others.push_back(TargetOutput{other.settings.output, other.name});
  }
  if (auto pre = run_task_list(plan.pre_build, "pre", rc); !pre) return pre;

  if (multi && !plan.link && !plan.archive) {
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::path(plan.settings.source), ec);
    if (ec || !std::filesystem::exists(status)) {
      return Err{BuildError::of_text(
          fmt::format("target `{}`: source file `{}` does not exist", plan.name, plan.settings.source))};
    }
  }
  Result<void, BuildError> built = plan.link      ? build_link_target(plan)
                                   : plan.archive ? build_archive_target(plan, rc.console.out.get())
                                                  : build_assembled_target(plan, run, std::move(others), last, rc.console);
  if (!built) return built;

  return run_task_list(plan.post_build, "post", rc);
}

}  // namespace

Result<void, BuildError> build_targets(RunOptions options, ConsoleStream out, ConsoleStream err) {
  Console c{out, err, colour_enabled_now()};
  print_detail(options.settings.verbosity >= 2, standard_streams_set_up()
                                                    ? "standard streams set up at start (MORVANE_LAZY_STREAMS=off)"
                                                    : "standard streams set up when first written to");
  RunContext rc{c, task_folder(options.project), options.settings.verbosity != 0};
  const std::vector<TargetPlan>& targets = options.targets;
  const std::size_t count = targets.size();

  if (auto pre = run_task_list(options.pre_build, "pre", rc); !pre) return pre;

  // Selection.
  std::vector<bool> selected(count, false);
  if (!options.only.empty()) {
    for (const auto& name : options.only) {
      auto index = find_target_plan_index(targets, name);
      if (!index) {
        std::vector<std::string> declared;
        for (const auto& t : targets) declared.push_back(t.name);
        AsmDiagnostic d =
            project_error_diagnostic(options.project, AsmError::make(AsmErrorKind::UnknownTarget, name));
        d.help = fmt::format("targets declared: {}", join(declared));
        return Err{BuildError::of_diagnostic(std::move(d))};
      }
      selected[*index] = true;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) selected[i] = options.all || targets[i].is_default;
  }

  // Closure over dependencies, by sweeps until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!selected[i]) continue;
      for (const auto& dep : targets[i].depends) {
        auto index = find_target_plan_index(targets, dep);
        if (!index) {
          return Err{BuildError::of_diagnostic(project_error_diagnostic(
              options.project, AsmError::make(AsmErrorKind::UnknownTargetDependency, targets[i].name, dep)))};
        }
        if (!selected[*index]) {
          selected[*index] = true;
          changed = true;
        }
      }
    }
  }

  // Order: a target is placed once everything it depends on is placed.
  std::vector<bool> placed(count, false);
  std::vector<std::size_t> order;
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (placed[i] || !selected[i]) continue;
      const bool ready = std::all_of(targets[i].depends.begin(), targets[i].depends.end(), [&](const std::string& d) {
        auto index = find_target_plan_index(targets, d);
        return !index || placed[*index];
      });
      if (!ready) continue;
      placed[i] = true;
      order.push_back(i);
      progress = true;
    }
  }
  std::vector<std::string> stuck;
  for (std::size_t i = 0; i < count; ++i)
    if (selected[i] && !placed[i]) stuck.push_back(targets[i].name);
  if (!stuck.empty()) {
    return Err{BuildError::of_diagnostic(project_error_diagnostic(
        options.project, AsmError::make(AsmErrorKind::CircularTargetDependency, join(stuck))))};
  }

  const bool multi =
      std::any_of(order.begin(), order.end(), [&](std::size_t i) { return !targets[i].name.empty(); });
  std::vector<TargetResult> results;
  results.reserve(order.size());

  for (std::size_t index : order) {
    const TargetPlan& plan = targets[index];
    const bool last = index == order.back();
    std::optional<std::string> failed_dependency;
    for (const auto& dep : plan.depends) {
      auto hit = std::find_if(results.begin(), results.end(), [&](const TargetResult& r) {
        return r.name == dep && r.status != TargetStatus::Built;
      });
      if (hit != results.end()) {
        failed_dependency = dep;
        break;
      }
    }
    if (failed_dependency) {
      c.write(fmt::format("{}: skipped (depends on {}, which did not build)\n", plan.name, *failed_dependency));
      results.push_back(TargetResult{plan.name, TargetStatus::Skipped});
      continue;
    }
    if (multi && options.settings.verbosity != 0)
      c.info(fmt::format("building target `{}`{}", plan.name, plan.intermediate ? " (intermediate)" : ""));

    auto built = build_one_target(plan, options, multi, last, rc);
    if (!built) {
      if (!multi) return built;
      print_build_error(built.error(), out, err);
      c.write(fmt::format("{}: failed\n", plan.name));
      results.push_back(TargetResult{plan.name, TargetStatus::Failed});
      continue;
    }
    results.push_back(TargetResult{plan.name, TargetStatus::Built});
  }

  const auto failed = static_cast<std::size_t>(
      std::count_if(results.begin(), results.end(), [](const TargetResult& r) { return r.status == TargetStatus::Failed; }));
  const auto skipped = static_cast<std::size_t>(std::count_if(
      results.begin(), results.end(), [](const TargetResult& r) { return r.status == TargetStatus::Skipped; }));
  const std::size_t total = order.size();
  if (multi && (failed > 0 || skipped > 0 || total > 1))
    c.write(fmt::format("\n{} built, {} failed, {} skipped\n", total - failed - skipped, failed, skipped));
  if (failed > 0 || skipped > 0)
    return Err{BuildError::of_text(fmt::format("{} of {} targets did not build", failed + skipped, total))};

  if (auto post = run_task_list(options.post_build, "post", rc); !post) return post;
  if (update_notice_wanted(options)) print_update_notice_if_due(c);
  return {};
}

void set_update_notice_check(UpdateNoticeCheck check) { installed_update_notice_check = check; }

}  // namespace morvane
