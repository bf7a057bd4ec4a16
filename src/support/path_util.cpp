#include "support/path_util.hpp"

#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

namespace morvane {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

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
    if (part.empty()) continue;
    cleaned /= part;
  }
  return cleaned.string();
}

bool same_existing_file(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const bool equal = std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), ec);
  return !ec && equal;
}

bool paths_name_same_file(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  namespace fs = std::filesystem;
  const fs::path pa{std::string(a)};
  const fs::path pb{std::string(b)};
  std::error_code ec;
  const bool a_exists = fs::exists(pa, ec);
  if (ec) return false;
  const bool b_exists = fs::exists(pb, ec);
  if (ec) return false;
  if (a_exists && b_exists) return same_existing_file(a, b);
  // A file that is not there yet cannot be an existing one.
  if (a_exists != b_exists) return false;
  // Neither exists: compare where they would be created. The existing leading folders are
  // resolved, links included; a dangling link is replaced by a write, so it stays a name.
  const fs::path wa = fs::weakly_canonical(fs::absolute(pa, ec), ec);
  if (ec) return false;
  const fs::path wb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
  if (ec) return false;
  return wa.lexically_normal() == wb.lexically_normal();
}

std::size_t PathKeyHash::operator()(std::string_view path) const {
  return std::hash<std::string>{}(path_compare_key(path));
}

}  // namespace morvane
