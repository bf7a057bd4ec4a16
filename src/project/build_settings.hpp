// BuildSettings: the one resolved settings record of a run and of every planned target (the
// command line's own layer kept apart for the layers still to come), and the resolution of a
// merged layer into it: the device name looked up, the RAM size read, the output kind chosen.
// Every assembly is made from one of these (project/make_assembly.hpp).
// Plain value types; the functions touch only what they are given (plus the notice stream).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/device.hpp"
#include "context/output_kind.hpp"
#include "diag/lint.hpp"
#include "project/assembler_settings.hpp"
#include "support/console_stream.hpp"
#include "support/result.hpp"

namespace morvane {

struct BuildSettings {
  // What the command line named, and nothing else; a switch not given stays unset.
  AssemblerSettings explicit_settings;
  std::string source;                     // empty = none
  std::string output;                     // empty = not chosen yet
  std::vector<std::string> include_dirs;  // -I in order; after resolution the merged list
  // Effective side-file paths; empty = not written.
  std::string labels;
  std::string sld;
  std::string reloc;
  std::string report_discards;
  std::vector<std::string> defines;  // NAME or NAME=VALUE, in order
  std::string device;                // resolved; empty = the assembler's default
  Device device_kind = Device::Zx48;  // what `device` names; Unknown for a name outside the table
  std::string ram;                   // resolved; empty = not set
  std::uint64_t ram_kb = 0;          // what `ram` says; 0 = the device's own
  std::string target_name;           // the planned target's name; empty for none
  LintTable lints;                   // the project's [lint] table
  // The command line's own side-file paths, so they still win over a target's later.
  ArtifactsSection explicit_artifacts;
  std::optional<HeaderSection> nex;
  std::optional<HeaderSection> sna;
  std::uint64_t max_code_size = 0;  // 0 = no limit
  std::uint16_t origin = 0;
  bool z80n = false;
  bool cspect = false;
  bool case_insensitive = false;
  bool find_unused = false;
  bool gc_modules = false;
  bool gc_libraries = false;
  OutputKind output_kind = OutputKind::Bin;
  std::uint8_t verbosity = 0;  // 0 quiet, 1 -v, 2 -vv

  friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};

// Every field at its default.
BuildSettings default_build_settings();

// A deep copy.
BuildSettings clone_build_settings(const BuildSettings& settings);

// Each path present in `artifacts` replaces the matching effective path; the explicit
// artifact fields are not touched.
void merge_artifact_paths(BuildSettings& settings, const ArtifactsSection& artifacts);

// Resolves `settings` against one more layer: device, RAM and include directories already
// held move into the explicit layer first (so they outrank `layer`), then the explicit layer
// is merged over `layer` and resolved. The only error is an unknown format name. The warning
// for an output extension that names no format is written to `notices`.
Result<void, std::string> apply_output_settings(BuildSettings& settings, AssemblerSettings layer,
                                                ConsoleStream notices);

// Writes a merged layer into the plain fields: looks the device name up, reads the RAM size
// and chooses the output kind.
Result<void, std::string> merge_output_format_choice(BuildSettings& settings, const AssemblerSettings& merged,
                                                     ConsoleStream notices);

// With a source and no output yet: the output becomes "{stem}.{ext}" in the current folder,
// the stem of the source's file name ("out" when it has none) and the extension of the kind.
void default_output_path(BuildSettings& settings);

// A RAM size text in KB: "512", "512k", "512 KB", "2mb" (x1024), any case, white space
// around the number allowed. Anything else (a fraction, a sign other than "+", words)
// gives 0, the same as no RAM size.
std::uint64_t parse_ram_size_kb(std::string_view text);

}  // namespace morvane
