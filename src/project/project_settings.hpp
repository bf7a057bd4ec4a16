// What a loaded project file contributes to the settings of a run beyond its layers: its
// relative paths resolved against the project's folder, the "NAME=VALUE" defines of
// [defines], and the built-in __NAME__ and __VERSION__ defines.
// Pure functions over values: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/project_file.hpp"

namespace morvane {

// An absolute path as it is; any other joined to `base` (an empty base leaves it as written).
std::string resolve_one_setting_path(std::string_view base, const std::string& path);
void resolve_optional_path(std::string_view base, std::optional<std::string>& path);

// Rewrites in place, against `base`: [project] main and output, [assembler] include_dirs,
// [artifacts], and of every target its main, output, objects, include_dirs and artifacts.
// Names, devices, formats, task lines, dependencies, headers, defines and lint are no paths.
void resolve_setting_paths(ProjectFile& project, std::string_view base);

// The folder a project's relative paths are taken from: the project path without its last
// component; empty for a bare file name, so that relative paths stay as written.
std::string project_base_folder(std::string_view project_path);

// One "NAME=VALUE" text per [defines] entry: a string unquoted, an integer in decimal, a
// boolean as 1 or 0, anything else in TOML notation. A text already in the list is not
// added again.
std::vector<std::string> project_defines_list(const ProjectFile& project);

// __NAME__="{name}" (the given name, else [project] name, when either is there), then
// __VERSION__="{version}" when [project] has one. The values go between the quotes as they
// are: the reader refuses names and versions holding a quote or a control character.
std::vector<std::string> builtin_project_defines(const ProjectFile& project,
                                                 const std::optional<std::string>& name);

}  // namespace morvane
