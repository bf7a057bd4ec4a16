/*
 * Turns a loaded project file into values a run can use. resolve_setting_paths rewrites the file's
 * path fields in place through resolve_one_setting_path, against a folder such as the one
 * project_base_folder gives. The two define builders only read the project and return fresh lists.
 * Resolve once per project: with a relative base a second pass would join the base again, giving
 * `game/game/main.asm`.
 */
#include "project/project_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace morvane {

namespace {

void resolve_list(std::string_view base, std::optional<std::vector<std::string>>& paths) {
  if (!paths) return;
  for (auto& path : *paths) path = resolve_one_setting_path(base, path);
}

void resolve_artifacts(std::string_view base, std::optional<ArtifactsSection>& artifacts) {
  if (!artifacts) return;
  resolve_optional_path(base, artifacts->labels);
  resolve_optional_path(base, artifacts->sld);
  resolve_optional_path(base, artifacts->reloc);
  resolve_optional_path(base, artifacts->report_discards);
}

std::string define_value_text(const TomlValue& value) {
  switch (value.kind) {
    case TomlValue::Kind::String:
      return value.text;
    case TomlValue::Kind::Integer:
      return fmt::format("{}", value.integer);
    case TomlValue::Kind::Boolean:
      return value.boolean ? "1" : "0";
    // Floats, date-times, arrays and tables have no plain define form and keep their TOML
    // spelling.
    default:
      return toml_notation(value);
  }
}

void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

// The join is textual: `..` and repeated slashes inside `path` stay. Base `game` and
// `src/main.asm` give `game/src/main.asm`; an empty path gives `game/`.
std::string resolve_one_setting_path(std::string_view base, const std::string& path) {
  // The platform's join, spelt out: a project names hundreds of paths, and building path
  // objects for each costs more than the rest of the resolution.
  if (base.empty() || (!path.empty() && path.front() == '/')) return path;
  std::string joined(base);
  // A base that ends in a slash, such as the root `/`, gets no second one.
  if (joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

void resolve_optional_path(std::string_view base, std::optional<std::string>& path) {
  if (path) *path = resolve_one_setting_path(base, *path);
}

void resolve_setting_paths(ProjectFile& project, std::string_view base) {
  if (project.project) {
    resolve_optional_path(base, project.project->main);
    resolve_optional_path(base, project.project->output);
  }
  if (project.assembler) resolve_list(base, project.assembler->include_dirs);
  resolve_artifacts(base, project.artifacts);
  for (auto& target : project.target) {
    resolve_optional_path(base, target.main);
    resolve_optional_path(base, target.output);
    resolve_list(base, target.objects);
    resolve_list(base, target.settings.include_dirs);
    resolve_artifacts(base, target.artifacts);
  }
}

std::string project_base_folder(std::string_view project_path) {
  return std::filesystem::path(project_path).parent_path().string();
}

std::vector<std::string> project_defines_list(const ProjectFile& project) {
  std::vector<std::string> defines;
  if (!project.defines) return defines;
  // The map yields names in ascending order, not file order. Different names can still give equal
  // texts: `A` with the string `B=1` and the quoted key `A=B` with 1 both become `A=B=1`, which is
  // listed once.
  for (const auto& [name, value] : *project.defines) {
    push_unique(defines, fmt::format("{}={}", name, define_value_text(value)));
  }
  return defines;
}

std::vector<std::string> builtin_project_defines(const ProjectFile& project,
                                                 const std::optional<std::string>& name) {
  std::vector<std::string> defines;
  // The two branches differ in type, so this makes a temporary optional, kept alive by the
  // reference.
  const std::optional<std::string>& project_name = project.project ? project.project->name : std::nullopt;
  // A given name wins even when it is empty, because only its presence is tested.
  if (const auto& chosen = name ? name : project_name) defines.push_back(fmt::format("__NAME__=\"{}\"", *chosen));
  if (project.project && project.project->version) {
    defines.push_back(fmt::format("__VERSION__=\"{}\"", *project.project->version));
  }
  return defines;
}

}  // namespace morvane
