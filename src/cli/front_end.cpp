/*
 * Turns the raw argument words into either a finished outcome, when the answer was just text, or a
 * RunOptions ready for the runner. Parsing and reading come first, then the colour mode, then a
 * split: sub-commands other than build are packed and returned at once, while build goes on
 * through settings, project planning and source checks. The steps of that path share one
 * RunOptions, filled in place, so their order matters. Errors come back as text and are not
 * printed here.
 */
#include "cli/front_end.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <ostream>

#include "cli/cli_definition.hpp"
#include "cli/services.hpp"
#include "diag/console.hpp"
#include "project/deprecation.hpp"
#include "formats/output_paths.hpp"
#include "project/plan_targets.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// The version in this text is a literal and does not follow kMorvaneVersion, which version_text
// uses; a release has to change both.
constexpr std::string_view kBanner =
    "\n"
    "Morvane 2.3.0 (Vantor) [01-11-2026]\n"
    "Copyright (C) 2026 the Morvane developers\n";

// Shown only when the program is run without arguments. The text for `--help` comes from the
// argument parser, so a change to the tables does not reach this one.
constexpr std::string_view kLegacyUsage =
    "Usage:\n"
    "    morvane [command] [options] <source> [output]\n"
    "\n"
    "Commands:\n"
    "    build             Assemble the source file (default)\n"
    "    init              Initialize a new Morvane project\n"
    "\n"
    "Options:\n"
    "    -h, --help        Display this help message\n"
    "    -V, --version     Displays the version and exits\n"
    "\n"
    "For more information run 'morvane --help'\n";

// A switch given positively, negatively, or not at all.
std::optional<bool> switch_state(bool positive, bool negative) {
  // Positive wins if both are set. The third state keeps "not mentioned" apart from "switched
  // off", so an absent switch is not recorded as an explicit choice.
  if (positive) return true;
  if (negative) return false;
  return std::nullopt;
}

// Treats an option given with empty text as if it had not been given.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

// The error_code overload does not throw for file system errors; a path that cannot be examined
// counts as absent.
bool path_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

// Gives "games/images.toml" for "games/morvane.toml". A bare "morvane.toml" has no parent
// directory, so the result is the plain file name in the current directory.
std::string images_beside(const std::string& project) {
  std::filesystem::path parent = std::filesystem::path(project).parent_path();
  if (parent.empty()) return "images.toml";
  return (parent / "images.toml").string();
}

CliCommand command_of(const InitArgs& a) {
  command::Init init;
  init.name = a.name.value_or("");
  // Presence decides, not content: a given `--device` hides `--target` even when its text is
  // empty.
  init.device = a.device ? *a.device : a.target.value_or("");
  init.format = a.format.value_or("");
  init.main = a.main.value_or("");
  init.force = a.force || a.force_short;
  return init;
}

// Steps 7.2: the BuildArgs record becomes the run's settings and flags.
void fill_build_options(RunOptions& options, const BuildArgs& b) {
  BuildSettings& s = options.settings;
  s.source = b.source.value_or("");
  // Assigned only when given, so the output value from default_build_settings survives otherwise.
  if (b.output) s.output = *b.output;
  s.include_dirs = b.include_dirs;
  s.defines = b.defines;
  options.only = b.only;
  options.project = b.project.value_or("");
  options.lsp = b.lsp;
  options.test = b.test;
  options.check_updates = b.check_updates;
  options.surface = b.surface;
  options.version = b.version;
  options.nologo = b.nologo;
  options.all = b.all;

  // Collects what the command line itself asked for, apart from the resolved settings, with absent
  // options left empty.
  AssemblerSettings& e = s.explicit_settings;
  e.max_code_size = b.max_code_size;
  // -t counts only when -d is absent; the emptiness test comes after that choice.
  e.device = non_empty(b.device ? b.device : b.target);
  e.ram = non_empty(b.ram);
  e.format = b.format;
  e.origin = b.origin;
  e.gc_modules = switch_state(b.gc_modules, b.no_gc_modules);
  e.gc_libraries = switch_state(b.gc_libraries, b.no_gc_libraries);
  e.z80n = switch_state(b.z80n, b.no_z80n);
  e.cspect = switch_state(b.cspect, b.no_cspect);
  e.case_insensitive = switch_state(b.case_insensitive, b.no_case_insensitive);
  // The deprecated warning switches feed the same setting as their replacements, so `-W` acts as
  // `-u` and `--no-warnings` as `--no-find-unused`.
  e.find_unused = switch_state(b.find_unused || b.enable_warnings, b.no_find_unused || b.no_warnings);
  // Two views of one option: `-vv` gives true here and 2 below, `--no-verbose` gives false and 0,
  // and neither leaves this one unset with a level of 0.
  e.verbose = switch_state(b.verbose > 0, b.no_verbose);
  s.verbosity = b.no_verbose ? 0 : b.verbose;

  // Filled by position, and all four are optional texts, so a changed order would compile and send
  // output to the wrong file.
  s.explicit_artifacts = ArtifactsSection{non_empty(b.export_labels), non_empty(b.sld), non_empty(b.reloc),
                                          non_empty(b.report_discards)};
  merge_artifact_paths(s, s.explicit_artifacts);
}

}  // namespace

std::string_view banner_text() { return kBanner; }
std::string_view legacy_usage_text() { return kLegacyUsage; }
std::string version_text() { return fmt::format("Morvane {}\n", kMorvaneVersion); }

Result<FrontEndOutcome, std::string> parse_command_line(const std::vector<std::string>& args,
                                                        const std::vector<std::string>& env_include_dirs,
                                                        ConsoleStream out) {
  RunOptions options;
  options.settings = default_build_settings();
  // Works on the raw words, before parsing, and travels inside the options; the paths that end in
  // FrontEndDone do not hand these notes on.
  options.diagnostics = deprecated_cli_options(args);

  // The first word is the program name, so a size of 1 means nothing was typed.
  if (args.size() <= 1) {
    out << banner_text() << '\n' << legacy_usage_text() << std::flush;
    return FrontEndOutcome(FrontEndDone{});
  }

  auto matches = parse_arguments(build_cli_command(), args);
  if (!matches.ok()) {
    ParseFailure failure = std::move(matches).error();
    // A request for help arrives through the parser's failure channel but is a success: it is
    // printed and the run is done.
    if (failure.kind == ParseFailure::Kind::Help) {
      out << failure.text << std::flush;
      return FrontEndOutcome(FrontEndDone{});
    }
    return Err{std::move(failure.text)};
  }
  auto read = cli_from_matches(*matches);
  if (!read.ok()) {
    // The readers return a bare reason, so it is rendered here with the program name to look like
    // the parser's own errors.
    std::string prog = program_display_name(args);
    return Err{render_error(build_cli_command(), prog, read.error())};
  }
  Cli cli = std::move(read).value();

  // Letter case is ignored, so "Always" is accepted, while the refusal quotes the text as the user
  // typed it.
  std::string colour = utf8_to_lower(cli.args.color);
  if (colour != "auto" && colour != "always" && colour != "never") {
    return Err{fmt::format("'{}' is not auto, always or never", cli.args.color)};
  }
  set_colour_mode(colour_mode_from_name(colour));

  // An explicit `build` skips this block and joins the path of a command line without a
  // sub-command.
  if (cli.subcommand && !std::holds_alternative<BuildArgs>(*cli.subcommand)) {
    const CliSubcommand& sub = *cli.subcommand;
    if (auto* init = std::get_if<InitArgs>(&sub)) {
      options.command = command_of(*init);
    } else if (auto* dump = std::get_if<DumpArgs>(&sub)) {
      options.command = command::Dump{dump->file};
    } else if (auto* ar = std::get_if<ArArgs>(&sub)) {
      options.command = command::Ar{*ar};
    } else if (auto* link = std::get_if<LinkArgs>(&sub)) {
      // Settled here so that an unusable format ends the run before any linking starts.
      auto kind = link_output_format(link->format, link->output);
      if (!kind.ok()) return Err{std::move(kind).error()};
      options.command = command::Link{*link, *kind};
    } else if (auto* image = std::get_if<ImageArgs>(&sub)) {
      command::Image cmd;
      cmd.name = image->name;
      // Set before images, whose default is derived from this path.
      cmd.project = image->project.value_or("morvane.toml");
      cmd.images = image->images ? *image->images : images_beside(cmd.project);
      cmd.defines = image->defines;
      cmd.include_dirs = env_include_dirs;
      options.command = std::move(cmd);
    }
    return FrontEndOutcome(std::move(options));
  }

  // The block above has returned for all other records, so the variant can only hold BuildArgs
  // here. With an explicit `build`, its own arguments are used and not the top-level ones.
  const BuildArgs& b = cli.subcommand ? std::get<BuildArgs>(*cli.subcommand) : cli.args;
  if (b.verbose >= 3) {
    return Err{
        fmt::format("there are {} levels of `-v`: `-v` says what each pass is doing, and `-vv` adds what the "
                    "build decided",
                    2)};
  }
  fill_build_options(options, b);
  BuildSettings& s = options.settings;

  // The informational requests come before the banner and the source checks, so they need no
  // source file and print only their own text. Version is tested first and wins over the other
  // two.
  if (options.version) {
    out << version_text() << std::flush;
    return FrontEndOutcome(FrontEndDone{});
  }
  if (options.surface) {
    auto document = language_surface_document();
    if (!document.ok()) return Err{std::move(document).error()};
    out << *document << '\n' << std::flush;
    return FrontEndOutcome(FrontEndDone{});
  }
  if (options.lsp) {
    // Only to refuse settings that cannot be resolved; standard output belongs to the
    // protocol from here on, so the resolution may print nothing.
    std::ostream discard(nullptr);
    auto resolved = apply_output_settings(s, AssemblerSettings{}, discard);
    if (!resolved.ok()) return Err{std::move(resolved).error()};
    return FrontEndOutcome(std::move(options));
  }
  // Written through the C stream beneath standard output: a plain build sets up no C++ stream.
  if (!options.nologo) out.write(banner_text()).write("\n").flush();
  // An update check needs no source either, so it leaves before the project and source are looked
  // at, but after the banner.
  if (options.check_updates) return FrontEndOutcome(std::move(options));

  // The project file in the current directory is picked up only when neither a project nor a
  // source was named; `morvane a.asm` ignores it.
  if (options.project.empty() && s.source.empty() && path_exists("morvane.toml"))
    options.project = "morvane.toml";
  if (!options.project.empty()) {
    auto planned = plan_targets(options, out);
    if (!planned.ok()) return Err{std::move(planned).error()};
  } else {
    auto resolved = apply_output_settings(s, AssemblerSettings{}, out);
    if (!resolved.ok()) return Err{std::move(resolved).error()};
  }
  // A project may supply its sources through targets, so a missing source is an error only when
  // planning produced none.
  if (s.source.empty() && options.targets.empty()) return Err{std::string("<source> is required")};
  default_output_path(s);
  if (options.targets.empty() && !path_exists(s.source)) {
    return Err{fmt::format("source file `{}` does not exist", s.source)};
  }
  append_include_dirs(options, env_include_dirs);
  // A build without planned targets becomes a list of one, so the result always has a target to
  // work on. The copy is taken last, after the default output and the include directories, so that
  // it carries what those steps put into the settings.
  if (options.targets.empty()) {
    TargetPlan plan;
    plan.settings = clone_build_settings(s);
    target_plans_push(options.targets, std::move(plan));
  }
  return FrontEndOutcome(std::move(options));
}

}  // namespace morvane
