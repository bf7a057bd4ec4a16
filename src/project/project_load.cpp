// Loading morvane.toml: reading the file, reading its records, and the load warnings.

#include <fmt/format.h>

#include "diag/source_file.hpp"
#include "project/deprecation.hpp"
#include "project/project_file.hpp"
#include "project/project_keys.hpp"
#include "support/input_file.hpp"
#include "support/utf8.hpp"

namespace morvane {

Result<ProjectFile, std::string> load_project_text(std::string_view text, std::string_view path) {
  if (!utf8_is_valid(text)) return Err{fmt::format("cannot read `{}`: the file is not valid UTF-8", path)};
  auto root = parse_toml(text);
  if (!root) return Err{fmt::format("{}: {}", path, toml_error_text(root.error()))};
  auto file = deserialize_project_file(*root);
  if (!file) return Err{fmt::format("{}: {}", path, toml_error_text(file.error()))};
  // All deprecation warnings come before all unknown-key warnings.
  file->diagnostics = check_deprecated_project_keys(*root);
  for (auto& warning : check_unknown_project_keys(*root)) file->diagnostics.push_back(std::move(warning));
  return std::move(file).value();
}

Result<ProjectFile, std::string> load_project_file(const std::string& path) {
  // Read whole: a regular file of any size.
  auto text = read_whole_file(path, kAnyFileSize);
  if (!text) return Err{fmt::format("cannot read `{}`: {}", path, text.error().reason)};
  return load_project_text(*text, path);
}

}  // namespace morvane
