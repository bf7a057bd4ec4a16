// The build runner's tasks, link targets and archive targets, over plans made by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "link/link_command.hpp"
#include "project/build_runner.hpp"

#include "test_folder.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMain = "\tEXTERN print\n\tGLOBAL start\n\tSECTION code\nstart:\n\tld hl, 5\n\tcall print\n\tret\n";
constexpr const char* kLib = "\tGLOBAL print\n\tSECTION text\nprint:\n\tld a, (hl)\n\tret\n";

class BuildTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write("main.asm", kMain);
    write("lib.asm", kLib);
  }

  std::string path(const std::string& name) const { return folder_.path(name); }
  void write(const std::string& name, const std::string& text) const { folder_.write(name, text); }
  std::string read(const std::string& name) const { return folder_.read(name); }
  bool exists(const std::string& name) const { return folder_.exists(name); }

  // An assembled target writing an object.
  TargetPlan object(const std::string& name) const {
    TargetPlan p;
    p.name = name;
    p.settings.source = path(name + ".asm");
    p.settings.output = path(name + ".o");
    p.settings.output_kind = OutputKind::Obj;
    return p;
  }
  TargetPlan linked(const std::string& name, std::vector<std::string> objects, OutputKind kind = OutputKind::Bin) const {
    TargetPlan p;
    p.name = name;
    p.link = true;
    p.depends = {"main", "lib"};
    for (const auto& o : objects) p.objects.push_back(path(o));
    p.settings.output = path(name + ".bin");
    p.settings.output_kind = kind;
    return p;
  }
  // A project in the test's folder, so that its tasks run there.
  RunOptions project(std::vector<TargetPlan> targets) const {
    RunOptions o;
    o.project = path("morvane.toml");
    o.targets = std::move(targets);
    return o;
  }

  Result<void, BuildError> run(RunOptions options) {
    out_.str("");
    err_.str("");
    return build_targets(std::move(options), out_, err_);
  }

  testing::TestFolder folder_{"morvane_build_tasks"};
  const fs::path dir_ = folder_.dir();
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(BuildTasksTest, TasksRunAroundTheBuildInTheProjectFolder) {
  RunOptions o = project({object("main"), object("lib")});
  o.settings.verbosity = 1;
  o.pre_build = {"echo project-pre >> log"};
  o.post_build = {"echo project-post >> log", "test -f main.o && echo main-was-built >> log"};
  o.targets[0].pre_build = {"echo main-pre >> log"};
  o.targets[0].post_build = {"echo main-post >> log"};
  o.targets[1].post_build = {"echo lib-post >> log"};
  ASSERT_TRUE(run(std::move(o)).ok()) << out_.str() << err_.str();
  EXPECT_EQ(read("log"), "project-pre\nmain-pre\nmain-post\nlib-post\nproject-post\nmain-was-built\n");
  EXPECT_EQ(out_.str(),
            "[task:pre] echo project-pre >> log\n"
            "Info: building target `main`\n"
            "[task:pre] echo main-pre >> log\n"
            "[task:post] echo main-post >> log\n"
            "Info: building target `lib`\n"
            "[task:post] echo lib-post >> log\n"
            "\n2 built, 0 failed, 0 skipped\n"
            "[task:post] echo project-post >> log\n"
            "[task:post] test -f main.o && echo main-was-built >> log\n");

  // Quiet runs do not echo the tasks.
  RunOptions quiet = project({object("main")});
  quiet.pre_build = {"echo again >> log"};
  ASSERT_TRUE(run(std::move(quiet)).ok());
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(read("log"), "project-pre\nmain-pre\nmain-post\nlib-post\nproject-post\nmain-was-built\nagain\n");
}

TEST_F(BuildTasksTest, AFailingProjectTaskStopsTheRun) {
  // Before the build: nothing is selected or built, even an unknown --only name is not seen.
  RunOptions before = project({object("main")});
  before.pre_build = {"exit 4"};
  before.post_build = {"echo post >> log"};
  before.only = {"nothing"};
  auto failed = run(std::move(before));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, BuildError::Kind::Text);
  EXPECT_EQ(failed.error().message(), "task `exit 4` exited with status 4");
  EXPECT_FALSE(exists("main.o"));
  EXPECT_FALSE(exists("log"));

  // After the build: the targets stay built, the error is the run's.
  RunOptions after = project({object("main")});
  after.post_build = {"kill -KILL $$", "echo later >> log"};
  failed = run(std::move(after));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "task `kill -KILL $$` was killed by signal 9");
  EXPECT_TRUE(exists("main.o"));
  EXPECT_FALSE(exists("log"));
}

TEST_F(BuildTasksTest, AFailingTargetTaskFailsThatTarget) {
  // main's pre-build task fails: main is not built, its post-build task does not run, the
  // link that depends on it is skipped, and the project's post-build tasks do not run.
  RunOptions o = project({object("main"), object("lib"), linked("game", {"main.o", "lib.o"})});
  o.targets[0].pre_build = {"exit 2"};
  o.targets[0].post_build = {"echo main-post >> log"};
  o.post_build = {"echo project-post >> log"};
  auto failed = run(std::move(o));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "2 of 3 targets did not build");
  EXPECT_EQ(err_.str(), "Error: task `exit 2` exited with status 2\n");
  EXPECT_EQ(out_.str(),
            "main: failed\n"
            "game: skipped (depends on main, which did not build)\n"
            "\n1 built, 1 failed, 1 skipped\n");
  EXPECT_FALSE(exists("main.o"));
  EXPECT_TRUE(exists("lib.o"));
  EXPECT_FALSE(exists("log"));

  // A post-build task that fails fails its target, whose output stays written.
  RunOptions post = project({object("lib")});
  post.targets[0].post_build = {"exit 7"};
  failed = run(std::move(post));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(err_.str(), "Error: task `exit 7` exited with status 7\n");
  EXPECT_TRUE(exists("lib.o"));

  // In a single-target build the task's error is the run's own.
  RunOptions single;
  TargetPlan unnamed = object("lib");
  unnamed.name.clear();
  unnamed.pre_build = {"exit 3"};
  single.targets.push_back(unnamed);
  failed = run(std::move(single));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "task `exit 3` exited with status 3");
  EXPECT_EQ(out_.str() + err_.str(), "");
}

TEST_F(BuildTasksTest, ALinkTargetLinksItsObjectsAsTheLinkCommandDoes) {
  const struct {
    OutputKind kind;
    std::string extension;
  } kinds[] = {{OutputKind::Bin, "bin"}, {OutputKind::Hex, "hex"}};
  for (const auto& k : kinds) {
    TargetPlan game = linked("game", {"main.o", "lib.o"}, k.kind);
    game.settings.output = path("game." + k.extension);
    auto built = run(project({game, object("main"), object("lib")}));
    ASSERT_TRUE(built.ok()) << out_.str() << err_.str();

    const std::vector<std::string> inputs = {path("main.o"), path("lib.o")};
    const std::string reference = path("reference." + k.extension);
    ASSERT_TRUE(link_command(inputs, reference, k.kind, LinkSettings{}, std::nullopt, std::nullopt, LinkSideFiles{}).ok());
    EXPECT_FALSE(read("game." + k.extension).empty());
    EXPECT_EQ(read("game." + k.extension), read("reference." + k.extension)) << k.extension;
  }
}

TEST_F(BuildTasksTest, LinkTargetFailures) {
  // An object that cannot be read shows only which one.
  RunOptions missing = project({object("main"), object("lib"), linked("game", {"main.o", "gone.o"})});
  ASSERT_FALSE(run(std::move(missing)).ok());
  EXPECT_EQ(err_.str(), "Error: cannot read `" + path("gone.o") + "`\n");
  EXPECT_FALSE(exists("game.bin"));

  // A link error is its code and message, without the file or position.
  RunOptions undefined = project({object("main"), object("lib"), linked("game", {"main.o"})});
  auto failed = run(std::move(undefined));
  ASSERT_FALSE(failed.ok());
  const std::string printed = err_.str();
  ASSERT_EQ(printed.rfind("Error: 1", 0), 0u) << printed;
  EXPECT_NE(printed.find(": "), std::string::npos);
  EXPECT_NE(printed.find("print"), std::string::npos) << printed;
  EXPECT_EQ(printed.find(path("main.o") + ":"), std::string::npos) << printed;
  EXPECT_EQ(out_.str(), "game: failed\n\n2 built, 1 failed, 0 skipped\n");
  EXPECT_FALSE(exists("game.bin"));

  // In a single-target build the same failure is the run's error, as a text.
  RunOptions single = project({linked("", {"main.o"})});
  single.targets[0].depends.clear();
  failed = run(std::move(single));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, BuildError::Kind::Text);
  EXPECT_EQ("Error: " + failed.error().message() + "\n", printed);
}

TEST_F(BuildTasksTest, ArchiveTargetsAndTheirFailures) {
  TargetPlan lib;
  lib.name = "lib.a";
  lib.archive = true;
  lib.depends = {"main", "lib"};
  lib.objects = {path("main.o"), path("lib.o")};
  lib.settings.output = path("lib.a");
  // --test does not touch archive or link targets.
  RunOptions o = project({lib, object("main"), object("lib")});
  o.test = true;
  ASSERT_TRUE(run(std::move(o)).ok()) << out_.str() << err_.str();
  EXPECT_TRUE(exists("lib.a"));

  // Linked after main.o, the archive gives the member main.o lacks: the image of both objects.
  TargetPlan game = linked("game", {"main.o", "lib.a"});
  game.depends = {};
  ASSERT_TRUE(run(project({game})).ok()) << err_.str();
  ASSERT_TRUE(link_command(std::vector<std::string>{path("main.o"), path("lib.o")}, path("reference.bin"),
                           OutputKind::Bin, LinkSettings{}, std::nullopt, std::nullopt, LinkSideFiles{})
                  .ok());
  EXPECT_EQ(read("game.bin"), read("reference.bin"));

  // A member that cannot be read fails the target with the archive's path in front, and the
  // earlier archive stays as it was.
  const std::string before = read("lib.a");
  TargetPlan broken = lib;
  broken.depends.clear();
  broken.objects = {path("main.o"), path("gone.o")};
  auto failed = run(project({broken}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(err_.str().rfind("Error: " + path("lib.a") + ": ", 0), 0u) << err_.str();
  EXPECT_EQ(read("lib.a"), before);
}

}  // namespace
}  // namespace morvane
