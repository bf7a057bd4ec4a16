/*
 * Tests how a project file and the command line are merged into a run and its list of planned
 * targets. The fixture writes TOML into a fresh folder and plans it, and the tests read the
 * options that `plan_targets` changed in place, the notices it printed, or its error. Command-line
 * values win over a target's, which win over those of `[assembler]`. Relative paths from the
 * project file are joined to its folder, while command-line paths and derived output names stay as
 * they are. The last tests call the path and define helpers directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "project/plan_targets.hpp"
#include "project/project_settings.hpp"

#include "test_folder.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// A fresh folder per test holding the project file, removed afterwards.
class PlanTargetsTest : public ::testing::Test {
 protected:

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Plans `toml` as the project file; `options` holds what the command line gave.
  Result<void, std::string> plan(const std::string& toml, RunOptions& options) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // planner opens the file. Opening it for writing also empties the file left by an earlier
    // call.
    std::ofstream(dir_ / "morvane.toml", std::ios::binary) << toml;
    options.project = path("morvane.toml");
    // Drops the notices of an earlier plan, so a test that plans twice sees only the latest ones.
    notices_.str("");
    return plan_targets(options, notices_);
  }
  Result<void, std::string> plan(const std::string& toml) {
    // Planning changes the options in place, so each call starts from fresh ones; otherwise the
    // targets, defines and diagnostics of one case could reach the next.
    options_ = RunOptions{};
    return plan(toml, options_);
  }
  // Builds the form in which read errors begin: the project file's path, a colon, then the text.
  std::string project_error(const std::string& text) const { return path("morvane.toml") + ": " + text; }

  testing::TestFolder folder_{"morvane_plan"};
  // Must stay below `folder_`: members are initialised in the order of declaration, and this one
  // reads the other.
  const fs::path dir_ = folder_.dir();
  RunOptions options_;
  std::ostringstream notices_;
};

TEST_F(PlanTargetsTest, PlansEveryTargetInFileOrderWithItsDefaults) {
  ASSERT_TRUE(plan(R"(
[project]
name = "demo"
version = "1.2"
[[target]]
name = "lib"
archive = true
objects = ["a.o", "/abs/b.o"]
default = false
[[target]]
name = "app"
main = "src/app.asm"
depends = ["lib"]
intermediate = true
tasks = { post_build = ["echo done"] }
[tasks]
pre_build = ["make gfx", "make sfx"]
)")
                  .ok());
  ASSERT_EQ(options_.targets.size(), 2u);
  const TargetPlan& lib = options_.targets[0];
  EXPECT_EQ(lib.name, "lib");
  EXPECT_TRUE(lib.archive);
  EXPECT_FALSE(lib.is_default);
  // The relative object is joined to the project folder and the absolute one is left alone.
  EXPECT_EQ(lib.objects, (Texts{path("a.o"), "/abs/b.o"}));
  // With neither `output` nor `main`, the target's name gives the stem and `archive` the
  // extension.
  EXPECT_EQ(lib.settings.output, "lib.qvlib");
  const TargetPlan& app = options_.targets[1];
  EXPECT_EQ(app.settings.source, path("src/app.asm"));
  EXPECT_EQ(app.settings.output, "app.bin");  // in the current folder, not beside the source
  EXPECT_EQ(app.depends, Texts{"lib"});
  EXPECT_TRUE(app.is_default);
  EXPECT_TRUE(app.intermediate);
  EXPECT_TRUE(app.pre_build.empty());  // the project's lists stay the project's
  EXPECT_EQ(app.post_build, Texts{"echo done"});
  EXPECT_EQ(options_.pre_build, (Texts{"make gfx", "make sfx"}));
  EXPECT_EQ(options_.settings.defines, (Texts{"__NAME__=\"demo\"", "__VERSION__=\"1.2\""}));
  // The target's name takes the place of the project's, so `demo` does not appear here. It comes
  // after `__VERSION__`, as though the old entry were removed and the new one appended.
  EXPECT_EQ(app.settings.defines, (Texts{"__VERSION__=\"1.2\"", "__NAME__=\"app\""}));
}

TEST_F(PlanTargetsTest, CommandLineOverTargetOverAssembler) {
  RunOptions options;
  options.settings.include_dirs = {"/abs/cli"};
  // `explicit_settings` records what the command line really gave. Its fields are optional, so the
  // `false` on the next line is a choice that beats `z80n = true` in the file, not the same as
  // saying nothing.
  options.settings.explicit_settings.device = "zx128";
  options.settings.explicit_settings.z80n = false;
  options.settings.defines = {"__NAME__=\"cli\"", "X=1"};
  ASSERT_TRUE(plan(R"(
[assembler]
device = "zx48"
z80n = true
origin = 0x8000
include_dirs = ["inc", "/abs/cli"]
format = "hex"
[[target]]
name = "a"
main = "a.asm"
device = "zxnext"
include_dirs = ["own", "own"]
format = "NEX"
max_code_size = 100
[[target]]
name = "b"
main = "b.asm"
cspect = true
)",
                   options)
                  .ok());
  // The run: command line over [assembler], include folders joined, the command line's first.
  EXPECT_EQ(options.settings.device, "zx128");
  EXPECT_FALSE(options.settings.z80n);
  EXPECT_EQ(options.settings.origin, 0x8000);
  // `inc` is joined to the project folder, and the second `/abs/cli` is dropped because the first
  // occurrence keeps its place.
  EXPECT_EQ(options.settings.include_dirs, (Texts{"/abs/cli", path("inc")}));
  EXPECT_EQ(options.settings.output_kind, OutputKind::Hex);
  ASSERT_EQ(options.targets.size(), 2u);
  const BuildSettings& a = options.targets[0].settings;
  EXPECT_EQ(a.device, "zx128");
  // The order is command line, target, `[assembler]`. The doubled `own` shrinks to one entry, and
  // `/abs/cli` from `[assembler]` is already present.
  EXPECT_EQ(a.include_dirs, (Texts{"/abs/cli", path("own"), path("inc")}));
  // The target's `NEX` is accepted in capitals and replaces the `hex` of `[assembler]`; the
  // derived output name then takes the lower-case extension.
  EXPECT_EQ(a.output_kind, OutputKind::Nex);
  EXPECT_EQ(a.output, "a.nex");
  EXPECT_EQ(a.max_code_size, 100u);
  EXPECT_EQ(a.origin, 0x8000);
  // The target's name replaces even a `__NAME__` given on the command line, while `X=1` is kept.
  EXPECT_EQ(a.defines, (Texts{"X=1", "__NAME__=\"a\""}));
  const BuildSettings& b = options.targets[1].settings;
  EXPECT_TRUE(b.cspect);
  // Target `b` does not mention `z80n`, yet the command line's `false` still beats `[assembler]`.
  EXPECT_FALSE(b.z80n);
  // The limit of target `a` does not leak into `b`; 0 is the value when none is set.
  EXPECT_EQ(b.max_code_size, 0u);
  EXPECT_EQ(b.output_kind, OutputKind::Hex);
  EXPECT_EQ(b.output, "b.hex");
  // The run keeps the command line's own __NAME__.
  EXPECT_EQ(options.settings.defines[0], "__NAME__=\"cli\"");
}

TEST_F(PlanTargetsTest, VerbosityFollowsTheLayers) {
  struct Case {
    const char* assembler;
    const char* target;
    // The count and the optional flag are separate: the count carries the level, and the flag
    // tells whether the command line spoke at all.
    std::uint8_t cli_count;
    std::optional<bool> cli_verbose;
    std::uint8_t run, planned;
  };
  // `verbose = true` in a file means level 1, but it does not lower a command-line count of 2. In
  // the fourth row the target silences itself while the run stays at 1. In the last row an
  // explicit `false` on the command line beats both file layers.
  const Case cases[] = {
      {"verbose = true", "", 0, std::nullopt, 1, 1},
      {"verbose = true", "", 2, true, 2, 2},
      {"", "verbose = false", 0, std::nullopt, 0, 0},
      {"verbose = true", "verbose = false", 0, std::nullopt, 1, 0},
      {"verbose = true", "verbose = true", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.settings.verbosity = c.cli_count;
    options.settings.explicit_settings.verbose = c.cli_verbose;
    // An empty layer leaves a blank line, which TOML allows, so one template serves all rows.
    ASSERT_TRUE(plan(fmt::format("[assembler]\n{}\n[[target]]\nname = \"t\"\nmain = \"t.asm\"\n{}\n", c.assembler,
                                 c.target),
                     options)
                    .ok());
    EXPECT_EQ(options.settings.verbosity, c.run) << c.assembler << " / " << c.target;
    EXPECT_EQ(options.targets[0].settings.verbosity, c.planned) << c.assembler << " / " << c.target;
  }
}

TEST_F(PlanTargetsTest, ProjectSettingsReachTheRunWithoutTargets) {
  RunOptions options;
  // A path from the command line is present twice, as the explicit choice and as the current
  // value. The explicit one marks it as not to be replaced by `sld` from the file.
  options.settings.explicit_artifacts.sld = "cli.sld";
  options.settings.sld = "cli.sld";
  ASSERT_TRUE(plan(R"(
[project]
main = "src/main.asm"
output = "/out/game.nex"
[defines]
DEBUG = true
LEVEL = 3
TITLE = "x y"
RATE = 1.5
[artifacts]
labels = "game.labels"
sld = "game.sld"
[lint]
default = "deny"
w9999 = "allow"
)",
                   options)
                  .ok());
  EXPECT_TRUE(options.targets.empty());
  const BuildSettings& s = options.settings;
  EXPECT_EQ(s.source, path("src/main.asm"));
  EXPECT_EQ(s.output, "/out/game.nex");
  // No format is named anywhere, so the extension of `output` decides.
  EXPECT_EQ(s.output_kind, OutputKind::Nex);
  EXPECT_EQ(s.labels, path("game.labels"));
  // Besides winning over the file's `game.sld`, the command line's path is not joined to the
  // project folder.
  EXPECT_EQ(s.sld, "cli.sld");
  Texts defines = s.defines;
  // Sorting keeps the test independent of the order in which the `[defines]` table is read. `true`
  // becomes 1, and a string loses its quotes, unlike the built-in `__NAME__`.
  std::sort(defines.begin(), defines.end());
  EXPECT_EQ(defines, (Texts{"DEBUG=1", "LEVEL=3", "RATE=1.5", "TITLE=x y"}));
  EXPECT_EQ(options.lint.default_level, LintLevel::Deny);
  ASSERT_EQ(options.diagnostics.size(), 1u);  // the lint table's warning on the unknown code
}

TEST_F(PlanTargetsTest, LoadWarningsJoinTheStartUpDiagnostics) {
  RunOptions options;
  // An entry that is already there shows that planning appends: the two load warnings must follow
  // it at indexes 1 and 2.
  options.diagnostics.push_back(AsmDiagnostic{});
  ASSERT_TRUE(plan("[assembler]\ntarget = \"zx48\"\ndevise = 1\n", options).ok());
  ASSERT_EQ(options.diagnostics.size(), 3u);
  // The `target` key is a deprecated spelling; code 1124 after it belongs to the unknown key
  // `devise`. Neither makes the plan fail.
  EXPECT_EQ(options.diagnostics[1].code, 1103u);
  EXPECT_EQ(options.diagnostics[2].code, 1124u);
}

TEST_F(PlanTargetsTest, DefaultOutputsOfLinkAndArchiveTargets) {
  ASSERT_TRUE(plan(R"(
[[target]]
name = "img"
link = true
objects = []
[[target]]
name = "tape"
link = true
objects = []
format = "sna"
[[target]]
name = "kept"
link = true
objects = []
output = "kept.nex"
)")
                  .ok());
  // A link target without a format defaults to `bin`; the next one shows that `format` changes the
  // derived extension. An `output` that is written out is joined to the project folder instead,
  // and its extension picks the format.
  EXPECT_EQ(options_.targets[0].settings.output, "img.bin");
  EXPECT_EQ(options_.targets[1].settings.output, "tape.sna");
  EXPECT_EQ(options_.targets[2].settings.output, path("kept.nex"));
  EXPECT_EQ(options_.targets[2].settings.output_kind, OutputKind::Nex);

  // With [project] main, every target takes that file's stem.
  ASSERT_TRUE(plan("[project]\nmain = \"src/game.asm\"\n[[target]]\nname = \"img\"\nlink = true\nobjects = []\n").ok());
  // Only the stem of `src/game.asm` is used, so neither its folder nor the target's name `img`
  // appears.
  EXPECT_EQ(options_.targets[0].settings.output, "game.bin");
}

TEST_F(PlanTargetsTest, RefusesFaultyTargets) {
  struct Case {
    const char* toml;
    const char* error;
  };
  // These messages stand alone, without the project file's path in front, unlike the read errors
  // tested below. An unknown format is quoted as it was written, so `Elf` keeps its capital.
  const Case cases[] = {
      {"[[target]]\nmain = \"a.asm\"\n", "every `[[target]]` requires a name"},
      {"[[target]]\nname = \"app\"\n[[target]]\nname = \"app\"\n", "two targets are both named `app`"},
      {"[[target]]\nname = \"x\"\nlink = true\narchive = true\nobjects = []\n", "target `x` sets both `link` and `archive`"},
      {"[[target]]\nname = \"x\"\nlink = true\nmain = \"m.asm\"\nobjects = []\n", "target `x` names both `link` and `main`"},
      {"[[target]]\nname = \"x\"\narchive = true\n", "target `x` sets `archive` and names no `objects`"},
      {"[[target]]\nname = \"x\"\nobjects = []\n", "target `x` names `objects` without `link` or `archive`"},
      {"[[target]]\nname = \"x\"\nformat = \"elf\"\n", "Unknown output format: elf (feature not enabled?)"},
      {"[assembler]\nformat = \"Elf\"\n", "Unknown output format: Elf (feature not enabled?)"},
      // The first failing target ends the planning, before later ones are looked at.
      {"[[target]]\nname = \"x\"\n[[target]]\nname = \"x\"\n[[target]]\n", "two targets are both named `x`"},
  };
  for (const Case& c : cases) {
    auto planned = plan(c.toml);
    ASSERT_FALSE(planned.ok()) << c.toml;
    EXPECT_EQ(planned.error(), c.error) << c.toml;
    // In some rows an earlier target was accepted before a later one failed, and the list must
    // still be empty: a failed plan hands over no partial list.
    EXPECT_TRUE(options_.targets.empty());
  }
  // Names differing in case are two names; an empty one is a name.
  EXPECT_TRUE(plan("[[target]]\nname = \"app\"\nmain = \"1.asm\"\n[[target]]\nname = \"App\"\nmain = \"2.asm\"\n"
                   "[[target]]\nname = \"\"\nmain = \"3.asm\"\n")
                  .ok());
}

TEST_F(PlanTargetsTest, ReadErrorsNameTheFileAndPosition) {
  // 70000 is past 65535, the largest 16-bit address. Column 10 is where the number starts, after
  // the nine characters of `origin = `.
  auto planned = plan("[assembler]\norigin = 70000\n");
  ASSERT_FALSE(planned.ok());
  EXPECT_TRUE(planned.error().starts_with(project_error("line 2, column 10: "))) << planned.error();

  RunOptions options;
  options.project = path("missing.toml");
  // Calls the planner directly, because the fixture's `plan` would create the project file first.
  auto missing = plan_targets(options, notices_);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("cannot read `" + path("missing.toml") + "`: ")) << missing.error();
}

TEST_F(PlanTargetsTest, WrittenFileCollisions) {
  struct Case {
    const char* toml;
    std::string error;  // empty: no collision
  };
  const std::string game_nex = path("game.nex");
  // Paths are compared after `.`, `..` and doubled slashes are resolved, but the message quotes
  // the later target's path as written, hence `out//game.bin`. Several targets here have no `main`
  // and are still checked. In the last row `artifacts` is an array read by position, whose fourth
  // element is the discard report, so `c` and `d` both name `d`.
  const Case cases[] = {
      {"[artifacts]\nlabels = \"all.labels\"\n[[target]]\nname = \"a\"\nmain = \"a.asm\"\n[[target]]\nname = \"b\"\n",
       "targets `a` and `b` both write the labels file `" + path("all.labels") + "`"},
      // A target's own path hides the shared one.
      {"[artifacts]\nlabels = \"all.labels\"\n[[target]]\nname = \"a\"\nmain = \"a.asm\"\n[[target]]\nname = \"b\"\n"
       "main = \"b.asm\"\nartifacts = { labels = \"b.labels\" }\n",
       ""},
      {"[[target]]\nname = \"a\"\noutput = \"build/../game.nex\"\n[[target]]\nname = \"b\"\noutput = \"game.nex\"\n",
       "targets `a` and `b` both write the output `" + game_nex + "`"},
      {"[[target]]\nname = \"a\"\noutput = \"./out/./game.bin\"\n[[target]]\nname = \"b\"\noutput = \"out//game.bin\"\n",
       "targets `a` and `b` both write the output `" + path("out//game.bin") + "`"},
      // ".." never climbs past the root.
      {"[[target]]\nname = \"a\"\noutput = \"/../../x.bin\"\n[[target]]\nname = \"b\"\noutput = \"/x.bin\"\n",
       "targets `a` and `b` both write the output `/x.bin`"},
      {"[[target]]\nname = \"a\"\noutput = \"sub/x.bin\"\n[[target]]\nname = \"b\"\noutput = \"x.bin\"\n", ""},
      // One target's labels file is another's output: the labels would replace the image.
      {"[[target]]\nname = \"a\"\noutput = \"x.bin\"\n[[target]]\nname = \"b\"\noutput = \"y.bin\"\n"
       "artifacts = { labels = \"x.bin\" }\n",
       "target `b` writes the labels file `" + path("x.bin") + "`: it is the output of target `a`; name another labels file"},
      // Judged by the file really written: game.bin in the nex format is game.nex.
      {"[[target]]\nname = \"a\"\noutput = \"game.bin\"\nformat = \"nex\"\n[[target]]\nname = \"b\"\n"
       "output = \"game.nex\"\n",
       "targets `a` and `b` both write the output `" + game_nex + "`"},
      {"[[target]]\nname = \"a\"\nmain = \"a.asm\"\nsld = 1\n[[target]]\nname = \"c\"\nmain = \"c.asm\"\n"
       "artifacts = [\"l\", \"s\", \"r\", \"d\"]\n[[target]]\nname = \"d\"\nmain = \"d.asm\"\n"
       "artifacts = { report_discards = \"d\" }\n",
       "targets `c` and `d` both write the discard report `" + path("d") + "`"},
  };
  for (const Case& c : cases) {
    auto planned = plan(c.toml);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the expectation fails, so `error()` is not called
      // on a good result.
      EXPECT_TRUE(planned.ok()) << c.toml << planned.error();
    } else {
      ASSERT_FALSE(planned.ok()) << c.toml;
      EXPECT_EQ(planned.error(), c.error) << c.toml;
    }
  }
  // The plan keeps its output as written even where the check used the format's file.
  ASSERT_TRUE(plan("[[target]]\nname = \"a\"\noutput = \"game.bin\"\nformat = \"nex\"\n").ok());
  EXPECT_EQ(options_.targets[0].settings.output, path("game.bin"));
}

TEST_F(PlanTargetsTest, ACommandLinePathInSeveralTargetsCollides) {
  RunOptions options;
  // A command-line path applies to each target, so with two targets both would write the same
  // file. The message shows it without the project folder, since such a path is not joined.
  options.settings.explicit_artifacts.labels = "out.labels";
  auto planned = plan("[[target]]\nname = \"a\"\n[[target]]\nname = \"b\"\n", options);
  ASSERT_FALSE(planned.ok());
  EXPECT_EQ(planned.error(), "targets `a` and `b` both write the labels file `out.labels`");
}

TEST_F(PlanTargetsTest, ASourceOnTheCommandLineDropsTheCheckedTargets) {
  RunOptions options;
  options.settings.source = "cli.asm";
  ASSERT_TRUE(plan("[project]\nmain = \"p.asm\"\n[[target]]\nname = \"a\"\nmain = \"a.asm\"\n", options).ok());
  // A source on the command line means that this one file is built: the planned targets are
  // dropped, and `[project] main` does not replace the source either.
  EXPECT_TRUE(options.targets.empty());
  EXPECT_EQ(options.settings.source, "cli.asm");

  // The first plan changed these options, so they are rebuilt before the second. That plan must
  // fail on the shared `o.bin`, which shows that targets are checked before they are dropped.
  options = RunOptions{};
  options.settings.source = "cli.asm";
  EXPECT_FALSE(plan("[[target]]\nname = \"a\"\noutput = \"o.bin\"\n[[target]]\nname = \"b\"\noutput = \"o.bin\"\n",
                    options)
                   .ok());
}

TEST_F(PlanTargetsTest, UnsupportedOutputExtensionWarnsAndChoosesBin) {
  ASSERT_TRUE(plan("[[target]]\nname = \"a\"\noutput = \"game.tap\"\n").ok());
  // An extension without a supported format is not an error: the plan succeeds with `bin` and the
  // user is told through the notice stream, not through the diagnostics list.
  EXPECT_EQ(options_.targets[0].settings.output_kind, OutputKind::Bin);
  EXPECT_EQ(notices_.str(), "Warning: Output format not supported by this build: tap\n");
}

TEST_F(PlanTargetsTest, AnArchiveOutputExtensionIsNoUnsupportedFormat) {
  ASSERT_TRUE(plan("[[target]]\nname = \"lib\"\narchive = true\nobjects = []\noutput = \"lib.qvlib\"\n").ok());
  // The leading slash in the check shows that the name was joined to a folder. An archive's
  // extension is not looked up as an output format, so no notice appears.
  EXPECT_TRUE(options_.targets[0].settings.output.ends_with("/lib.qvlib"));
  EXPECT_EQ(notices_.str(), "");
}

TEST(ResolveSettingPaths, JoinsRelativePathsToTheProjectFolder) {
  auto parsed = parse_project_file(R"(
[project]
name = "n"
main = "src/main.asm"
output = "/abs/out.bin"
[assembler]
include_dirs = ["inc", "/usr/inc"]
device = "zx48"
[[target]]
name = "t"
main = "t.asm"
objects = ["a.o"]
include_dirs = ["ti"]
artifacts = { sld = "t.sld" }
depends = ["u"]
)");
  ASSERT_TRUE(parsed.ok());
  ProjectFile project = std::move(parsed).value();
  // Rewrites the parsed project in place. Fields that hold paths change, in the project, the
  // assembler section and each target; names, the device and `depends` must not, since `depends`
  // lists targets and not files.
  resolve_setting_paths(project, "proj");
  EXPECT_EQ(project.project->main, "proj/src/main.asm");
  EXPECT_EQ(project.project->output, "/abs/out.bin");
  EXPECT_EQ(project.project->name, "n");
  EXPECT_EQ(project.assembler->include_dirs, (Texts{"proj/inc", "/usr/inc"}));
  EXPECT_EQ(project.assembler->device, "zx48");
  const TargetSection& t = project.target[0];
  EXPECT_EQ(t.main, "proj/t.asm");
  EXPECT_EQ(t.objects, Texts{"proj/a.o"});
  EXPECT_EQ(t.settings.include_dirs, Texts{"proj/ti"});
  EXPECT_EQ(t.artifacts->sld, "proj/t.sld");
  EXPECT_EQ(t.depends, Texts{"u"});

  EXPECT_EQ(project_base_folder("morvane.toml"), "");
  EXPECT_EQ(project_base_folder("proj/morvane.toml"), "proj");
  // The empty folder of a bare `morvane.toml` must leave a path as it is. Joining with a slash
  // regardless would turn `src/a.asm` into an absolute path.
  EXPECT_EQ(resolve_one_setting_path("", "src/a.asm"), "src/a.asm");
}

TEST(BuiltinProjectDefines, NameAndVersion) {
  ProjectFile project;
  EXPECT_TRUE(builtin_project_defines(project, std::nullopt).empty());
  // A target name works even without a `[project]` section. The quotes are part of the value, so
  // the define stands for a string.
  EXPECT_EQ(builtin_project_defines(project, std::string("t")), Texts{"__NAME__=\"t\""});
  project.project = ProjectSection{};
  project.project->name = "p";
  // Without a target name the project's own name is used; the last check shows the target's name
  // taking precedence, with `__NAME__` ahead of `__VERSION__`.
  EXPECT_EQ(builtin_project_defines(project, std::nullopt), Texts{"__NAME__=\"p\""});
  project.project->version = "2";
  EXPECT_EQ(builtin_project_defines(project, std::string("t")), (Texts{"__NAME__=\"t\"", "__VERSION__=\"2\""}));
}

}  // namespace
}  // namespace morvane
