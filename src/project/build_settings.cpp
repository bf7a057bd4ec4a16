#include "project/build_settings.hpp"

#include <fmt/format.h>

#include <ostream>
#include <utility>

#include "formats/output_paths.hpp"

namespace morvane {

BuildSettings default_build_settings() { return BuildSettings{}; }

BuildSettings clone_build_settings(const BuildSettings& settings) { return settings; }

void merge_artifact_paths(BuildSettings& settings, const ArtifactsSection& artifacts) {
  if (artifacts.labels) settings.labels = *artifacts.labels;
  if (artifacts.sld) settings.sld = *artifacts.sld;
  if (artifacts.reloc) settings.reloc = *artifacts.reloc;
  if (artifacts.report_discards) settings.report_discards = *artifacts.report_discards;
}

Result<void, std::string> apply_output_settings(BuildSettings& settings, AssemblerSettings layer,
                                                std::ostream& notices) {
  if (!settings.device.empty()) settings.explicit_settings.device = std::exchange(settings.device, {});
  if (!settings.ram.empty()) settings.explicit_settings.ram = std::exchange(settings.ram, {});
  if (!settings.include_dirs.empty()) {
    settings.explicit_settings.include_dirs = std::exchange(settings.include_dirs, {});
  }
  AssemblerSettings merged = merge_assembler_settings(settings.explicit_settings, std::move(layer));
  return merge_output_format_choice(settings, merged, notices);
}

Result<void, std::string> merge_output_format_choice(BuildSettings& settings, const AssemblerSettings& merged,
                                                     std::ostream& notices) {
  settings.device = merged.device.value_or("");
  settings.ram = merged.ram.value_or("");
  settings.include_dirs = merged.include_dirs.value_or(std::vector<std::string>{});
  settings.gc_modules = merged.gc_modules.value_or(false);
  settings.gc_libraries = merged.gc_libraries.value_or(false);
  settings.z80n = merged.z80n.value_or(false);
  settings.cspect = merged.cspect.value_or(false);
  settings.case_insensitive = merged.case_insensitive.value_or(false);
  settings.find_unused = merged.find_unused.value_or(false);
  if (merged.verbose.value_or(false)) {
    if (settings.verbosity == 0) settings.verbosity = 1;
  } else {
    settings.verbosity = 0;
  }
  settings.max_code_size = merged.max_code_size.value_or(0);
  settings.origin = merged.origin.value_or(0);

  if (merged.format) {
    auto kind = parse_output_format(*merged.format);
    if (!kind.ok()) return Err{std::move(kind).error()};
    settings.output_kind = *kind;
  } else if (auto ext = path_extension(settings.output)) {
    if (auto kind = output_kind_from_extension(*ext)) {
      settings.output_kind = *kind;
    } else {
      notices << fmt::format("Warning: Output format not supported by this build: {}\n", *ext) << std::flush;
      settings.output_kind = OutputKind::Bin;
    }
  } else {
    settings.output_kind = OutputKind::Bin;
  }
  return {};
}

void default_output_path(BuildSettings& settings) {
  if (!settings.output.empty() || settings.source.empty()) return;
  std::string_view name = settings.source;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string_view stem = name;
  if (name.empty() || name == "." || name == ".." || name == "/") {
    stem = "out";
  } else if (auto dot = name.find_last_of('.'); dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
  }
  settings.output = fmt::format("{}.{}", stem, output_kind_extension(settings.output_kind));
}

}  // namespace morvane
