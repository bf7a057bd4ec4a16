/*
 * Runs build_targets over hand-made target plans in a temporary folder, then checks the files left
 * on disk, the returned BuildError and the text sent to the two streams. A single unnamed target
 * hands its failure back as the result. Several named targets get a status line for each one that
 * fails or is skipped, a summary of counts, and one error that says how many did not build. The
 * run helper empties both streams first, so after it they hold the text of the latest build only.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "project/build_runner.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder per test, removed afterwards.
class BuildRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / fmt_name(info->name());
    // A folder left by a killed run could carry the same name if the process id comes round again,
    // so it is cleared before use.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The test name keeps tests of one process apart, and the process id keeps apart test processes
  // that run at the same time.
  static std::string fmt_name(const std::string& test) { return "morvane_build_runner_" + test + "_" + std::to_string(::getpid()); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode keeps the newlines as given. The temporary stream closes at the end of the
  // statement, so the text is on disk before a build reads it.
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name, std::ios::binary) << text; }
  Bytes read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened reads as no
    // bytes, so a missing output shows as a failed comparison and not as an exception.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

  // A plan for `source` written to `output`, as the front end makes it without a project.
  TargetPlan plan(const std::string& source, const std::string& output, OutputKind kind = OutputKind::Bin,
                  std::string name = "") const {
    // Only the paths are set up here. The source need not exist, and tests that want it must call
    // write first.
    TargetPlan p;
    p.name = std::move(name);
    p.settings.source = path(source);
    p.settings.output = path(output);
    p.settings.output_kind = kind;
    return p;
  }

  Result<void, BuildError> run(RunOptions options) {
    out_.str("");
    err_.str("");
    return build_targets(std::move(options), out_, err_);
  }
  Result<void, BuildError> run_one(TargetPlan p) {
    RunOptions options;
    options.targets.push_back(std::move(p));
    return run(std::move(options));
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// The bytes below follow from these lines: ld a,2 is 3E 02, call $1601 is CD 01 16 with the low
// address byte first, ld a,65 is 3E 41, rst $10 is D7 and ret is C9. The org line sets the address
// and emits nothing.
constexpr const char* kProgram = "\torg $8000\n\tld a,2\n\tcall $1601\n\tld a,65\n\trst $10\n\tret\n";
const Bytes kProgramBytes = {0x3E, 0x02, 0xCD, 0x01, 0x16, 0x3E, 0x41, 0xD7, 0xC9};

TEST_F(BuildRunnerTest, WritesTheBinaryAndTheHexFile) {
  write("game.asm", kProgram);
  ASSERT_TRUE(run_one(plan("game.asm", "game.bin")).ok()) << out_.str();
  EXPECT_EQ(read("game.bin"), kProgramBytes);

  ASSERT_TRUE(run_one(plan("game.asm", "game.hex", OutputKind::Hex)).ok()) << out_.str();
  const std::string hex(reinterpret_cast<const char*>(read("game.hex").data()), read("game.hex").size());
  // An Intel HEX record: 09 data bytes, address 8000, type 00, the data, then the checksum. The
  // bytes before the checksum add up to 3CC hex; the low byte CC negated is 34. The second record
  // is the standard end-of-file mark.
  EXPECT_EQ(hex, ":098000003E02CD01163E41D7C934\n:00000001FF\n");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(BuildRunnerTest, FailedAssemblyPrintsItsErrorsOnceSortedAndWritesNothing) {
  write("bad.asm", "\tld q,1\n\torg $8000\n\tjp nowhere\n");
  auto built = run_one(plan("bad.asm", "bad.bin"));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind, BuildError::Kind::AssemblyFailed);
  const std::string printed = out_.str();
  const auto first = printed.find("bad.asm:1:");
  const auto second = printed.find("bad.asm:3:");
  ASSERT_NE(first, std::string::npos) << printed;
  ASSERT_NE(second, std::string::npos) << printed;
  EXPECT_LT(first, second);
  EXPECT_EQ(printed.find("bad.asm:1:", first + 1), std::string::npos);  // printed once
  EXPECT_FALSE(exists("bad.bin"));

  // The caller's printing rule prints nothing more for it.
  std::ostringstream out, err;
  print_build_error(built.error(), out, err);
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST_F(BuildRunnerTest, FailedBuildKeepsAnEarlierGoodOutput) {
  write("game.asm", kProgram);
  ASSERT_TRUE(run_one(plan("game.asm", "game.bin")).ok());
  // The second operand is missing, so this version of the same source cannot assemble while
  // game.bin from the build above is still there.
  write("game.asm", "\torg $8000\n\tld a,\n");
  ASSERT_FALSE(run_one(plan("game.asm", "game.bin")).ok());
  EXPECT_EQ(read("game.bin"), kProgramBytes);
  // Looking at the whole folder also catches a temporary file that a failed build might leave
  // beside the output.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "game.asm" || name == "game.bin") << "left behind: " << name;
  }
}

TEST_F(BuildRunnerTest, RefusesToWriteOverTheSource) {
  write("game.bin", kProgram);
  write("a.asm", kProgram);
  const std::pair<std::string, std::string> cases[] = {{"game.bin", "game.bin"}, {"a.asm", "a.asm"}};
  for (const auto& [source, output] : cases) {
    const Bytes before = read(source);
    auto built = run_one(plan(source, output));
    ASSERT_FALSE(built.ok()) << source;
    EXPECT_EQ(built.error().kind, BuildError::Kind::Text);
    EXPECT_NE(built.error().message().find("it is the source file"), std::string::npos) << built.error().message();
    EXPECT_EQ(read(source), before);
  }
  // Through another spelling of the same path, too.
  const Bytes before = read("a.asm");
  TargetPlan p = plan("a.asm", "a.asm");
  // The extra dot changes the text of the path but not the file it names, so comparing the two
  // strings would not be enough to protect the source.
  p.settings.output = (dir_ / "." / "a.asm").string();
  EXPECT_FALSE(run_one(p).ok());
  EXPECT_EQ(read("a.asm"), before);
}

TEST_F(BuildRunnerTest, RefusesTwoOutputsThatAreOneFile) {
  write("game.asm", kProgram);
  // The members are pointers to fields of BuildSettings, so one loop can set a different side file
  // in each row. An empty message means that only the common start of the text is checked for that
  // row.
  struct Case {
    std::string BuildSettings::*side;
    std::string side_path;
    std::string BuildSettings::*other;  // a second side file, or null
    std::string other_path;
    std::string message;
  };
  const std::string image = path("game.bin");
  const Case cases[] = {
      {&BuildSettings::labels, image, nullptr, "",
       "refusing to write the labels file `" + image + "`: it is the output file `" + image +
           "`; name another labels file"},
      {&BuildSettings::sld, path("./game.bin"), nullptr, "",
       "refusing to write the sld file `" + path("./game.bin") + "`: it is the output file `" + image +
           "`; name another sld file"},
      {&BuildSettings::reloc, image, nullptr, "", ""},
      {&BuildSettings::report_discards, image, nullptr, "", ""},
      // Two side files, the image apart; the later one in writing order is named.
      {&BuildSettings::sld, path("game.map"), &BuildSettings::labels, path("game.map"),
       "refusing to write the sld file `" + path("game.map") + "`: it is the labels file `" + path("game.map") +
           "`; name another sld file"},
  };
  for (const auto& c : cases) {
    // Each round puts back known contents, so the check after the refused build cannot pass on
    // what an earlier round left.
    write("game.bin", "earlier");
    TargetPlan p = plan("game.asm", "game.bin");
    p.settings.*c.side = c.side_path;
    if (c.other) p.settings.*c.other = c.other_path;
    auto built = run_one(p);
    ASSERT_FALSE(built.ok()) << c.side_path;
    EXPECT_EQ(built.error().kind, BuildError::Kind::Text);
    if (!c.message.empty()) {
      EXPECT_EQ(built.error().message(), c.message);
    }
    EXPECT_NE(built.error().message().find("refusing to write the "), std::string::npos) << built.error().message();
    // Refused before anything was written.
    EXPECT_EQ(read("game.bin"), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "game.asm" || name == "game.bin") << "written: " << name;
    }
  }
  // A side file that only shares the name the image would have had before its extension
  // was adjusted is a file of its own.
  fs::remove(dir_ / "game.bin");
  // Hex output turns the requested game.bin into game.hex. That frees the name game.bin for the
  // labels file, so the clash check has to use the adjusted path.
  TargetPlan hex = plan("game.asm", "game.bin", OutputKind::Hex);
  hex.settings.labels = path("game.bin");
  ASSERT_TRUE(run_one(hex).ok()) << out_.str();
  EXPECT_TRUE(exists("game.hex"));
  EXPECT_TRUE(exists("game.bin"));
}

// With one unnamed target the unreadable source comes back as the run's own diagnostic.
// MissingSourceFailsOnlyThatTarget covers the named case, where it goes to the error stream.
TEST_F(BuildRunnerTest, UnreadableSourceIsADiagnostic) {
  auto built = run_one(plan("missing.asm", "missing.bin"));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind, BuildError::Kind::Diagnostic);
  EXPECT_FALSE(exists("missing.bin"));
}

TEST_F(BuildRunnerTest, ShowsProgressAndTimeWhenVerbose) {
  write("game.asm", kProgram);
  TargetPlan p = plan("game.asm", "game.bin");
  p.settings.verbosity = 1;
  ASSERT_TRUE(run_one(p).ok());
  // Only the text up to the bracket is compared, since the time after it differs from run to run.
  EXPECT_NE(out_.str().find("Info: assembly complete ["), std::string::npos) << out_.str();
}

TEST_F(BuildRunnerTest, UnusedLabelsFollowTheLintTable) {
  // spare ends with RET: a label whose code runs on into the next one is a fall-through
  // source of the decide pass and is not reported.
  write("u.asm", "\torg $8000\nstart:\tjp main\nspare:\tret\nmain:\tret\n");
  // No level means that the lint table is left alone: unused labels are then reported but the
  // build succeeds. Allow silences the report, and Deny reports and fails the build.
  struct Case {
    std::optional<LintLevel> level;
    bool ok;
    bool reported;
  };
  const Case cases[] = {{std::nullopt, true, true}, {LintLevel::Allow, true, false}, {LintLevel::Deny, false, true}};
  for (const auto& c : cases) {
    // Without this, the binary from an earlier round would still exist in the Deny round, where
    // the build must write none.
    fs::remove(dir_ / "u.bin");
    TargetPlan p = plan("u.asm", "u.bin");
    p.settings.find_unused = true;
    if (c.level) p.settings.lints.entries[1049] = *c.level;
    RunOptions options;
    options.targets.push_back(std::move(p));
    auto built = run(std::move(options));
    EXPECT_EQ(built.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(built.error().kind, BuildError::Kind::AssemblyFailed);
    }
    EXPECT_EQ(exists("u.bin"), c.ok);
    const std::string printed = out_.str();
    EXPECT_EQ(printed.find("unused label spare") != std::string::npos, c.reported) << printed;
    // start is reported as well, because nothing refers to it, even though it is the first code of
    // the program. main is spared by the jump to it.
    EXPECT_EQ(printed.find("unused label start") != std::string::npos, c.reported) << printed;
    EXPECT_EQ(printed.find("unused label main"), std::string::npos) << printed;
    if (c.reported) {
      EXPECT_LT(printed.find("label start"), printed.find("label spare"));  // by line
    }
  }
}

TEST_F(BuildRunnerTest, TheExampleProgramBuildsCleanly) {
  // The source name given here is a placeholder; the next line replaces it with a path in the
  // source tree.
  TargetPlan p = plan("unused", "hello.bin");
  p.settings.source = std::string(MORVANE_SOURCE_DIR) + "/examples/hello.asm";
  ASSERT_TRUE(run_one(p).ok()) << out_.str();
  EXPECT_EQ(out_.str(), "");  // not even a warning
  const Bytes image = read("hello.bin");
  const std::string greeting = "Hello from morvane!\r";
  // The image must end in the 20 greeting characters and a zero byte. Asking for more than 21
  // bytes keeps the slice below inside the image and shows that code comes before the text.
  ASSERT_GT(image.size(), greeting.size() + 1);
  EXPECT_EQ(std::string(image.end() - static_cast<long>(greeting.size()) - 1, image.end() - 1), greeting);
  EXPECT_EQ(image.back(), 0);
}

// --- Several targets --------------------------------------------------------------------

TEST_F(BuildRunnerTest, OrdersTargetsByTheirDependencies) {
  write("a.asm", "\tdb 1\n");
  write("b.asm", "\tdb 2\n");
  write("c.asm", "\tdb 3\n");
  RunOptions options;
  // The targets are listed as c, b, a while c needs b and b needs a, so building in list order
  // would give the reverse of the order checked below.
  options.targets.push_back(plan("c.asm", "c.bin", OutputKind::Bin, "c"));
  options.targets.push_back(plan("b.asm", "b.bin", OutputKind::Bin, "b"));
  options.targets.push_back(plan("a.asm", "a.bin", OutputKind::Bin, "a"));
  options.targets[0].depends = {"b"};
  options.targets[1].depends = {"a"};
  // The verbosity is set on the run and not on a single plan; it brings out the progress lines
  // that the order is read from.
  options.settings.verbosity = 1;
  ASSERT_TRUE(run(std::move(options)).ok()) << out_.str();
  const std::string printed = out_.str();
  const auto pa = printed.find("building target `a`");
  const auto pb = printed.find("building target `b`");
  const auto pc = printed.find("building target `c`");
  ASSERT_NE(pa, std::string::npos);
  EXPECT_LT(pa, pb);
  EXPECT_LT(pb, pc);
  EXPECT_NE(printed.find("\n3 built, 0 failed, 0 skipped\n"), std::string::npos) << printed;
  EXPECT_EQ(read("c.bin"), Bytes{3});
}

TEST_F(BuildRunnerTest, SkipsTheDependantsOfAFailedTarget) {
  write("a.asm", "\tld q,1\n");
  write("b.asm", "\tdb 2\n");
  RunOptions options;
  options.targets.push_back(plan("a.asm", "a.bin", OutputKind::Bin, "a"));
  options.targets.push_back(plan("b.asm", "b.bin", OutputKind::Bin, "b"));
  options.targets.push_back(plan("b.asm", "c.bin", OutputKind::Bin, "c"));
  options.targets[1].depends = {"a"};
  // c does not depend on the failed target directly. It is skipped because b was, and its line
  // names b, the nearest cause. The source of b and c is good, so only the dependency can stop
  // them.
  options.targets[2].depends = {"b"};
  auto built = run(std::move(options));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message(), "3 of 3 targets did not build");
  const std::string printed = out_.str();
  EXPECT_NE(printed.find("a: failed\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("b: skipped (depends on a, which did not build)\n"), std::string::npos);
  EXPECT_NE(printed.find("c: skipped (depends on b, which did not build)\n"), std::string::npos);
  EXPECT_NE(printed.find("\n0 built, 1 failed, 2 skipped\n"), std::string::npos);
  EXPECT_FALSE(exists("b.bin"));
}

TEST_F(BuildRunnerTest, SelectionAndOrderErrorsNameTheProjectFile) {
  // x.asm is never written, so the errors below must come from choosing and ordering the targets,
  // before a source is opened.
  auto named = [&](std::vector<std::pair<std::string, std::vector<std::string>>> specs) {
    RunOptions options;
    options.project = "morvane.toml";
    for (auto& [name, deps] : specs) {
      TargetPlan p = plan("x.asm", name + ".bin", OutputKind::Bin, name);
      p.depends = deps;
      options.targets.push_back(std::move(p));
    }
    return options;
  };
  {
    RunOptions options = named({{"a", {}}, {"b", {}}});
    // A known name beside an unknown one does not save the run. The help text lists the declared
    // targets in their given order.
    options.only = {"a", "zzz"};
    auto built = run(std::move(options));
    ASSERT_FALSE(built.ok());
    ASSERT_TRUE(built.error().diagnostic);
    EXPECT_EQ(built.error().diagnostic->code, 1141u);
    EXPECT_EQ(built.error().diagnostic->file, "morvane.toml");
    EXPECT_EQ(built.error().diagnostic->help, std::optional<std::string>("targets declared: a, b"));
  }
  {
    auto built = run(named({{"a", {"nope"}}}));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().diagnostic->code, 1142u);
  }
  {
    // a and b wait for each other, d waits for itself, and c is in no cycle but waits for a. None
    // of the four can ever be placed, so the message names c too.
    auto built = run(named({{"a", {"b"}}, {"b", {"a"}}, {"c", {"a"}}, {"d", {"d"}}}));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().diagnostic->code, 1077u);
    EXPECT_NE(built.error().diagnostic->message.find("a, b, c, d"), std::string::npos)
        << built.error().diagnostic->message;
  }
  {
    // Unselected targets' dependencies are never looked at; nothing selected builds nothing.
    RunOptions options = named({{"a", {"nope"}}});
    // With no names in only, the default targets are the ones chosen. Here there are none, so the
    // unknown dependency goes unnoticed and the run succeeds in silence.
    options.targets[0].is_default = false;
    EXPECT_TRUE(run(std::move(options)).ok());
    EXPECT_EQ(out_.str(), "");
  }
}

// The targets do not depend on each other, so b is still built after a fails. The cause goes to
// the error stream, while the result only counts the failures.
TEST_F(BuildRunnerTest, MissingSourceFailsOnlyThatTarget) {
  write("b.asm", "\tdb 2\n");
  RunOptions options;
  options.targets.push_back(plan("a.asm", "a.bin", OutputKind::Bin, "a"));
  options.targets.push_back(plan("b.asm", "b.bin", OutputKind::Bin, "b"));
  auto built = run(std::move(options));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message(), "1 of 2 targets did not build");
  EXPECT_NE(err_.str().find("Error: target `a`: source file `" + path("a.asm") + "` does not exist\n"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(read("b.bin"), Bytes{2});
}

TEST_F(BuildRunnerTest, TestResultsOfNamedTargets) {
  write("none.asm", "\torg $8000\n\tret\n");
  // Doubling 21 gives 42, so this test passes. In bad.asm the same routine turns 1 into 2 while
  // the test asks for 3, so it assembles well and fails only when run.
  write("lib.asm",
        "\torg $8000\ndouble: add a,a\n\tret\n"
        "!test \"doubles\"\n\tld a,21\n\tcall double\n\thalt\n\tassert_reg a, 42\n!endtest\n");
  write("bad.asm",
        "\torg $8000\ndouble: add a,a\n\tret\n"
        "!test \"doubles\"\n\tld a,1\n\tcall double\n\thalt\n\tassert_reg a, 3\n!endtest\n");
  RunOptions options;
  options.test = true;
  options.targets.push_back(plan("none.asm", "none.bin", OutputKind::Bin, "none"));
  options.targets.push_back(plan("lib.asm", "lib.bin", OutputKind::Bin, "lib"));
  options.targets.push_back(plan("bad.asm", "bad.bin", OutputKind::Bin, "bad"));
  auto built = run(std::move(options));
  ASSERT_FALSE(built.ok());
  // A target without tests counts as built, so only the failing one is in the count.
  EXPECT_EQ(built.error().message(), "1 of 3 targets did not build");
  const std::string printed = out_.str();
  EXPECT_NE(printed.find("none: test result: no tests\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("lib: test result: 1 passed, 0 failed\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("bad: test result: 0 passed, 1 failed\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("bad: failed\n"), std::string::npos) << printed;
  EXPECT_TRUE(exists("bad.bin"));  // the outputs are written before the tests run
}

// --- Printing and texts -----------------------------------------------------------------

TEST(BuildErrorPrinting, FollowsTheOneRule) {
  AsmDiagnostic diag;
  diag.file = "x.asm";
  diag.message = "broken";
  // on_out says whether the diagnostic's text must reach the output stream, and err is the exact
  // text for the error stream.
  struct Case {
    BuildError error;
    bool on_out;
    std::string err;
  };
  // A failed assembly prints nothing, since its errors were already shown during the build. A
  // plain text goes to the error stream, and a context over a plain cause shows the context
  // without the cause. With a diagnostic inside it is the other way round: the diagnostic goes to
  // the output stream and the context is left out.
  const Case cases[] = {
      {BuildError::assembly_failed(), false, ""},
      {BuildError::of_text("no luck"), false, "Error: no luck\n"},
      {BuildError::context_over("cannot read `a.o`", std::string("No such file")), false,
       "Error: cannot read `a.o`\n"},
      {BuildError::of_diagnostic(diag), true, ""},
      {BuildError::context_over("cannot write `x.bin`", diag), true, ""},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    print_build_error(c.error, out, err);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(out.str().find("broken") != std::string::npos, c.on_out);
    EXPECT_EQ(out.str().find("cannot write"), std::string::npos);  // the context text is dropped
  }
}

TEST(AssemblySeconds, ShortestDecimal) {
  // Milliseconds become seconds with no trailing zeros: 1500 gives 1.5, 2000 gives 2 without a
  // point, and 1 still keeps all three decimals as 0.001.
  const std::pair<std::uint64_t, const char*> cases[] = {{1500, "1.5"}, {2000, "2"}, {250, "0.25"}, {0, "0"}, {1, "0.001"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(assembly_seconds_text(ms), text);
}

}  // namespace
}  // namespace morvane
