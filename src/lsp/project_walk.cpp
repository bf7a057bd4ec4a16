#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "lsp/project_parts.hpp"
#include "project/project_file.hpp"
#include "project/project_settings.hpp"
#include "support/path_util.hpp"

namespace morvane::lsp {
namespace fs = std::filesystem;

namespace {

// Folders that hold build output, dependencies or version-control data, never sources a
// project would list as include folders.
constexpr std::array<std::string_view, 5> kSkippedFolders = {".git", "target", "dist", "bin", "node_modules"};

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  if (!path.empty() && path.front() == '/') parts.emplace_back("/");
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
    pos = end + 1;
  }
  return parts;
}

// The include folders of a loaded project file whose paths are resolved already.
std::vector<std::string> include_folders_of(const ProjectFile& project) {
  std::vector<std::string> folders;
  auto add = [&](const std::optional<std::vector<std::string>>& dirs) {
    if (!dirs) return;
    for (const std::string& dir : *dirs) folders.push_back(canonicalize_or_keep(dir));
  };
  if (project.assembler) add(project.assembler->include_dirs);
  for (const TargetSection& target : project.target) add(target.settings.include_dirs);
  std::sort(folders.begin(), folders.end(), path_component_less);
  folders.erase(std::unique(folders.begin(), folders.end(), path_components_eq), folders.end());
  return folders;
}

}  // namespace

std::string canonicalize_or_keep(std::string_view path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec) return std::string(path);
  return canonical.string();
}

bool path_component_less(std::string_view a, std::string_view b) {
  const auto x = components(a);
  const auto y = components(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

std::shared_ptr<const ProjectWalk> walk_project_files(const std::string& root) {
  auto walk = std::make_shared<ProjectWalk>();
  std::set<std::string> visited = {canonicalize_or_keep(root)};
  std::vector<fs::path> stack = {fs::path(root)};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      std::error_code type_ec;
      // The type through links: a link to a folder is a folder.
      if (entry.is_directory(type_ec) && !type_ec) {
        if (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end()) continue;
        if (!visited.insert(canonicalize_or_keep(entry.path().string())).second) continue;
        stack.push_back(entry.path());
        continue;
      }
      if (name != "morvane.toml") continue;
      const std::string project_path = entry.path().string();
      auto project = load_project_file(project_path);
      if (!project) continue;
      resolve_setting_paths(*project, project_base_folder(project_path));
      walk->candidates.push_back({project_path, include_folders_of(*project)});
    }
  }
  std::sort(walk->candidates.begin(), walk->candidates.end(),
            [](const ProjectWalkCandidate& a, const ProjectWalkCandidate& b) {
              return path_component_less(a.project_file, b.project_file);
            });
  return walk;
}

std::optional<std::string> project_on_include_path(const ProjectWalk& walk, std::string_view folder) {
  for (const ProjectWalkCandidate& candidate : walk.candidates) {
    for (const std::string& include : candidate.include_folders) {
      if (path_components_eq(include, folder)) return candidate.project_file;
    }
  }
  return std::nullopt;
}

}  // namespace morvane::lsp
