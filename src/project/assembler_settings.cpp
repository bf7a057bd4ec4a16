/*
 * Merges two layers of optional settings, the first layer taking precedence, and turns header
 * values into expression text. One presence test decides nearly every field; only include
 * directories are joined when both layers set them. Arguments are taken by value, so their strings
 * and lists can be moved into the result.
 */
#include "project/assembler_settings.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace morvane {

namespace {

template <class T>
std::optional<T> first_set(std::optional<T> first, std::optional<T> second) {
  // Tests whether a value is present, not what it is: a first layer's false beats a second layer's
  // true.
  return first ? std::move(first) : std::move(second);
}

}  // namespace

AssemblerSettings merge_assembler_settings(AssemblerSettings first, AssemblerSettings second) {
  AssemblerSettings merged;
  // Fields are merged one by one, so a field added to the struct stays unset in the result until
  // it gets a line here.
  merged.max_code_size = first_set(first.max_code_size, second.max_code_size);
  merged.device = first_set(std::move(first.device), std::move(second.device));
  merged.ram = first_set(std::move(first.ram), std::move(second.ram));
  merged.format = first_set(std::move(first.format), std::move(second.format));
  if (first.include_dirs && second.include_dirs) {
    std::vector<std::string> dirs = std::move(*first.include_dirs);
    // Compares exact text against the growing list: {a, b} with {b, c, c} gives {a, b, c}, while
    // "inc" and "inc/" both stay.
    for (auto& dir : *second.include_dirs) {
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
    }
    merged.include_dirs = std::move(dirs);
  } else {
    // At most one list is set here. An empty but set list stays set.
    merged.include_dirs = first_set(std::move(first.include_dirs), std::move(second.include_dirs));
  }
  merged.origin = first_set(first.origin, second.origin);
  merged.gc_modules = first_set(first.gc_modules, second.gc_modules);
  merged.gc_libraries = first_set(first.gc_libraries, second.gc_libraries);
  merged.z80n = first_set(first.z80n, second.z80n);
  merged.cspect = first_set(first.cspect, second.cspect);
  merged.case_insensitive = first_set(first.case_insensitive, second.case_insensitive);
  merged.find_unused = first_set(first.find_unused, second.find_unused);
  merged.verbose = first_set(first.verbose, second.verbose);
  return merged;
}

std::optional<std::string> option_string_or(std::optional<std::string> first,
                                            std::optional<std::string> second) {
  return first_set(std::move(first), std::move(second));
}

std::optional<std::string> header_value_text(const std::optional<TomlValue>& value) {
  if (!value) return std::nullopt;
  // The kind is checked first, as it tells which member holds the value.
  if (value->kind == TomlValue::Kind::Integer) return fmt::format("{}", value->integer);
  if (value->kind == TomlValue::Kind::String) return value->text;
  return std::nullopt;
}

ArtifactsSection artifact_paths_or(ArtifactsSection first, ArtifactsSection second) {
  // The initialisers follow the declaration order of the struct. All four have the same type, so
  // swapped lines would still compile and mix up the paths.
  return ArtifactsSection{
      option_string_or(std::move(first.labels), std::move(second.labels)),
      option_string_or(std::move(first.sld), std::move(second.sld)),
      option_string_or(std::move(first.reloc), std::move(second.reloc)),
      option_string_or(std::move(first.report_discards), std::move(second.report_discards)),
  };
}

}  // namespace morvane
