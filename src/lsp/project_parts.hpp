// The pieces behind the project context of a document: the walk that finds a project file
// whose include folders hold a document, and the target claims built by assembling each
// target's main file. Used by project_context.cpp only. Not thread-safe (one handler thread).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/project_context.hpp"

namespace morvane::lsp {

// The canonical form of a path, or the path as written when it cannot be canonicalised
// (a missing file, a loop of links).
std::string canonicalize_or_keep(std::string_view path);

// Orders paths by their components, as a path comparison does (not as texts: "a/b" comes
// before "a-b", whose first component "a-b" sorts after "a").
bool path_component_less(std::string_view a, std::string_view b);

// Walks the folder tree under `root` for project files and reads each one's include folders.
// Folders named .git, target, dist, bin or node_modules are skipped with all below them; a
// folder reached again through a link is not walked twice, so a link cycle ends.
std::shared_ptr<const ProjectWalk> walk_project_files(const std::string& root);

// The first candidate whose include folders hold `folder` (a canonical path), or none.
std::optional<std::string> project_on_include_path(const ProjectWalk& walk, std::string_view folder);

// Which target first reaches each file of the project file at `project_file`: each target's
// main file is assembled once from disk. Nothing is printed on standard output. A project
// file that cannot be loaded gives empty claims.
std::shared_ptr<const TargetClaims> build_target_claims(const std::string& project_file);

}  // namespace morvane::lsp
