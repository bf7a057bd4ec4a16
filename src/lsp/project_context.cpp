#include "lsp/project_context.hpp"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "lsp/project_parts.hpp"
#include "project/plan_targets.hpp"
#include "project/project_file.hpp"
#include "project/project_settings.hpp"

namespace morvane::lsp {
namespace fs = std::filesystem;

namespace {

// What marks a project's top folder, nearest first within one folder: our own project file,
// a repository, then another build tool's top-level build file.
constexpr std::array<std::string_view, 3> kRootMarkers = {"morvane.toml", ".git", "Makefile"};

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

std::string parent_folder(std::string_view path) { return fs::path(path).parent_path().string(); }

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

// The walk under `root`, made once per root folder until a save or close drops it.
const ProjectWalk& cached_walk(const std::string& root, ProjectCache& cache) {
  if (const auto* walk = path_map_get(cache.walks, root)) return **walk;
  auto walk = walk_project_files(root);
  cache.walks[root] = walk;
  return *walk;
}

// The project file that governs a document under `root`, and whether the walk found it.
struct FoundProject {
  std::string path;
  bool on_include_path = false;
};

std::optional<FoundProject> find_project_file(const std::string& root, const std::string& document_folder,
                                              ProjectCache& cache) {
  const fs::path own = fs::path(root) / "morvane.toml";
  if (entry_exists(own)) return FoundProject{own.string(), false};
  if (document_folder.empty()) return std::nullopt;
  const std::string folder = canonicalize_or_keep(document_folder);
  if (auto path = project_on_include_path(cached_walk(root, cache), folder)) return FoundProject{*path, true};
  return std::nullopt;
}

// The document's own file name for the context line; the whole text when it has none.
std::string document_label(std::string_view document_path) {
  std::string_view path = document_path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == "/") return std::string(document_path);
  return std::string(name);
}

// Applies the claim of a target that reaches the document through INCLUDE.
void apply_include_claim(ProjectContext& context, std::string_view document_path, ProjectCache& cache) {
  const std::string& project_file = *context.project_file;
  std::shared_ptr<const TargetClaims> claims;
  if (const auto* cached = path_map_get<std::shared_ptr<const TargetClaims>>(cache, project_file)) {
    claims = *cached;
  } else {
    claims = build_target_claims(project_file);
    cache[project_file] = claims;
  }
  const auto claimed = claims->claimed_files.find(canonicalize_or_keep(document_path));
  if (claimed == claims->claimed_files.end()) return;
  context.target_name = claimed->second;
  if (const auto main = claims->target_mains.find(claimed->second); main != claims->target_mains.end())
    context.included_by = main->second;
}

}  // namespace

std::optional<std::string> lsp_find_project_root(std::string_view folder,
                                                 const std::optional<std::string>& fallback) {
  fs::path current(folder);
  while (!current.empty()) {
    for (const std::string_view marker : kRootMarkers) {
      if (entry_exists(current / marker)) return current.string();
    }
    fs::path parent = current.parent_path();
    if (parent == current) break;
    current = std::move(parent);
  }
  return fallback;
}

ProjectContext lsp_load_workspace_project(std::string_view document_path, const std::optional<std::string>& root,
                                          const std::optional<std::string>& device, ProjectCache& cache) {
  const std::string document_folder = parent_folder(document_path);
  // Only the command line's own layer reaches the notices; the server prints nothing.
  std::ostream discard(nullptr);

  // The editor's layer, in the place of the command line's.
  BuildSettings run = default_build_settings();
  run.source = std::string(document_path);
  run.explicit_settings.device = device;
  std::vector<std::string> search = {document_folder};
  if (root && !path_components_eq(*root, document_folder)) search.push_back(*root);
  run.explicit_settings.include_dirs = std::move(search);

  ProjectContext context;
  std::optional<FoundProject> found;
  if (root) found = find_project_file(*root, document_folder, cache);
  if (!found) {
    (void)apply_output_settings(run, AssemblerSettings{}, discard);
    context.settings = std::move(run);
    return context;
  }

  context.project_file = found->path;
  auto loaded = load_project_file(found->path);
  if (!loaded) {
    context.project_error = std::move(loaded).error();
    (void)apply_output_settings(run, AssemblerSettings{}, discard);
    context.settings = std::move(run);
    return context;
  }
  ProjectFile& project = *loaded;
  context.on_include_path = found->on_include_path;
  std::string base_folder = project_base_folder(found->path);
  if (base_folder.empty()) base_folder = *root;
  resolve_setting_paths(project, base_folder);
  if (project.project) {
    context.project_name = project.project->name;
    context.project_version = project.project->version;
  }
  // The table's own warnings are for the command line; the server reports none of the
  // project file's warnings.
  if (project.lint) run.lints = build_lint_table(*project.lint, found->path).table;
  if (auto resolved = resolve_project_settings(run, project, discard); !resolved) {
    context.project_error = std::move(resolved).error();
    context.settings = std::move(run);
    return context;
  }
  // The document is assembled as its own target's main file; the project's main file is no
  // document of its own.
  run.source = std::string(document_path);

  const TargetSection* claiming = nullptr;
  for (const TargetSection& target : project.target) {
    if (!target.name || !target.main || !path_same_file(*target.main, document_path)) continue;
    claiming = &target;
    context.target_name = target.name;
    context.included_by = std::string(document_path);
    break;
  }
  if (!context.included_by) {
    apply_include_claim(context, document_path, cache);
    if (context.target_name) {
      for (const TargetSection& target : project.target)
        if (target.name == context.target_name) claiming = &target;
    }
  }
  if (claiming != nullptr && claiming->main) {
    auto resolved = resolve_target_settings(run, *claiming, project, discard);
    if (!resolved) {
      context.project_error = std::move(resolved).error();
    } else {
      run = std::move(resolved).value();
    }
  }
  context.settings = std::move(run);
  return context;
}

bool path_same_file(std::string_view a, std::string_view b) {
  std::error_code ea;
  std::error_code eb;
  const fs::path ca = fs::canonical(fs::path(a), ea);
  const fs::path cb = fs::canonical(fs::path(b), eb);
  if (!ea && !eb) return path_components_eq(ca.string(), cb.string());
  return path_components_eq(a, b);
}

std::pair<std::string, MessageType> project_context_line(const ProjectContext& context,
                                                         std::string_view document_path) {
  std::string text;
  if (!context.project_file) {
    text = "no morvane.toml above it, so it is assembled on its own \u2014 an INCLUDE its project would resolve will "
           "not be found";
  } else if (context.project_error) {
    text = fmt::format("{} \u2014 {}", *context.project_file, *context.project_error);
  } else if (!context.target_name) {
    text = *context.project_file + (context.on_include_path ? " (on its include path)" : " (no target claims it)");
  } else if (!context.included_by || path_same_file(*context.included_by, document_path)) {
    text = fmt::format("{} (target {})", *context.project_file, *context.target_name);
  } else {
    text = fmt::format("{} (target {}, included by {})", *context.project_file, *context.target_name,
                       *context.included_by);
  }
  const std::string searching = join_texts(context.settings.include_dirs, ", ");
  std::string line = fmt::format("{} \u2192 {}; searching {}", document_label(document_path), text, searching);
  const bool usable = context.project_file && !context.project_error;
  return {std::move(line), usable ? MessageType::Info : MessageType::Warning};
}

void lsp_invalidate_cached_project(std::string_view document_path, const std::optional<std::string>& root,
                                   ProjectCache& cache) {
  const std::string folder = parent_folder(document_path);
  if (folder.empty()) return;
  // A walk read every project file under its root: one that holds the saved document may
  // now find another project, or another set of include folders.
  std::erase_if(cache.walks, [&](const auto& entry) {
    const std::string& walked = entry.first;
    const std::string key = path_compare_key(walked);
    const std::string inside = path_compare_key(folder);
    return inside == key || inside.starts_with(key == "/" ? key : key + "/");
  });
  const auto project_root = lsp_find_project_root(folder, root);
  if (!project_root) return;
  const std::string project_file = (fs::path(*project_root) / "morvane.toml").string();
  cache.erase(project_file);
}

}  // namespace morvane::lsp
