#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "project/task_runner.hpp"

#include "test_folder.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test for the tasks to write into.
class TaskRunnerTest : public ::testing::Test {
 protected:

  std::string read(const std::string& name) const { return folder_.read(name); }

  Result<void, std::string> run(const std::vector<std::string>& commands, bool echo = true,
                                std::string phase = "pre") {
    out_.str("");
    return run_tasks(commands, phase, dir_.string(), echo, out_);
  }

  testing::TestFolder folder_{"morvane_tasks"};
  const fs::path dir_ = folder_.dir();
  std::ostringstream out_;
};

TEST_F(TaskRunnerTest, RunsEachLineInOrderInTheFolderAndEchoesIt) {
  ASSERT_TRUE(run({"echo one >> log", "echo two | tr a-z A-Z >> log", "pwd -P > where"}, true, "post").ok());
  EXPECT_EQ(read("log"), "one\nTWO\n");
  EXPECT_EQ(fs::path(read("where").substr(0, read("where").size() - 1)), fs::canonical(dir_));
  EXPECT_EQ(out_.str(),
            "[task:post] echo one >> log\n[task:post] echo two | tr a-z A-Z >> log\n[task:post] pwd -P > where\n");

  // Without echo nothing is printed; an empty list runs nothing at all.
  ASSERT_TRUE(run({"echo three >> log"}, false).ok());
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(read("log"), "one\nTWO\nthree\n");
  ASSERT_TRUE(run({}).ok());
  EXPECT_EQ(out_.str(), "");
}

TEST_F(TaskRunnerTest, TheEchoReachesTheTerminalBeforeTheTasksOwnOutput) {
  // Standard output pointed at a file, as a terminal would be shared: the echo line, still
  // buffered in the stream, must be out before the child writes to the same descriptor.
  const std::string captured = (dir_ / "stdout").string();
  std::cout.flush();
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(saved, 0);
  ASSERT_GE(file, 0);
  ::dup2(file, 1);
  ::close(file);
  auto ran = run_tasks({"echo from-the-task", "echo again"}, "pre", dir_.string(), true, std::cout);
  std::cout.flush();
  ::dup2(saved, 1);
  ::close(saved);
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(read("stdout"), "[task:pre] echo from-the-task\nfrom-the-task\n[task:pre] echo again\nagain\n");
}

TEST_F(TaskRunnerTest, AnEmptyFolderMeansTheCurrentOne) {
  const fs::path where = dir_ / "where";
  std::ostringstream out;
  ASSERT_TRUE(run_tasks({"pwd -P > '" + where.string() + "'"}, "pre", "", false, out).ok());
  EXPECT_EQ(read("where"), fs::current_path().string() + "\n");
}

TEST_F(TaskRunnerTest, TheFirstFailureStopsTheList) {
  struct Case {
    std::string failing;
    std::string message;
  };
  const Case cases[] = {
      {"exit 1", "task `exit 1` exited with status 1"},
      {"exit 255", "task `exit 255` exited with status 255"},
      {"false && true", "task `false && true` exited with status 1"},
      {"no-such-command-here", "task `no-such-command-here` exited with status 127"},
      // The line is the shell's command, never its options.
      {"-x", "task `-x` exited with status 127"},
      // Ended by a signal is never a success, whatever the shell would have returned.
      {"kill -KILL $$", "task `kill -KILL $$` was killed by signal 9"},
      {"kill -TERM $$", "task `kill -TERM $$` was killed by signal 15"},
      {"kill -SEGV $$", "task `kill -SEGV $$` was killed by signal 11"},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "log");
    auto ran = run({"echo before >> log", c.failing, "echo after >> log"});
    ASSERT_FALSE(ran.ok()) << c.failing;
    EXPECT_EQ(ran.error(), c.message);
    EXPECT_EQ(read("log"), "before\n") << c.failing;
    // The failing line was echoed, the one after it was not.
    EXPECT_EQ(out_.str(), "[task:pre] echo before >> log\n[task:pre] " + c.failing + "\n");
  }
}

TEST_F(TaskRunnerTest, EmptyAndBlankLinesSucceed) {
  EXPECT_TRUE(run({"", "   ", "true"}).ok());
  EXPECT_EQ(out_.str(), "[task:pre] \n[task:pre]    \n[task:pre] true\n");
}

TEST_F(TaskRunnerTest, AFolderThatCannotBeEnteredFailsTheStart) {
  std::ostringstream out;
  const std::string missing = (dir_ / "missing").string();
  auto ran = run_tasks({"touch made", "true"}, "pre", missing, true, out);
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "cannot run task `touch made`: No such file or directory");
  // The echo line comes first, even for a line that never started.
  EXPECT_EQ(out.str(), "[task:pre] touch made\n");
  EXPECT_FALSE(fs::exists(dir_ / "made"));
}

TEST_F(TaskRunnerTest, ALineHoldingANulIsNotCutShort) {
  const std::string line("touch made\0; touch other", 24);
  auto ran = run({line});
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "cannot run task `" + line + "`: Invalid argument");
  EXPECT_FALSE(fs::exists(dir_ / "made"));
}

TEST(TaskFolder, IsTheProjectFilesFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"morvane.toml", ""},
      {"game/morvane.toml", "game"},
      {"/work/game/morvane.toml", "/work/game"},
      {"/morvane.toml", "/"},
  };
  for (const auto& [project, folder] : cases) EXPECT_EQ(task_folder(project), folder) << project;
}

}  // namespace
}  // namespace morvane
