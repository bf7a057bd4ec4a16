// RunOptions: everything the command-line front end decided for one run (settings, the
// sub-command and its arguments, the project file, planned targets, start-up diagnostics,
// lint levels and flags). It is moved from owner to owner, never shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "context/output_kind.hpp"
#include "diag/diagnostic.hpp"
#include "diag/lint.hpp"
#include "project/build_settings.hpp"
#include "project/target_plan.hpp"

namespace morvane {

// The arguments of the `link` sub-command, kept whole by the Link command.
struct LinkArgs {
  std::vector<std::string> inputs;
  std::string output;
  std::optional<std::string> format;
  std::optional<std::string> entry;
  std::optional<std::uint16_t> pc;
  std::optional<std::uint16_t> sp;
  bool gc_sections = false;
  std::optional<std::string> report_discards;
  std::optional<std::string> sld;
  std::optional<std::string> map;
  std::optional<std::string> export_labels;
  std::optional<std::string> tests;
  std::optional<std::string> tests_ready;
  std::optional<std::uint64_t> tests_ready_limit;  // absent: the link uses 50000000

  friend bool operator==(const LinkArgs&, const LinkArgs&) = default;
};

// The arguments of the `ar` sub-command.
struct ArArgs {
  std::string archive;
  std::vector<std::string> objects;
  bool list = false;
  bool extract = false;

  friend bool operator==(const ArArgs&, const ArArgs&) = default;
};

// The sub-command of a run, one struct per variant of CliCommand.
namespace command {

struct Build {
  friend bool operator==(const Build&, const Build&) = default;
};
struct Dump {
  std::string file;
  friend bool operator==(const Dump&, const Dump&) = default;
};
struct Link {
  LinkArgs args;
  OutputKind output_kind = OutputKind::Bin;
  friend bool operator==(const Link&, const Link&) = default;
};
struct Image {
  std::string name;
  std::string project;                    // -p, else "morvane.toml"
  std::string images;                     // --images, else images.toml beside the project file
  std::vector<std::string> defines;       // -D values
  std::vector<std::string> include_dirs;  // the environment's include directories
  friend bool operator==(const Image&, const Image&) = default;
};
struct Ar {
  ArArgs args;
  friend bool operator==(const Ar&, const Ar&) = default;
};
struct Init {
  std::string name;    // empty = not given
  std::string device;  // --device, else the deprecated --target
  std::string format;
  std::string main;
  bool force = false;  // --force or the deprecated -f
  friend bool operator==(const Init&, const Init&) = default;
};

}  // namespace command

using CliCommand =
    std::variant<command::Build, command::Dump, command::Link, command::Image, command::Ar, command::Init>;

struct RunOptions {
  BuildSettings settings;
  CliCommand command = command::Build{};
  std::string project;  // the project file; empty = none
  std::vector<std::string> pre_build;
  std::vector<std::string> post_build;
  std::vector<TargetPlan> targets;
  std::vector<std::string> only;
  std::vector<AsmDiagnostic> diagnostics;  // start-up diagnostics
  LintTable lint;
  bool nologo = false;
  bool version = false;
  bool lsp = false;
  bool test = false;
  bool check_updates = false;
  bool surface = false;
  bool all = false;
  // The process ends after this run (the command-line program), so the build may leave its
  // memory to the exit instead of freeing it.
  bool process_ends_after = false;
};

// Appends copies of `dirs`, in order, to the include directories of the run's settings and
// of every planned target.
void append_include_dirs(RunOptions& options, const std::vector<std::string>& dirs);

}  // namespace morvane
