/*
 * Reduces paths to a common text form for comparison, and separately resolves them through the
 * file system. Equality and hashing both rest on path_compare_key, so paths that compare equal
 * also hash equal, as an unordered map requires. path_try_canonical does not use that key; it
 * alone can follow symbolic links.
 */
#include "support/path_util.hpp"

#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

namespace morvane {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Works on text alone: "a//b\.\c/" gives "a/b/c", while "./a" and "a" stay different and ".." is
// kept as written.
std::string path_compare_key(std::string_view path) {
  std::string key;
  const bool absolute = !path.empty() && is_separator(path.front());
  if (absolute) key.push_back('/');
  bool first = true;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    const std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (i == start) break;
    const auto component = path.substr(start, i - start);
    // A leading "." of a relative path is a component of its own; later ones say nothing.
    const bool keep = component != "." || (first && !absolute);
    if (keep) {
      // An absolute key already ends in "/" here, so "/a" does not become "//a".
      if (!key.empty() && key.back() != '/') key.push_back('/');
      key.append(component);
    }
    first = false;
  }
  return key;
}

bool path_components_eq(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return path_compare_key(a) == path_compare_key(b);
}

std::string path_try_canonical(std::string_view path) {
  if (path.empty()) return std::string(path);
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p{std::string(path)};
  auto canonical = fs::canonical(p, ec);
  if (!ec) return canonical.string();
  ec.clear();
  const auto absolute = fs::absolute(p, ec);
  if (ec) return std::string(path);
  fs::path cleaned;
  for (const auto& part : absolute) {
    if (part == ".") continue;
    // A trailing separator yields an empty last part; appending it would put the separator back.
    if (part.empty()) continue;
    cleaned /= part;
  }
  return cleaned.string();
}

std::size_t PathKeyHash::operator()(std::string_view path) const {
  return std::hash<std::string>{}(path_compare_key(path));
}

}  // namespace morvane
