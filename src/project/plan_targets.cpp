/*
 * Turns a loaded project file into build plans, settling which value wins where the command line,
 * a target and the project set the same thing. plan_targets drives the work:
 * resolve_project_settings first merges the project into the run's settings, then plan_one_target
 * has resolve_target_settings clone that merged result for each target, so the two steps cannot
 * change places. Beside the plans grow two lists, files to be written and files to be read, which
 * find_collision compares once after the last target. The first error ends the work and comes back
 * as text.
 */
#include "project/plan_targets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "diag/lint.hpp"
#include "formats/output_paths.hpp"
#include "project/project_file.hpp"
#include "project/project_settings.hpp"
#include "support/output_clash.hpp"

namespace morvane {

namespace {

// One file a planned target will write; kept only while planning.
struct WrittenFile {
  std::string path;       // as the target will write it
  // A view, so it must point at text that outlives planning; the callers pass string literals.
  std::string_view kind;  // "labels file", "sld file", "reloc file", "discard report" or "output"
  std::string target;
};

void written_files_push(std::vector<WrittenFile>& files, std::string path, std::string_view kind,
                        const std::string& target) {
  files.push_back(WrittenFile{std::move(path), kind, target});
}

// Whole texts are compared, so a repeated `A=1` is dropped while `A=1` and `A=2` both stay, in the
// order they came.
void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// The four side files in their fixed order, with the name a collision gives each.
struct ArtifactSlot {
  // A member pointer lets one loop in plan_one_target read each of the paths from the merged
  // section.
  std::optional<std::string> ArtifactsSection::*path;
  std::string_view kind;
};
// Table order is the order of the entries in the written list, so it decides which of two clashing
// side files counts as the earlier one in the message.
constexpr ArtifactSlot kArtifactSlots[] = {
    {&ArtifactsSection::labels, "labels file"},
    {&ArtifactsSection::sld, "sld file"},
    {&ArtifactsSection::reloc, "reloc file"},
    {&ArtifactsSection::report_discards, "discard report"},
};

// The target checks that need nothing but the target's own table.
std::optional<std::string> check_target_shape(const TargetSection& target) {
  // Dereferenced without a test: plan_targets refuses a nameless target before it calls this.
  const std::string& name = *target.name;
  const bool link = target.link.value_or(false);
  const bool archive = target.archive.value_or(false);
  // Tested first, so that below at most one of the two is set and `kind` names the right one.
  if (link && archive) return fmt::format("target `{}` sets both `link` and `archive`", name);
  if (link || archive) {
    const std::string_view kind = link ? "link" : "archive";
    if (target.main) return fmt::format("target `{}` names both `{}` and `main`", name, kind);
    // Only the presence of the key counts, so `objects = []` passes.
    if (!target.objects) return fmt::format("target `{}` sets `{}` and names no `objects`", name, kind);
  } else if (target.objects) {
    // `link = false` is the same as no `link`, so a target with `objects` and only that key ends
    // here.
    return fmt::format("target `{}` names `objects` without `link` or `archive`", name);
  }
  return std::nullopt;
}

// One file the planned targets read: the project file or a target's main source.
struct ReadFile {
  std::string path;
  std::string target;  // empty for the project file
};

// "the project file `morvane.toml`", "its source file `a.asm`", "the source file `a.asm` of target `a`".
std::string read_file_text(const ReadFile& file, const std::string& writer) {
  if (file.target.empty()) return fmt::format("the project file `{}`", file.path);
  // Target names are unique once planning gets to the collision check, so an equal name means the
  // writer's own source.
  if (file.target == writer) return fmt::format("its source file `{}`", file.path);
  return fmt::format("the source file `{}` of target `{}`", file.path, file.target);
}

// No target may write over the project file, a source, or a file another write of the run
// makes; checked with the writers' one output check, before anything is built.
std::optional<std::string> find_collision(const std::vector<WrittenFile>& files, const std::vector<ReadFile>& read) {
  // Both lists are built in the order of `read` and `files`, without skipping an entry, because
  // the indices in the clash are used below to look up the target behind each path.
  std::vector<RoleFile> inputs;
  for (const ReadFile& file : read) inputs.push_back(RoleFile{"source file", file.path});
  std::vector<RoleFile> outputs;
  for (const WrittenFile& file : files) outputs.push_back(RoleFile{file.kind, file.path});
  const auto clash = find_output_clash(inputs, outputs);
  if (!clash) return std::nullopt;
  switch (clash->kind) {
    case OutputClashKind::HoldsNul: {
      // For this kind the index may belong to either list; `in_inputs` says which one to look it
      // up in.
      const std::string& target = clash->in_inputs ? read[clash->output].target : files[clash->output].target;
      const std::string message = output_clash_message(*clash, inputs, outputs);
      // An empty target means the project file, which has no target to put before the message.
      return target.empty() ? message : fmt::format("target `{}`: {}", target, message);
    }
    case OutputClashKind::NamesInput: {
      // Here `output` indexes the written files and `other` the files read, unlike the last kind,
      // where both index the written files.
      const WrittenFile& file = files[clash->output];
      const ReadFile& source = read[clash->other];
      return fmt::format("target `{}` writes the {} `{}`: it is {}; name another {}", file.target, file.kind,
                         file.path, read_file_text(source, file.target), file.kind);
    }
    // Leaves the switch for the three messages below, which depend on whether the two writes share
    // a target or a kind.
    case OutputClashKind::NamesEarlierOutput: break;
  }
  const WrittenFile& earlier = files[clash->other];
  const WrittenFile& file = files[clash->output];
  // With `labels` and `output` of target `a` both set to `x`, the side file was recorded first, so
  // the text is: target `a` writes the output `x`: it is its labels file `x`; name another output.
  if (earlier.target == file.target)
    return fmt::format("target `{}` writes the {} `{}`: it is its {} `{}`; name another {}", file.target, file.kind,
                       file.path, earlier.kind, earlier.path, file.kind);
  // This is what two targets get when both inherit one side-file path from the project, as neither
  // has a path of its own.
  if (earlier.kind == file.kind)
    return fmt::format("targets `{}` and `{}` both write the {} `{}`", earlier.target, file.target, file.kind,
                       file.path);
  return fmt::format("target `{}` writes the {} `{}`: it is the {} of target `{}`; name another {}", file.target,
                     file.kind, file.path, earlier.kind, earlier.target, file.kind);
}

// The side-file paths of one target: the command line's, else the target's, else the project's.
ArtifactsSection target_artifacts(const BuildSettings& run, const TargetSection& target, const ProjectFile& project) {
  return artifact_paths_or(artifact_paths_or(run.explicit_artifacts, target.artifacts.value_or(ArtifactsSection{})),
                           project.artifacts.value_or(ArtifactsSection{}));
}

// Plans one [[target]] over a copy of the run's settings.
Result<TargetPlan, std::string> plan_one_target(const TargetSection& target, const RunOptions& run,
                                                const ProjectFile& project, std::vector<WrittenFile>& written,
                                                ConsoleStream notices) {
  const std::string& name = *target.name;
  const bool link = target.link.value_or(false);
  const bool archive = target.archive.value_or(false);

  // resolve_target_settings makes the same call with the same arguments, so the paths recorded for
  // the collision check are those merged into the settings. A change to one call must be made to
  // the other.
  const ArtifactsSection artifacts = target_artifacts(run.settings, target, project);
  for (const ArtifactSlot& slot : kArtifactSlots) {
    if (const auto& path = artifacts.*slot.path) written_files_push(written, *path, slot.kind, name);
  }

  TargetPlan plan;
  auto resolved = resolve_target_settings(run.settings, target, project, notices);
  // Entries already added to `written` stay there, which does no harm because plan_targets stops
  // at this error and drops the list.
  if (!resolved) return Err{std::move(resolved).error()};
  plan.settings = std::move(resolved).value();
  BuildSettings& s = plan.settings;
  if (!link && !archive) {
    // The adjusted path goes only into the record; `s.output` keeps its resolved value.
    written_files_push(written, output_path_for_format(s.output, s.output_kind), "output", name);
  } else {
    if (s.output.empty()) {
      // An archive target `util` left without an output writes `util.qvlib`; a link target takes
      // the extension of its output kind instead.
      s.output = fmt::format("{}.{}", name, link ? output_kind_extension(s.output_kind) : "qvlib");
    }
    written_files_push(written, s.output, "output", name);
  }

  plan.name = name;
  plan.depends = target.depends.value_or(std::vector<std::string>{});
  if (target.tasks) {
    plan.pre_build = target.tasks->pre_build.value_or(std::vector<std::string>{});
    plan.post_build = target.tasks->post_build.value_or(std::vector<std::string>{});
  }
  plan.objects = target.objects.value_or(std::vector<std::string>{});
  // A target belongs to the default set unless it says otherwise, while `intermediate` has to be
  // asked for.
  plan.is_default = target.is_default.value_or(true);
  plan.intermediate = target.intermediate.value_or(false);
  plan.link = link;
  plan.archive = archive;
  return plan;
}

}  // namespace

Result<BuildSettings, std::string> resolve_target_settings(const BuildSettings& run, const TargetSection& target,
                                                           const ProjectFile& project, ConsoleStream notices) {
  const std::string& name = *target.name;
  // Working on a clone keeps one target's source, defines and paths from leaking into the next.
  // Project defines reach the target only through this copy.
  BuildSettings s = clone_build_settings(run);
  if (target.main) s.source = *target.main;
  if (target.output) s.output = *target.output;
  merge_artifact_paths(s, target_artifacts(run, target, project));
  // Assigned even when the target has no such table, so header values come from the target alone
  // and not from the run.
  s.nex = target.nex;
  s.sna = target.sna;
  s.target_name = name;

  // Removes the definition inherited from the run, so that the target's name is the only value
  // left. The prefix includes the equals sign, so a define such as `__NAME__2=x` is kept.
  std::erase_if(s.defines, [](const std::string& d) { return d.starts_with("__NAME__="); });
  // The name goes between the quotes unescaped; the project reader has already refused names
  // holding a double quote or a control character.
  s.defines.push_back(fmt::format("__NAME__=\"{}\"", name));

  AssemblerSettings merged = merge_assembler_settings(
      merge_assembler_settings(s.explicit_settings, target.settings), project.assembler.value_or(AssemblerSettings{}));
  // An archive's output names the archive, not an image: its extension (".qvlib") chooses no
  // format, and no warning says it is unsupported.
  std::ostringstream archive_notices;
  // The local stream collects an archive's notices and is dropped on return. It is declared before
  // this line because the ConsoleStream writes into it.
  const ConsoleStream format_notices = target.archive.value_or(false) ? ConsoleStream(archive_notices) : notices;
  if (auto chosen = merge_output_format_choice(s, merged, format_notices); !chosen)
    return Err{std::move(chosen).error()};
  default_output_path(s);
  return s;
}

Result<void, std::string> resolve_project_settings(BuildSettings& run, const ProjectFile& project,
                                                   ConsoleStream notices) {
  for (auto& define : builtin_project_defines(project, std::nullopt)) push_unique(run.defines, std::move(define));
  if (project.project) {
    // Only empty values are filled, so a source or output from the command line wins. This comes
    // before apply_output_settings because the extension of the output can choose the format.
    if (run.source.empty() && project.project->main) run.source = *project.project->main;
    if (run.output.empty() && project.project->output) run.output = *project.project->output;
  }
  if (auto applied = apply_output_settings(run, project.assembler.value_or(AssemblerSettings{}), notices); !applied)
    return Err{std::move(applied).error()};
  for (auto& define : project_defines_list(project)) push_unique(run.defines, std::move(define));
  merge_artifact_paths(run, artifact_paths_or(run.explicit_artifacts, project.artifacts.value_or(ArtifactsSection{})));
  return {};
}

Result<void, std::string> plan_targets(RunOptions& options) { return plan_targets(options, ConsoleStream::standard_output()); }

Result<void, std::string> plan_targets(RunOptions& options, ConsoleStream notices) {
  auto loaded = load_project_file(options.project);
  if (!loaded) return Err{std::move(loaded).error()};
  ProjectFile project = std::move(loaded).value();
  // Moved out before any later check can fail, so load warnings are kept even when planning ends
  // in an error.
  for (auto& warning : project.diagnostics) options.diagnostics.push_back(std::move(warning));
  project.diagnostics.clear();

  resolve_setting_paths(project, project_base_folder(options.project));
  BuildSettings& run = options.settings;
  // Read before resolve_project_settings, which may fill `run.source` from the project's `main`.
  // Taken later, a project with a `main` would look like a source given on the command line and
  // its plans would be dropped.
  const bool source_on_command_line = !run.source.empty();

  if (project.lint) {
    LintTableBuild lint = build_lint_table(*project.lint, options.project);
    options.lint = std::move(lint.table);
    // Set before the target loop, since each target clones these settings and gets its lint table
    // that way.
    run.lints = options.lint;
    for (auto& warning : lint.diagnostics) options.diagnostics.push_back(std::move(warning));
  }
  if (auto resolved = resolve_project_settings(run, project, notices); !resolved) return resolved;
  if (project.tasks) {
    // A list in the project replaces the one in the options; an absent key leaves it alone.
    if (project.tasks->pre_build) options.pre_build = *project.tasks->pre_build;
    if (project.tasks->post_build) options.post_build = *project.tasks->post_build;
  }

  // Gathered locally and handed over only after the last check, so a failure leaves
  // `options.targets` as it was.
  std::vector<TargetPlan> plans;
  plans.reserve(project.target.size());
  std::vector<WrittenFile> written;
  std::vector<ReadFile> read{ReadFile{options.project, ""}};
  std::set<std::string, std::less<>> names;
  for (const TargetSection& target : project.target) {
    // Has to come first in the loop, as the steps after it dereference the name.
    if (!target.name) return Err{std::string("every `[[target]]` requires a name")};
    if (!names.insert(*target.name).second) return Err{fmt::format("two targets are both named `{}`", *target.name)};
    if (auto refused = check_target_shape(target)) return Err{std::move(*refused)};
    if (target.main) read.push_back(ReadFile{*target.main, *target.name});
    for (const std::string& object : target.objects.value_or(std::vector<std::string>{})) {
      // With no outputs given, only the object's own path can be refused. Objects do not join
      // `read`, so a target may write a file that another one links.
      const RoleFile read_object[] = {{"object", object}};
      if (auto refused = refuse_output_clash(read_object, {}))
        return Err{fmt::format("target `{}`: {}", *target.name, *refused)};
    }
    auto plan = plan_one_target(target, options, project, written, notices);
    if (!plan) return Err{std::move(plan).error()};
    target_plans_push(plans, std::move(plan).value());
  }
  // Waits until all targets are planned, because a target may write over the source of one that
  // follows it in the file.
  if (auto collision = find_collision(written, read)) return Err{std::move(*collision)};

  // A source named on the command line is built alone; the targets were only checked.
  if (!source_on_command_line) options.targets = std::move(plans);
  return {};
}

}  // namespace morvane
