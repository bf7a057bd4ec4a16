// The project file morvane.toml as records (ProjectFile and its sections), the readers that
// map a parsed TOML document onto them, and loading a project file from disk with the
// warnings that reading gives. Reading checks shapes only (key names, value kinds, integer
// ranges); what the values mean is checked where they are used. Every reader error names the
// line and column of the value that failed. Plain value types and pure functions (loading
// reads one file): safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "diag/lint.hpp"
#include "project/assembler_settings.hpp"
#include "project/toml_value.hpp"
#include "support/result.hpp"

namespace morvane {

// [project]: every field optional.
struct ProjectSection {
  std::optional<std::string> name;     // the value of __NAME__ where no target gives its own
  std::optional<std::string> version;  // the value of __VERSION__
  std::optional<std::string> main;     // main source when the command line names none
  std::optional<std::string> output;   // output file when the command line names none

  friend bool operator==(const ProjectSection&, const ProjectSection&) = default;
};

// [tasks], and a target's `tasks`: command lines run before and after the work.
struct TasksSection {
  std::optional<std::vector<std::string>> pre_build;
  std::optional<std::vector<std::string>> post_build;

  friend bool operator==(const TasksSection&, const TasksSection&) = default;
};

// One [[target]] table. An absent key leaves its field unset; set-to-false and absent stay
// apart until the planner maps one onto the other.
struct TargetSection {
  std::optional<std::string> name;
  std::optional<std::string> main;
  std::optional<std::string> output;
  std::optional<bool> link;     // links its objects into an image
  std::optional<bool> archive;  // packs its objects into an archive
  std::optional<std::vector<std::string>> objects;
  std::optional<std::vector<std::string>> depends;
  std::optional<bool> is_default;  // key `default`
  std::optional<bool> intermediate;
  std::optional<ArtifactsSection> artifacts;
  std::optional<HeaderSection> nex;
  std::optional<HeaderSection> sna;
  std::optional<TasksSection> tasks;
  AssemblerSettings settings;  // the target's own assembler keys; always there

  friend bool operator==(const TargetSection&, const TargetSection&) = default;
};

// The whole file. A present but empty table gives a section with nothing set.
struct ProjectFile {
  std::optional<ProjectSection> project;
  std::optional<AssemblerSettings> assembler;
  std::optional<std::map<std::string, TomlValue>> defines;  // name -> value of any kind
  std::optional<ArtifactsSection> artifacts;
  std::optional<TasksSection> tasks;
  std::optional<LintSection> lint;
  std::vector<TargetSection> target;       // in file order
  std::vector<AsmDiagnostic> diagnostics;  // the load warnings; empty after a bare read
};

// Readers of one value each. A section may be a table, or an array of its values in field
// order (targets and [lint] only as tables); a date-time where a section is expected reads as
// a section with nothing set. The first failure ends the read.
Result<ProjectFile, TomlError> deserialize_project_file(const TomlValue& root);
Result<ProjectSection, TomlError> deserialize_project_section(const TomlValue& value);
Result<AssemblerSettings, TomlError> deserialize_assembler_settings(const TomlValue& value);
// The entries a [[target]] table left after its own keys, in the order met; only the
// assembler keys among them count.
Result<AssemblerSettings, TomlError> deserialize_assembler_settings_flat(
    const std::vector<const TomlEntry*>& entries);
Result<TargetSection, TomlError> deserialize_target_section(const TomlValue& value);
Result<HeaderSection, TomlError> deserialize_header_section(const TomlValue& value);
Result<TasksSection, TomlError> deserialize_tasks_section(const TomlValue& value);
Result<LintSection, TomlError> deserialize_lint_section(const TomlValue& value);
Result<ArtifactsSection, TomlError> deserialize_artifacts_section(const TomlValue& value);

// Parses project-file text and reads it; the error text is "line {l}, column {c}: {message}".
// No warnings are attached.
// Whether a name or version may become the text of __NAME__="..." or __VERSION__="...": no
// double quote and no control character.
bool is_define_text(std::string_view text);

Result<ProjectFile, std::string> parse_project_file(std::string_view text);

// Reads the file at `path` and attaches the load warnings: every deprecated key spelling (in
// the deprecation table's order), then every unknown key. Errors: "cannot read `{path}`:
// {reason}" (also for text that is not UTF-8) and "{path}: line {l}, column {c}: {message}".
Result<ProjectFile, std::string> load_project_file(const std::string& path);

// load_project_file on text already read; `path` names the file in the errors.
Result<ProjectFile, std::string> load_project_text(std::string_view text, std::string_view path);

}  // namespace morvane
