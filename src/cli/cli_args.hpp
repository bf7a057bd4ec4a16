// The records the command line is read into: one field per declared argument, named by the
// argument's id, before the front end turns them into RunOptions.
// Plain value types: thread-safe as any value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "project/run_options.hpp"

namespace morvane {

// The default build command's arguments (top level and `build`), in declaration order.
struct BuildArgs {
  std::optional<std::string> source;
  std::optional<std::string> output;
  bool lsp = false;
  bool check_updates = false;
  bool surface = false;
  bool version = false;
  std::string color = "auto";
  std::optional<std::string> format;
  std::optional<std::string> project;
  std::vector<std::string> only;
  bool all = false;
  bool test = false;
  std::optional<std::string> device;
  std::optional<std::string> ram;
  bool z80n = false;
  bool no_z80n = false;
  bool cspect = false;
  bool no_cspect = false;
  std::optional<std::uint16_t> origin;
  std::optional<std::uint64_t> max_code_size;
  std::vector<std::string> include_dirs;
  std::vector<std::string> defines;
  bool case_insensitive = false;
  bool no_case_insensitive = false;
  bool gc_modules = false;
  bool no_gc_modules = false;
  bool gc_libraries = false;
  bool no_gc_libraries = false;
  std::optional<std::string> export_labels;
  std::optional<std::string> sld;
  std::optional<std::string> reloc;
  std::optional<std::string> report_discards;
  bool find_unused = false;
  bool no_find_unused = false;
  std::uint8_t verbose = 0;
  bool no_verbose = false;
  bool nologo = false;
  std::optional<std::string> target;  // deprecated -t/--target
  bool enable_warnings = false;       // deprecated -W/--enable-warnings
  bool no_warnings = false;           // deprecated --no-warnings

  friend bool operator==(const BuildArgs&, const BuildArgs&) = default;
};

struct InitArgs {
  std::optional<std::string> name;
  std::optional<std::string> device;
  std::optional<std::string> format;
  std::optional<std::string> main;
  bool force = false;
  std::optional<std::string> target;  // deprecated --target
  bool force_short = false;           // deprecated -f

  friend bool operator==(const InitArgs&, const InitArgs&) = default;
};

struct DumpArgs {
  std::string file;
  friend bool operator==(const DumpArgs&, const DumpArgs&) = default;
};

struct ImageArgs {
  std::string name;
  std::optional<std::string> project;
  std::optional<std::string> images;
  std::vector<std::string> defines;
  friend bool operator==(const ImageArgs&, const ImageArgs&) = default;
};

// The sub-command the user chose, with its record (`build` holds a BuildArgs).
using CliSubcommand = std::variant<InitArgs, BuildArgs, DumpArgs, ArArgs, LinkArgs, ImageArgs>;

struct Cli {
  std::optional<CliSubcommand> subcommand;
  BuildArgs args;  // the top-level arguments
};

}  // namespace morvane
