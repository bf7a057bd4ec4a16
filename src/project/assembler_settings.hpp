// The layers assembler settings come from (command line, a [[target]] table, [assembler]) and
// their merge, plus the artifact-path and image-header records that travel with them.
// Plain value types and pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project/toml_value.hpp"

namespace morvane {

// One layer of assembler settings; an unset field differs from false, zero or an empty list.
struct AssemblerSettings {
  std::optional<std::uint64_t> max_code_size;
  std::optional<std::string> device;
  std::optional<std::string> ram;
  std::optional<std::string> format;
  std::optional<std::vector<std::string>> include_dirs;
  std::optional<std::uint16_t> origin;
  std::optional<bool> gc_modules;
  std::optional<bool> gc_libraries;
  std::optional<bool> z80n;
  std::optional<bool> cspect;
  std::optional<bool> case_insensitive;
  std::optional<bool> find_unused;
  std::optional<bool> verbose;

  friend bool operator==(const AssemblerSettings&, const AssemblerSettings&) = default;
};

// The four side-file paths of one layer, each optional.
struct ArtifactsSection {
  std::optional<std::string> labels;
  std::optional<std::string> sld;
  std::optional<std::string> reloc;
  std::optional<std::string> report_discards;

  friend bool operator==(const ArtifactsSection&, const ArtifactsSection&) = default;
};

// A target's `nex` or `sna` table: the stack pointer and start address its image header
// carries, each kept as the TOML value written, of whatever kind.
struct HeaderSection {
  std::optional<TomlValue> sp;
  std::optional<TomlValue> pc;

  friend bool operator==(const HeaderSection&, const HeaderSection&) = default;
};

// A header value as the text of an expression: an integer in decimal (with "-" when
// negative), a string as written; any other kind, like an absent value, gives none.
std::optional<std::string> header_value_text(const std::optional<TomlValue>& value);

// Every field from `first` when set there, else from `second`. Include directories: when both
// are set, the first list whole, then each entry of the second that the list built so far
// lacks (so repeats inside the second list collapse too).
AssemblerSettings merge_assembler_settings(AssemblerSettings first, AssemblerSettings second);

// `first` when it is set, else `second`.
std::optional<std::string> option_string_or(std::optional<std::string> first,
                                            std::optional<std::string> second);

// option_string_or applied to each of the four paths.
ArtifactsSection artifact_paths_or(ArtifactsSection first, ArtifactsSection second);

}  // namespace morvane
