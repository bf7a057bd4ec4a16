/*
 * Turns layered settings into the plain fields of one BuildSettings record. apply_output_settings
 * first saves the device, RAM and include directories already held into the explicit layer, merges
 * that layer over the new one and hands the result to merge_output_format_choice, which overwrites
 * the plain fields and picks the output kind. default_output_path takes its extension from that
 * kind, so it belongs after the resolution. Side-file paths go separately through
 * merge_artifact_paths.
 */
#include "project/build_settings.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <ostream>
#include <utility>

#include "formats/output_paths.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// An optional "+" and decimal digits only, within 64 bits.
std::optional<std::uint64_t> plain_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // from_chars stops at the first character that is no digit, so "1.5" ends before the end of the
  // text and is refused; a value above 64 bits fails through ec.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

BuildSettings default_build_settings() { return BuildSettings{}; }

BuildSettings clone_build_settings(const BuildSettings& settings) { return settings; }

void merge_artifact_paths(BuildSettings& settings, const ArtifactsSection& artifacts) {
  // A path that is present but empty also replaces the old one, which turns that side file off.
  if (artifacts.labels) settings.labels = *artifacts.labels;
  if (artifacts.sld) settings.sld = *artifacts.sld;
  if (artifacts.reloc) settings.reloc = *artifacts.reloc;
  if (artifacts.report_discards) settings.report_discards = *artifacts.report_discards;
}

Result<void, std::string> apply_output_settings(BuildSettings& settings, AssemblerSettings layer,
                                                ConsoleStream notices) {
  // The merge below overwrites these three fields, so what they hold is moved out first. The
  // emptiness tests keep an unset field from erasing an explicit value. On a second call, the
  // values resolved by the first call move too, and so outrank the second layer.
  if (!settings.device.empty()) settings.explicit_settings.device = std::exchange(settings.device, {});
  if (!settings.ram.empty()) settings.explicit_settings.ram = std::exchange(settings.ram, {});
  if (!settings.include_dirs.empty()) {
    settings.explicit_settings.include_dirs = std::exchange(settings.include_dirs, {});
  }
  AssemblerSettings merged = merge_assembler_settings(settings.explicit_settings, std::move(layer));
  return merge_output_format_choice(settings, merged, notices);
}

Result<void, std::string> merge_output_format_choice(BuildSettings& settings, const AssemblerSettings& merged,
                                                     ConsoleStream notices) {
  settings.device = merged.device.value_or("");
  // A name that the lookup does not find gives Unknown here, not an error; settings.device keeps
  // the spelling as written.
  settings.device_kind = settings.device.empty()
                             ? Device::Zx48
                             : device_from_name(utf8_to_lower(settings.device)).value_or(Device::Unknown);
  settings.ram = merged.ram.value_or("");
  settings.ram_kb = parse_ram_size_kb(settings.ram);
  settings.include_dirs = merged.include_dirs.value_or(std::vector<std::string>{});
  settings.gc_modules = merged.gc_modules.value_or(false);
  settings.gc_libraries = merged.gc_libraries.value_or(false);
  settings.z80n = merged.z80n.value_or(false);
  settings.cspect = merged.cspect.value_or(false);
  settings.case_insensitive = merged.case_insensitive.value_or(false);
  settings.find_unused = merged.find_unused.value_or(false);
  // A set verbose only lifts 0 to 1, so a level of 2 survives; an unset or false one resets even 2
  // to 0.
  if (merged.verbose.value_or(false)) {
    if (settings.verbosity == 0) settings.verbosity = 1;
  } else {
    settings.verbosity = 0;
  }
  settings.max_code_size = merged.max_code_size.value_or(0);
  settings.origin = merged.origin.value_or(0);

  // A named format wins over the extension of the output path. A bad format name is an error,
  // returned after the fields above were already written, while an unknown extension only warns
  // and falls back to Bin.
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
    // A source of "/" arrives here as an empty name, since the slash search cuts off its only
    // character.
    stem = "out";
  } else if (auto dot = name.find_last_of('.'); dot != std::string_view::npos && dot != 0) {
    // Only the last dot is cut, so "src/game.v2.asm" gives "game.v2"; a leading dot does not
    // count, so ".asm" stays whole as the stem.
    stem = name.substr(0, dot);
  }
  settings.output = fmt::format("{}.{}", stem, output_kind_extension(settings.output_kind));
}

std::uint64_t parse_ram_size_kb(std::string_view text) {
  const std::string lowered = utf8_to_lower(trim_space(text));
  std::string_view rest = lowered;
  if (rest.empty()) return 0;
  std::uint64_t factor = 1;
  // The blank before a unit is left in place and trimmed later: "2 MB" becomes "2 mb", then "2 ",
  // then 2 * 1024 = 2048.
  if (rest.ends_with("mb")) {
    rest.remove_suffix(2);
    factor = 1024;
  } else if (rest.ends_with("kb")) {
    rest.remove_suffix(2);
  } else if (rest.ends_with("k")) {
    rest.remove_suffix(1);
  }
  const auto value = plain_decimal(trim_space(rest));
  if (!value) return 0;
  // A size too large to count in KB is no size at all.
  if (*value > std::numeric_limits<std::uint64_t>::max() / factor) return 0;
  return *value * factor;
}

}  // namespace morvane
