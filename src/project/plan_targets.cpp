#include "project/plan_targets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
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

namespace morvane {

namespace {

// One file a planned target will write; kept only while planning.
struct WrittenFile {
  std::string path;       // as the target will write it
  std::string_view kind;  // "labels file", "sld file", "reloc file", "discard report" or "output"
  std::string target;
};

void written_files_push(std::vector<WrittenFile>& files, std::string path, std::string_view kind,
                        const std::string& target) {
  files.push_back(WrittenFile{std::move(path), kind, target});
}

void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// The four side files in their fixed order, with the name a collision gives each.
struct ArtifactSlot {
  std::optional<std::string> ArtifactsSection::*path;
  std::string_view kind;
};
constexpr ArtifactSlot kArtifactSlots[] = {
    {&ArtifactsSection::labels, "labels file"},
    {&ArtifactsSection::sld, "sld file"},
    {&ArtifactsSection::reloc, "reloc file"},
    {&ArtifactsSection::report_discards, "discard report"},
};

// The target checks that need nothing but the target's own table.
std::optional<std::string> check_target_shape(const TargetSection& target) {
  const std::string& name = *target.name;
  const bool link = target.link.value_or(false);
  const bool archive = target.archive.value_or(false);
  if (link && archive) return fmt::format("target `{}` sets both `link` and `archive`", name);
  if (link || archive) {
    const std::string_view kind = link ? "link" : "archive";
    if (target.main) return fmt::format("target `{}` names both `{}` and `main`", name, kind);
    if (!target.objects) return fmt::format("target `{}` sets `{}` and names no `objects`", name, kind);
  } else if (target.objects) {
    return fmt::format("target `{}` names `objects` without `link` or `archive`", name);
  }
  return std::nullopt;
}

// The file a collision is judged by: the path made absolute against the current folder with
// "." and ".." folded, the files themselves never looked at (so a link is not followed). A path that cannot be made
// absolute (the empty one) counts as written.
class CollisionKeys {
 public:
  CollisionKeys() {
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (!ec) current_ = current.string();
  }
  std::string key_of(const std::string& path) const {
    const bool absolute = !path.empty() && path.front() == '/';
    if (path.empty() || (!absolute && current_.empty())) return path;
    // Lexically, component by component: "" and "." drop out, ".." takes the one before
    // (never past the root).
    std::vector<std::string_view> parts;
    auto fold = [&parts](std::string_view text) {
      for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
          if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
          parts.push_back(part);
        }
        start = end + 1;
      }
    };
    if (!absolute) fold(current_);
    fold(path);
    std::string key;
    for (std::string_view part : parts) (key += '/') += part;
    return key.empty() ? std::string("/") : key;
  }

 private:
  std::string current_;  // absolute; empty when unknown
};

std::optional<std::string> find_collision(const std::vector<WrittenFile>& files) {
  const CollisionKeys keys;
  // Kind and path; the index of the first record that wrote it.
  std::map<std::pair<std::string_view, std::string>, std::size_t> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const WrittenFile& file = files[i];
    auto [it, fresh] = seen.emplace(std::make_pair(file.kind, keys.key_of(file.path)), i);
    if (fresh) continue;
    return fmt::format("targets `{}` and `{}` both write the {} `{}`", files[it->second].target, file.target,
                       file.kind, file.path);
  }
  return std::nullopt;
}

// The side-file paths of one target: the command line's, else the target's, else the project's.
ArtifactsSection target_artifacts(const BuildSettings& run, const TargetSection& target, const ProjectFile& project) {
  return artifact_paths_or(artifact_paths_or(run.explicit_artifacts, target.artifacts.value_or(ArtifactsSection{})),
                           project.artifacts.value_or(ArtifactsSection{}));
}

// Plans one [[target]] over a copy of the run's settings.
Result<TargetPlan, std::string> plan_one_target(const TargetSection& target, const RunOptions& run,
                                                const ProjectFile& project, std::vector<WrittenFile>& written,
                                                std::ostream& notices) {
  const std::string& name = *target.name;
  const bool link = target.link.value_or(false);
  const bool archive = target.archive.value_or(false);

  const ArtifactsSection artifacts = target_artifacts(run.settings, target, project);
  for (const ArtifactSlot& slot : kArtifactSlots) {
    if (const auto& path = artifacts.*slot.path) written_files_push(written, *path, slot.kind, name);
  }

  TargetPlan plan;
  auto resolved = resolve_target_settings(run.settings, target, project, notices);
  if (!resolved) return Err{std::move(resolved).error()};
  plan.settings = std::move(resolved).value();
  BuildSettings& s = plan.settings;
  if (!link && !archive) {
    written_files_push(written, output_path_for_format(s.output, s.output_kind), "output", name);
  } else {
    if (s.output.empty()) {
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
  plan.is_default = target.is_default.value_or(true);
  plan.intermediate = target.intermediate.value_or(false);
  plan.link = link;
  plan.archive = archive;
  return plan;
}

}  // namespace

Result<BuildSettings, std::string> resolve_target_settings(const BuildSettings& run, const TargetSection& target,
                                                           const ProjectFile& project, std::ostream& notices) {
  const std::string& name = *target.name;
  BuildSettings s = clone_build_settings(run);
  if (target.main) s.source = *target.main;
  if (target.output) s.output = *target.output;
  merge_artifact_paths(s, target_artifacts(run, target, project));
  s.nex = target.nex;
  s.sna = target.sna;
  s.target_name = name;

  std::erase_if(s.defines, [](const std::string& d) { return d.starts_with("__NAME__="); });
  s.defines.push_back(fmt::format("__NAME__=\"{}\"", name));

  AssemblerSettings merged = merge_assembler_settings(
      merge_assembler_settings(s.explicit_settings, target.settings), project.assembler.value_or(AssemblerSettings{}));
  // An archive's output names the archive, not an image: its extension (".qvlib") chooses no
  // format, and no warning says it is unsupported.
  std::ostringstream archive_notices;
  std::ostream& format_notices = target.archive.value_or(false) ? archive_notices : notices;
  if (auto chosen = merge_output_format_choice(s, merged, format_notices); !chosen)
    return Err{std::move(chosen).error()};
  default_output_path(s);
  return s;
}

Result<void, std::string> resolve_project_settings(BuildSettings& run, const ProjectFile& project,
                                                   std::ostream& notices) {
  for (auto& define : builtin_project_defines(project, std::nullopt)) push_unique(run.defines, std::move(define));
  if (project.project) {
    if (run.source.empty() && project.project->main) run.source = *project.project->main;
    if (run.output.empty() && project.project->output) run.output = *project.project->output;
  }
  if (auto applied = apply_output_settings(run, project.assembler.value_or(AssemblerSettings{}), notices); !applied)
    return Err{std::move(applied).error()};
  for (auto& define : project_defines_list(project)) push_unique(run.defines, std::move(define));
  merge_artifact_paths(run, artifact_paths_or(run.explicit_artifacts, project.artifacts.value_or(ArtifactsSection{})));
  return {};
}

Result<void, std::string> plan_targets(RunOptions& options) { return plan_targets(options, std::cout); }

Result<void, std::string> plan_targets(RunOptions& options, std::ostream& notices) {
  auto loaded = load_project_file(options.project);
  if (!loaded) return Err{std::move(loaded).error()};
  ProjectFile project = std::move(loaded).value();
  for (auto& warning : project.diagnostics) options.diagnostics.push_back(std::move(warning));
  project.diagnostics.clear();

  resolve_setting_paths(project, project_base_folder(options.project));
  BuildSettings& run = options.settings;
  const bool source_on_command_line = !run.source.empty();

  if (project.lint) {
    LintTableBuild lint = build_lint_table(*project.lint, options.project);
    options.lint = std::move(lint.table);
    run.lints = options.lint;
    for (auto& warning : lint.diagnostics) options.diagnostics.push_back(std::move(warning));
  }
  if (auto resolved = resolve_project_settings(run, project, notices); !resolved) return resolved;
  if (project.tasks) {
    if (project.tasks->pre_build) options.pre_build = *project.tasks->pre_build;
    if (project.tasks->post_build) options.post_build = *project.tasks->post_build;
  }

  std::vector<TargetPlan> plans;
  plans.reserve(project.target.size());
  std::vector<WrittenFile> written;
  std::set<std::string, std::less<>> names;
  for (const TargetSection& target : project.target) {
    if (!target.name) return Err{std::string("every `[[target]]` requires a name")};
    if (!names.insert(*target.name).second) return Err{fmt::format("two targets are both named `{}`", *target.name)};
    if (auto refused = check_target_shape(target)) return Err{std::move(*refused)};
    auto plan = plan_one_target(target, options, project, written, notices);
    if (!plan) return Err{std::move(plan).error()};
    target_plans_push(plans, std::move(plan).value());
  }
  if (auto collision = find_collision(written)) return Err{std::move(*collision)};

  // A source named on the command line is built alone; the targets were only checked.
  if (!source_on_command_line) options.targets = std::move(plans);
  return {};
}

}  // namespace morvane
