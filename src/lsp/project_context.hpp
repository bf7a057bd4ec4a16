// The project context of an open document: which project file governs it, which [[target]]
// claims it, and the resolved settings it is assembled with. Knowing which
// target claims an included file takes one assembly of each target's main file; that
// knowledge is cached per project file and dropped when a document is saved or closed.
// Not thread-safe: the server calls these from its one handler thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/lint.hpp"
#include "project/build_settings.hpp"
#include "support/path_util.hpp"

namespace morvane::lsp {

struct ProjectContext {
  // Resolved as the build resolves the target that reaches the document (the run's settings
  // when none does), the editor's device and folders as the command line's layer.
  BuildSettings settings;
  std::optional<std::string> project_file;     // the governing morvane.toml
  std::optional<std::string> project_error;    // why that file is unusable
  std::optional<std::string> target_name;      // the claiming [[target]]
  std::optional<std::string> included_by;      // main file of the claiming target
  std::optional<std::string> project_name;
  std::optional<std::string> project_version;
  bool on_include_path = false;
};

// Which target first reaches each file of one project file; immutable once built.
struct TargetClaims {
  std::map<std::string, std::string> claimed_files;  // canonical path -> target name
  std::map<std::string, std::string> target_mains;   // target name -> main path
};

// The project files a walk found under one root folder, each with its include folders
// (canonical, sorted by components, without repeats), sorted by project-file path.
struct ProjectWalkCandidate {
  std::string project_file;
  std::vector<std::string> include_folders;
};
struct ProjectWalk {
  std::vector<ProjectWalkCandidate> candidates;
};

// project-file path -> its claims, keys compared component by component. It is that map
// itself, so it reads as one; beside it, the walks made so far by root folder, so that a
// root without a project file of its own is walked once, not on every keystroke.
struct ProjectCache : PathMap<std::shared_ptr<const TargetClaims>> {
  PathMap<std::shared_ptr<const ProjectWalk>> walks;
};

enum class MessageType : int { Warning = 2, Info = 3 };

// The root folder of a document's project: the nearest of the folder and its ancestors
// holding morvane.toml, then .git, then another build tool's manifest; else the fallback.
std::optional<std::string> lsp_find_project_root(std::string_view folder,
                                                 const std::optional<std::string>& fallback);

// The context of the document at `document_path` (the URI text when it is no file).
ProjectContext lsp_load_workspace_project(std::string_view document_path,
                                          const std::optional<std::string>& root,
                                          const std::optional<std::string>& device,
                                          ProjectCache& cache);

bool path_same_file(std::string_view a, std::string_view b);

// The line logged to the client about a document's context, and its message type.
std::pair<std::string, MessageType> project_context_line(const ProjectContext& context,
                                                         std::string_view document_path);

// Drops the cached claims of the project governing `document_path`: the root is found from
// the document's folder with `root` (the workspace root) as the fallback, as a lookup finds
// it. Also drops every cached walk of a folder that holds the document, so that a project
// file saved under a walked folder is read again.
void lsp_invalidate_cached_project(std::string_view document_path,
                                   const std::optional<std::string>& root, ProjectCache& cache);

}  // namespace morvane::lsp
