/*
 * Checks the way from raw program arguments to an exit status. The first tests call the helpers
 * that split the include variable and collect argv. The Startup fixture then sends whole command
 * lines through run_startup in a folder of its own, and the RunCommand tests skip the parser and
 * hand ready options to run_command. Output goes to string streams, so each test can tell what was
 * written to standard output from what was written to standard error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/command_runner.hpp"
#include "cli/startup.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(SplitIncludeEnv, EmptyPiecesStay) {
  struct Case {
    std::optional<std::string_view> value;
    Args dirs;
  };
  // An empty value gives no folder at all, but as soon as there is a colon each side of it counts:
  // ":" gives two empty pieces and "a::b" gives three.
  const Case cases[] = {
      {std::nullopt, {}}, {"", {}},          {"/inc", {"/inc"}}, {"a::b", {"a", "", "b"}},
      {"a:", {"a", ""}},  {":a", {"", "a"}}, {":", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_include_env(c.value), c.dirs) << c.value.value_or("<unset>");
}

TEST(CollectArguments, RefusesInvalidUtf8) {
  char prog[] = "morvane";
  char good[] = "caf\xc3\xa9.asm";
  // The byte 0xff cannot occur anywhere in UTF-8, while the two bytes c3 a9 in `good` are a valid
  // character.
  char bad[] = "x\xff.asm";
  char* ok_argv[] = {prog, good};
  auto ok = collect_arguments(2, ok_argv);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (Args{"morvane", "caf\xc3\xa9.asm"}));
  char* bad_argv[] = {prog, good, bad};
  auto refused = collect_arguments(3, bad_argv);
  ASSERT_FALSE(refused.ok());
  // Arguments are counted from the program name as 0, so `bad` is number 2.
  EXPECT_EQ(refused.error(), "morvane: argument 2 is not valid UTF-8");
  // With a count of 0 the null argv must not be read; the program name is filled in instead.
  auto empty = collect_arguments(0, nullptr);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Args{"morvane"});
}

// One whole run from the arguments to the exit status, in an empty folder.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id separates test processes running at the same time, the counter the tests
    // within one process.
    dir_ = fs::temp_directory_path() / fmt::format("morvane-startup-{}-{}", ::getpid(), counter_++);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    std::ofstream("a.asm") << "; test\n";
  }
  void TearDown() override {
    // The working folder belongs to the whole process, so it is put back before the folder it
    // points to is deleted.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Puts the program name in front, as argv has it, and empties both streams first, so that a test
  // can call it repeatedly and see the output of the last run alone.
  int run(Args words) {
    words.insert(words.begin(), "morvane");
    out_.str("");
    err_.str("");
    return run_startup(words, {}, ConsoleStreams{out_, err_});
  }
  std::ostringstream out_, err_;
  fs::path old_, dir_;
  // Static because GoogleTest builds a new fixture object for each test; an ordinary member would
  // start at 0 every time.
  static inline int counter_ = 0;
};

TEST_F(Startup, ExitStatusAndStreams) {
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out_.str(), "Morvane 2.3.0\n");
  EXPECT_EQ(err_.str(), "");

  EXPECT_EQ(run({"--nope"}), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(),
            "error: unexpected argument '--nope' found\n\nUsage: morvane [OPTIONS] [SOURCE] [OUTPUT]\n"
            "       morvane <COMMAND>\n\nFor more information, try '--help'.\n");
}

TEST_F(Startup, DeprecationWarningIsPrintedThenTheCommandRuns) {
  EXPECT_EQ(run({"-n", "-t", "zx48", "a.asm"}), 0);
  // The warning goes to standard output and leaves the status at 0.
  EXPECT_EQ(out_.str(), "Warning [W1103]: `-t` is deprecated; use `-d`\n");
  EXPECT_EQ(err_.str(), "");
  EXPECT_TRUE(fs::exists("a.bin"));
}

TEST_F(Startup, UpdateCheckIsNotPretended) {
  EXPECT_EQ(run({"--check-updates", "-n"}), 1);
  EXPECT_EQ(err_.str(), "morvane: `--check-updates` is not supported yet\n");
}

TEST(RunCommand, InitFailureEndsWithItsMessage) {
  // Every value is given, so nothing is asked, and the format check fails before any write.
  command::Init init{"demo", "zxnext", "NEX", "main.asm", true};
  std::ostringstream out, err;
  RunOptions options;
  options.command = init;
  // Format names are matched with their case: `NEX` is refused although `nex` is in the list.
  EXPECT_EQ(run_command(std::move(options), ConsoleStreams{out, err}), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "init failed: unknown format `NEX`, expected one of nex, bin, sna, hex\n");
}

TEST(RunCommand, ImageReadsTheImagesFile) {
  const std::string missing = ::testing::TempDir() + "no-such-images.toml";
  command::Image image;
  image.name = "game";
  image.project = "morvane.toml";
  image.images = missing;
  std::ostringstream out, err;
  RunOptions options;
  options.command = image;
  EXPECT_EQ(run_command(std::move(options), ConsoleStreams{out, err}), 1);
  // The message names the path given in `images`, which shows that the option got as far as the
  // reader.
  EXPECT_EQ(out.str(), "Fatal Error: cannot read `" + missing + "`: No such file or directory\n");
  EXPECT_EQ(err.str(), "");
}

TEST(RunCommand, LinkReachesTheLinker) {
  const std::string missing = ::testing::TempDir() + "no-such-object.o";
  LinkArgs args;
  args.inputs = {missing};
  args.output = ::testing::TempDir() + "never-written.bin";
  std::ostringstream out, err;
  RunOptions options;
  options.command = command::Link{args, OutputKind::Bin};
  EXPECT_EQ(run_command(std::move(options), ConsoleStreams{out, err}), 1);
  EXPECT_EQ(out.str(), "Fatal Error: cannot read `" + missing + "`: No such file or directory\n");
  EXPECT_EQ(err.str(), "");
}

TEST(RunCommand, DumpAndArReachTheObjectFiles) {
  const std::string missing = ::testing::TempDir() + "no-such-object.o";
  for (CliCommand command :
       {CliCommand{command::Dump{missing}}, CliCommand{command::Ar{ArArgs{missing, {}, true}}}}) {
    std::ostringstream out, err;
    RunOptions options;
    options.command = command;
    EXPECT_EQ(run_command(std::move(options), ConsoleStreams{out, err}), 1);
    EXPECT_EQ(out.str(), "");
    // Here the message goes to standard error without the "Fatal Error:" start that the link and
    // image commands print on standard output.
    EXPECT_EQ(err.str(), missing + ": No such file or directory\n");
  }
}

}  // namespace
}  // namespace morvane
