/*
 * Feeds word lists to parse_command_line in-process and checks what comes back: an error text, a
 * finished run that only printed something, or the RunOptions for a later build. The helpers
 * options, error and done all go through run, which empties the shared output stream first, so a
 * check on out_ speaks of the latest call only. Folder and colour mode belong to the whole
 * process, so the fixture sets both up before every case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/front_end.hpp"
#include "diag/console.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Runs every case in a fresh, empty current folder, since the front end looks there for
// morvane.toml and for the source.
class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id keeps test programs running side by side apart, and the counter separates
    // cases within one process: process 123 uses morvane-cli-123-0, then morvane-cli-123-1.
    dir_ = fs::temp_directory_path() / fmt::format("morvane-cli-{}-{}", ::getpid(), counter_++);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // The mode is global and outlives a case, so a case that ended with Never would otherwise
    // affect the next one.
    set_colour_mode(ColourMode::Auto);
  }
  void TearDown() override {
    // Leave the folder before deleting it: some platforms refuse to remove the current folder, and
    // on others the next SetUp could not read its current path.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the next parse looks for it.
  static void touch(const std::string& name) { std::ofstream(name) << "; test\n"; }

  // Puts the program name in front, so cases list only the words after it. `env` holds the include
  // folders that come from the environment.
  Result<FrontEndOutcome, std::string> run(Args words, Args env = {}) {
    words.insert(words.begin(), "morvane");
    out_.str("");
    return parse_command_line(words, env, out_);
  }
  // A refused parse is recorded as a failure and default options are returned, so the case runs
  // on; the ASSERT_ macros cannot be used in a function that returns a value.
  RunOptions options(Args words, Args env = {}) {
    auto r = run(std::move(words), std::move(env));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok() || !std::holds_alternative<RunOptions>(*r)) return RunOptions{};
    return std::get<RunOptions>(std::move(r).value());
  }
  // The marker makes a comparison fail with readable text when a command line that should be
  // refused is accepted.
  std::string error(Args words) {
    auto r = run(std::move(words));
    return r.ok() ? "<accepted>" : r.error();
  }
  bool done(Args words) {
    auto r = run(std::move(words));
    return r.ok() && std::holds_alternative<FrontEndDone>(*r);
  }

  std::ostringstream out_;
  fs::path old_, dir_;
  // Static because GoogleTest builds a new fixture object for each case; an ordinary member would
  // restart at 0 and repeat folder names.
  static inline int counter_ = 0;
};

// Written out in full, so a new version or date in the program must be repeated here;
// VersionComesBeforeAnyResolution spells the version a second time.
constexpr std::string_view kBannerLines =
    "\n"
    "Morvane 2.3.0 (Vantor) [01-11-2026]\n"
    "Copyright (C) 2026 the Morvane developers\n"
    "\n";

TEST_F(FrontEnd, NoArgumentsPrintsBannerAndLegacyUsage) {
  EXPECT_TRUE(done({}));
  EXPECT_EQ(out_.str(), std::string(kBannerLines) +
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
                            "For more information run 'morvane --help'\n");
}

TEST_F(FrontEnd, VersionComesBeforeAnyResolution) {
  touch("morvane.toml");
  // `elf` is refused wherever formats are resolved, so success here shows that -V is answered
  // earlier.
  EXPECT_TRUE(done({"-V", "--format", "elf", "-t", "zx48"}));
  EXPECT_EQ(out_.str(), "Morvane 2.3.0\n");
  // Counting -v happens while parsing, so a third one is an error even beside -V, and no version
  // is printed.
  EXPECT_EQ(
      error({"-V", "-v", "-v", "-v"}),
      "there are 2 levels of `-v`: `-v` says what each pass is doing, and `-vv` adds what the build decided");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(FrontEnd, HelpGoesToOutput) {
  EXPECT_TRUE(done({"link", "--help"}));
  // 39 characters plus the newline: the description must end there, while the help below it may
  // change freely.
  EXPECT_EQ(out_.str().substr(0, 40), "Join objects and archives into an image\n");
}

TEST_F(FrontEnd, ParserErrorsArePlainText) {
  // 0x10000 is 65536, one past the highest address. Colour is forced on to show that the message
  // still carries no escape sequence.
  std::string e = error({"--origin", "0x10000", "--color", "always"});
  EXPECT_EQ(e.substr(0, e.find('\n')),
            "error: invalid value '0x10000' for '--origin <address>': an address is 0 to 65535");
  EXPECT_EQ(e.find('\x1b'), std::string::npos);
}

TEST_F(FrontEnd, ColourValue) {
  touch("a.asm");
  options({"--color", "NEVER", "-n", "a.asm"});
  EXPECT_EQ(colour_mode(), ColourMode::Never);
  // Values match in any letter case, but the message repeats the word as typed.
  EXPECT_EQ(error({"--color", "Purple"}), "'Purple' is not auto, always or never");
  // Clears the Never set above, which would otherwise hide whether the next parse touched the
  // mode.
  set_colour_mode(ColourMode::Auto);
  // After a sub-command, --color belongs to it and the top level keeps "auto".
  options({"build", "--color", "never", "-n", "a.asm"});
  EXPECT_EQ(colour_mode(), ColourMode::Auto);
}

TEST_F(FrontEnd, DeprecationWarningsTravelInTheOptions) {
  touch("a.asm");
  auto o = options({"-n", "-W", "--target=zx48", "a.asm"});
  ASSERT_EQ(o.diagnostics.size(), 2u);
  // The order is not that of the words: -W was typed first, yet its warning comes second.
  EXPECT_EQ(o.diagnostics[0].message, "`--target` is deprecated; use `--device`");
  EXPECT_EQ(o.diagnostics[1].message, "`-W` is deprecated; use `-u`");
  // Under `init`, -f is a plain flag that draws one warning; at the top level it takes a format
  // and draws none.
  EXPECT_TRUE(options({"init", "-f"}).diagnostics.size() == 1);
  EXPECT_TRUE(options({"-n", "-f", "bin", "a.asm"}).diagnostics.empty());
  // -t is taken once: a second one is refused, and the warnings gathered are dropped with it.
  EXPECT_EQ(error({"-t", "a", "-t", "b"}).substr(0, 59),
            "error: the argument '--target <machine>' cannot be used mul");
}

TEST_F(FrontEnd, SubcommandsReturnAtOnceWithoutBanner) {
  auto o = options({"init", "-f", "--target", "zx48", "--name", ""});
  EXPECT_EQ(std::get<command::Init>(o.command), (command::Init{"", "zx48", "", "", true}));
  EXPECT_EQ(out_.str(), "");
  // --device wins over --target; in the call before, --target filled the same field because no
  // --device was given.
  o = options({"init", "--device", "zxnext", "--target", "zx48", "--main", "m.asm"});
  EXPECT_EQ(std::get<command::Init>(o.command), (command::Init{"", "zxnext", "", "m.asm", false}));

  o = options({"image", "demo"}, {"inc"});
  EXPECT_EQ(std::get<command::Image>(o.command),
            (command::Image{"demo", "morvane.toml", "images.toml", {}, {"inc"}}));
  // The images file defaults to the project file's folder, here proj/. A path given with --images
  // is used as written, without that folder.
  o = options({"image", "demo", "-p", "proj/morvane.toml", "-D", "X"});
  EXPECT_EQ(std::get<command::Image>(o.command),
            (command::Image{"demo", "proj/morvane.toml", "proj/images.toml", {"X"}, {}}));
  o = options({"image", "demo", "-p", "proj/m.toml", "--images", "img.toml"});
  EXPECT_EQ(std::get<command::Image>(o.command).images, "img.toml");

  // The output kind comes from the extension, in any letter case. For `link` an unknown extension
  // is an error, whereas a build only warns and falls back to Bin.
  o = options({"link", "a.o", "-o", "game.NEX"});
  EXPECT_EQ(std::get<command::Link>(o.command).output_kind, OutputKind::Nex);
  EXPECT_EQ(error({"link", "a.o", "-o", "game.tap"}), "Unknown output format: .tap (name one with --format)");

  o = options({"dump", "x.o"});
  EXPECT_EQ(std::get<command::Dump>(o.command).file, "x.o");
  EXPECT_TRUE(o.targets.empty());
}

TEST_F(FrontEnd, BuildWithoutProjectPlansOneTarget) {
  touch("game.asm");
  auto o = options({"-I", "inc", "-D", "A=1", "-f", "NEX", "game.asm"}, {"env1", ""});
  EXPECT_EQ(out_.str(), kBannerLines);
  EXPECT_TRUE(std::holds_alternative<command::Build>(o.command));
  EXPECT_EQ(o.settings.source, "game.asm");
  // The name is derived from the source and the format's extension: game.asm with NEX gives
  // game.nex.
  EXPECT_EQ(o.settings.output, "game.nex");
  EXPECT_EQ(o.settings.output_kind, OutputKind::Nex);
  // Folders from -I come first, then the environment's, where an empty entry is kept.
  EXPECT_EQ(o.settings.include_dirs, (Args{"inc", "env1", ""}));
  EXPECT_EQ(o.settings.defines, Args{"A=1"});
  ASSERT_EQ(o.targets.size(), 1u);
  const TargetPlan& t = o.targets[0];
  EXPECT_EQ(t.settings, o.settings);
  EXPECT_EQ(t.name, "");
  EXPECT_TRUE(t.is_default);
  EXPECT_FALSE(t.intermediate || t.link || t.archive);
}

TEST_F(FrontEnd, ExplicitLayer) {
  touch("a.asm");
  struct Case {
    Args words;
    std::optional<std::string> device;
  };
  const Case devices[] = {
      {{"-d", "zxnext", "-t", "zx48"}, "zxnext"},
      {{"-t", "zx48"}, "zx48"},
      {{"-d", "", "-t", "zx48"}, std::nullopt},  // -t counts only when -d is absent
      {{}, std::nullopt},
  };
  for (const auto& c : devices) {
    Args words = c.words;
    words.insert(words.end(), {"-n", "a.asm"});
    auto o = options(words);
    // explicit_settings records only what the command line said, with nullopt for nothing, while
    // settings holds the value in effect, so an unset device reads as "".
    EXPECT_EQ(o.settings.explicit_settings.device, c.device);
    EXPECT_EQ(o.settings.device, c.device.value_or(""));
  }

  auto o = options({"-n", "a.asm", "-vv"});
  EXPECT_EQ(o.settings.verbosity, 2);
  EXPECT_EQ(o.settings.explicit_settings.verbose, true);
  // Of a flag and its opposite the later one wins. --no-verbose also resets the count, so a -v
  // after it gives level 1.
  o = options({"-n", "a.asm", "-v", "--no-verbose"});
  EXPECT_EQ(o.settings.verbosity, 0);
  EXPECT_EQ(o.settings.explicit_settings.verbose, false);
  o = options({"-n", "a.asm", "--no-verbose", "-v"});
  EXPECT_EQ(o.settings.verbosity, 1);
  EXPECT_EQ(o.settings.explicit_settings.verbose, true);
  o = options({"-n", "a.asm", "-W", "--no-find-unused"});
  EXPECT_EQ(o.settings.explicit_settings.find_unused, false);
  o = options({"-n", "a.asm", "--no-find-unused", "-W"});
  EXPECT_EQ(o.settings.explicit_settings.find_unused, true);
  EXPECT_TRUE(o.settings.find_unused);
  // `$8000` is hexadecimal, 32768. An empty --ram counts as not given, and cspect, never
  // mentioned, stays nullopt, which differs from the false that --no-z80n stores.
  o = options({"-n", "a.asm", "--no-z80n", "-O", "$8000", "-M", "100", "--ram", ""});
  EXPECT_EQ(o.settings.explicit_settings.z80n, false);
  EXPECT_FALSE(o.settings.explicit_settings.cspect.has_value());
  EXPECT_EQ(o.settings.origin, 0x8000);
  EXPECT_EQ(o.settings.max_code_size, 100u);
  EXPECT_FALSE(o.settings.explicit_settings.ram.has_value());
}

TEST_F(FrontEnd, ArtifactPaths) {
  touch("a.asm");
  auto o = options({"-n", "a.asm", "--sld", "", "-e", "a.labels", "--reloc", "r.txt"});
  // An empty path means no such file is wanted, the same value as for report_discards, which was
  // not given at all.
  EXPECT_EQ(o.settings.sld, "");
  EXPECT_FALSE(o.settings.explicit_artifacts.sld.has_value());
  EXPECT_EQ(o.settings.labels, "a.labels");
  EXPECT_EQ(o.settings.explicit_artifacts.labels, "a.labels");
  EXPECT_EQ(o.settings.reloc, "r.txt");
  EXPECT_EQ(o.settings.report_discards, "");
}

TEST_F(FrontEnd, LanguageServerResolvesOnlyToRefuse) {
  EXPECT_EQ(error({"--lsp", "-f", "elf"}), "Unknown output format: elf (feature not enabled?)");
  // a.asm is not created here, yet the call succeeds: options return before the source check, the
  // planning and the merging of the environment's folders.
  auto o = options({"--lsp", "a.asm", "game.tap"}, {"env"});
  EXPECT_TRUE(o.lsp);
  EXPECT_EQ(out_.str(), "");  // no banner, and not even the unknown-extension warning
  EXPECT_TRUE(o.targets.empty());
  EXPECT_TRUE(o.settings.include_dirs.empty());
}

TEST_F(FrontEnd, SurfaceAndUpdateCheck) {
  EXPECT_TRUE(done({"--surface"}));
  EXPECT_TRUE(out_.str().starts_with("{\n"));  // the document alone, no banner
  auto o = options({"--check-updates"});
  EXPECT_TRUE(o.check_updates);
  EXPECT_EQ(out_.str(), kBannerLines);
  options({"--check-updates", "-n"});
  EXPECT_EQ(out_.str(), "");
}

TEST_F(FrontEnd, SourceChecks) {
  EXPECT_EQ(error({"-n"}), "<source> is required");
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(error({"missing.asm"}), "source file `missing.asm` does not exist");
  EXPECT_EQ(out_.str(), kBannerLines);  // the banner comes before the check
  fs::create_directory("folder");
  // A folder passes the check too, since only existence is tested; with no format named, the
  // output gets .bin.
  EXPECT_EQ(options({"-n", "folder"}).settings.output, "folder.bin");
  // a.asm does not exist either, so this shows the format being refused before the source is
  // looked for.
  EXPECT_EQ(error({"-n", "a.asm", "-f", "elf"}), "Unknown output format: elf (feature not enabled?)");
}

TEST_F(FrontEnd, UnknownExtensionWarnsOnOutput) {
  touch("a.asm");
  auto o = options({"-n", "a.asm", "a.tap"});
  // -n silences the banner but not this warning.
  EXPECT_EQ(out_.str(), "Warning: Output format not supported by this build: tap\n");
  EXPECT_EQ(o.settings.output_kind, OutputKind::Bin);
}

TEST_F(FrontEnd, FindsAndPlansTheProjectFile) {
  touch("a.asm");
  std::ofstream("morvane.toml") << "# empty\n";
  // A project without a main source and without targets leaves nothing to build.
  EXPECT_EQ(error({"-n"}), "<source> is required");
  std::ofstream("morvane.toml") << "[project]\nmain = \"a.asm\"\n[[target]]\nname = \"t\"\nmain = \"a.asm\"\n";
  auto planned = options({"-n", "-I", "cli"}, {"env"});
  EXPECT_EQ(planned.project, "morvane.toml");
  ASSERT_EQ(planned.targets.size(), 1u);
  EXPECT_EQ(planned.targets[0].name, "t");
  EXPECT_EQ(planned.targets[0].settings.include_dirs, (std::vector<std::string>{"cli", "env"}));
  // With a SOURCE named, the project file in the folder is ignored unless -p names it; when
  // it does, its targets are checked and the SOURCE is built alone.
  EXPECT_EQ(options({"-n", "a.asm"}).project, "");
  auto named = options({"-n", "-p", "morvane.toml", "a.asm"});
  ASSERT_EQ(named.targets.size(), 1u);
  EXPECT_EQ(named.targets[0].name, "");
  EXPECT_EQ(named.targets[0].settings.source, "a.asm");
  // A project named with -p must be readable even though a source is given. Only the start is
  // compared, leaving the reason after the colon open.
  EXPECT_TRUE(error({"-n", "-p", "other.toml", "a.asm"}).starts_with("cannot read `other.toml`: "));
}

}  // namespace
}  // namespace morvane
