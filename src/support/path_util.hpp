// Path helpers: equality by components (with "/" and "\" as equal separators),
// canonical absolute forms, and maps keyed by paths under that equality.
// Pure functions (path_try_canonical reads the file system); safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvane {

// The comparison form of a path: its components joined by "/", with a leading
// "/" for an absolute path. Repeated separators, a trailing separator and "."
// components after the first do not count.
std::string path_compare_key(std::string_view path);

// True when the two paths name the same components.
bool path_components_eq(std::string_view a, std::string_view b);

// The canonical absolute path when the file exists; otherwise the absolute form
// made from the current directory (without "." components); an empty path stays
// empty.
std::string path_try_canonical(std::string_view path);

struct PathKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const;
};
struct PathKeyEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return path_components_eq(a, b); }
};

template <class V>
using PathMap = std::unordered_map<std::string, V, PathKeyHash, PathKeyEq>;

// The value stored under a path, or null. An empty map answers without hashing.
template <class V>
const V* path_map_get(const PathMap<V>& map, std::string_view path) {
  if (map.empty()) return nullptr;
  const auto it = map.find(std::string(path));
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace morvane
