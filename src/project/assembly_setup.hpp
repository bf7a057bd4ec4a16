// AssemblySetup: the settings of one assembly, carried from the build layer (or the language
// server) into a freshly made Assembler before its first pass, and the reading of RAM size
// texts. Plain values; apply_assembly_setup touches only the Assembler it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.hpp"
#include "context/output_kind.hpp"
#include "diag/lint.hpp"

namespace morvane {

// Every field starts unset: an empty text or list, false, or no value. Applying a set-up
// changes only what is set; a boolean can only switch its setting on.
struct AssemblySetup {
  std::optional<std::uint64_t> max_code_size;  // 0 = no limit of its own
  std::vector<std::string> include_dirs;
  std::vector<std::string> defines;  // "NAME=VALUE" (or "NAME")
  std::string labels;
  std::string device;
  std::string ram;
  std::string sld;
  std::string reloc;
  std::string report_discards;
  // Files that targets this one does not depend on write, with the target that writes each.
  std::vector<TargetOutput> other_target_outputs;
  std::string target_name;
  LintTable lints;
  std::optional<std::uint16_t> origin;
  bool z80n = false;
  bool verbose = false;
  bool very_verbose = false;
  bool cspect = false;
  bool case_insensitive = false;
  bool gc_modules = false;
  bool gc_libraries = false;
  std::optional<OutputKind> output_kind;
};

AssemblySetup new_assembly_setup();
void setup_set_include_dirs(AssemblySetup& setup, std::vector<std::string> dirs);
void setup_set_defines(AssemblySetup& setup, std::vector<std::string> defines);
void setup_set_device(AssemblySetup& setup, std::string_view device);
void setup_set_lints(AssemblySetup& setup, LintTable lints);

// Puts the set fields into the assembler in a fixed order: the switches that the device
// selection reads (Z80N, verbose) come before the device. Cannot fail; a warning of the
// device selection lands in the assembler's warnings.
void apply_assembly_setup(const AssemblySetup& setup, Assembler& assembler);

// A RAM size text in KB: "512", "512k", "512 KB", "2mb" (x1024), any case, white space
// around the number allowed. Anything else (a fraction, a sign other than "+", words)
// gives 0, the same as no RAM size.
std::uint64_t parse_ram_size_kb(std::string_view text);

}  // namespace morvane
