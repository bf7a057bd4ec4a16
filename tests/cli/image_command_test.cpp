// The `image` command over plans made by hand: the content checks of the images file, the
// resolution of target names to the files they write, and the build, archive and link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/image_command.hpp"
#include "link/link_command.hpp"

#include "test_folder.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMain = "\tEXTERN print\n\tGLOBAL start\n\tSECTION code\nstart:\n\tld hl, 5\n\tcall print\n\tret\n";
constexpr const char* kLib = "\tGLOBAL print\n\tSECTION text\nprint:\n\tld a, (hl)\n\tret\n";

// Paths in an images file are relative to the current folder: each case runs in a fresh one.
class ImageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
    write("main.asm", kMain);
    write("lib.asm", kLib);
  }
  void TearDown() override {
    fs::current_path(old_);
  }

  static void write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Assembled targets main and lib (objects, their outputs named .bin as a planner may leave
  // them) and, when asked, a link target and an archive target over them.
  static std::vector<TargetPlan> project_targets() {
    std::vector<TargetPlan> targets;
    for (const char* name : {"main", "lib"}) {
      TargetPlan p;
      p.name = name;
      p.settings.source = std::string(name) + ".asm";
      p.settings.output = std::string(name) + ".bin";
      p.settings.output_kind = OutputKind::Obj;
      targets.push_back(p);
    }
    TargetPlan libs;
    libs.name = "libs";
    libs.archive = true;
    libs.is_default = false;
    libs.depends = {"lib"};
    libs.objects = {"lib.o"};
    libs.settings.output = "libs.bin";  // as written, whatever its extension
    targets.push_back(libs);
    return targets;
  }

  int run(const std::string& name, std::string images_text) {
    write("images.toml", images_text);
    return run_named(name);
  }
  int run_named(const std::string& name) {
    command::Image image;
    image.name = name;
    image.project = "morvane.toml";
    image.images = "images.toml";
    image.defines = {"LEVEL=3"};
    image.include_dirs = {"/env/include"};
    out_.str("");
    err_.str("");
    planned_ = 0;
    return run_image_with_planner(image, ConsoleStreams{out_, err_}, [this](RunOptions& options) {
      ++planned_;
      seen_ = options;
      if (planner_error_) return Result<void, std::string>(Err{*planner_error_});
      options.targets = targets_;
      return Result<void, std::string>();
    });
  }

  fs::path old_;
  testing::TestFolder folder_{"morvane_image"};
  const fs::path dir_ = folder_.dir();
  std::ostringstream out_, err_;
  std::vector<TargetPlan> targets_ = project_targets();
  std::optional<std::string> planner_error_;
  int planned_ = 0;
  RunOptions seen_;
};

TEST_F(ImageCommandTest, BuildsTheNamedTargetsThenTheArchiveThenLinks) {
  const int status = run("game", R"(
[[image]]
name = "game"
objects = ["main"]
output = "game.bin"
export_labels = "game.labels"
archive = { name = "game.a", objects = ["lib"] }
)");
  ASSERT_EQ(status, 0) << out_.str() << err_.str();
  // An ordinary build of two targets: its summary, then nothing from the archive or the link.
  EXPECT_EQ(out_.str(), "\n2 built, 0 failed, 0 skipped\n");
  EXPECT_EQ(err_.str(), "");

  // The project build of the image: only what it names, no update notice, the defines given.
  EXPECT_EQ(planned_, 1);
  EXPECT_EQ(seen_.project, "morvane.toml");
  EXPECT_EQ(seen_.only, (std::vector<std::string>{"main", "lib"}));
  EXPECT_TRUE(seen_.nologo);
  EXPECT_FALSE(seen_.all || seen_.test);
  EXPECT_EQ(seen_.settings.defines, (std::vector<std::string>{"LEVEL=3"}));

  // The assembled targets wrote objects under the names their format gives, the archive was
  // made from lib's, and the image equals the link of main's object and the archive.
  EXPECT_TRUE(fs::exists("main.o") && fs::exists("lib.o") && fs::exists("game.a"));
  EXPECT_FALSE(fs::exists("libs.bin"));  // not named, so not built
  ASSERT_TRUE(link_command(std::vector<std::string>{"main.o", "lib.o"}, "reference.bin", OutputKind::Bin,
                           LinkSettings{}, std::nullopt, std::nullopt, LinkSideFiles{})
                  .ok());
  EXPECT_EQ(read("game.bin"), read("reference.bin"));
  EXPECT_NE(read("game.labels").find("start"), std::string::npos);
}

TEST_F(ImageCommandTest, ResolvesTargetsToTheFilesTheyWrite) {
  const std::vector<TargetPlan> targets = project_targets();
  const ImageMembersContext context{targets, "imgs.toml", "game", "proj.toml"};
  EXPECT_EQ(check_image_members(context, "main").value(), "main.o");  // assembled: its format's extension
  EXPECT_EQ(check_image_members(context, "libs").value(), "libs.bin");  // archive: as planned

  std::vector<TargetPlan> nex = targets;
  nex[0].settings.output_kind = OutputKind::Nex;
  nex[0].settings.output = "game.bin";
  nex[1].link = true;
  const ImageMembersContext nex_context{nex, "imgs.toml", "game", "proj.toml"};
  EXPECT_EQ(check_image_members(nex_context, "main").value(), "game.nex");
  EXPECT_EQ(check_image_members(nex_context, "lib").value(), "lib.bin");  // a link target's, as planned

  auto missing = check_image_members(context, "Main");  // names compare exactly
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "`imgs.toml`'s image `game` names `Main`, which `proj.toml` does not declare");
}

TEST_F(ImageCommandTest, ContentErrorsStopBeforeAnythingIsPlannedOrBuilt) {
  struct Case {
    std::string label;
    std::string images;  // empty: no images file at all
    std::string request;
    int planned;             // how often the planner ran
    std::string stdout_has;  // a diagnostic on standard output
    std::string stderr_is;
  };
  const std::string undeclared_file = R"(
[[image]]
name = "game"
objects = ["main", "nope"]
output = "game.bin"
)";
  const Case cases[] = {
      {"unreadable", "", "game", 0, "cannot read `images.toml`: No such file or directory", ""},
      {"not toml", "[[image]\n", "game", 0, "line 1, column 9: ", ""},
      {"missing output", "[[image]]\nname = \"game\"\n", "game", 0, "missing field `output`", ""},
      {"archive without objects", "[[image]]\nname = \"game\"\noutput = \"g.bin\"\narchive = { name = \"a.a\" }\n",
       "game", 0, "missing field `objects`", ""},
      {"named twice", R"(
[[image]]
name = "a"
output = "a.bin"
[[image]]
name = "game"
output = "game.bin"
[[image]]
name = "a"
output = "b.bin"
)",
       "game", 0, "image `a` is named more than once", ""},
      {"in both lists", R"(
[[image]]
name = "game"
objects = ["main"]
output = "game.bin"
[[image]]
name = "other"
objects = ["main", "lib"]
output = "other.bin"
archive = { name = "o.a", objects = ["main", "lib"] }
)",
       "game", 0, "image `other` names `main` in both `objects` and `archive.objects`", ""},
      {"no such image", "[[image]]\nname = \"game\"\noutput = \"game.bin\"\n", "Game", 0, "",
       "Error: `images.toml` names no image `Game`\n"},
      {"no images at all", "title = \"none\"\n", "game", 0, "", "Error: `images.toml` names no image `game`\n"},
      {"undeclared target", undeclared_file, "game", 1, "",
       "Error: `images.toml`'s image `game` names `nope`, which `morvane.toml` does not declare\n"},
  };
  for (const Case& c : cases) {
    fs::remove("images.toml");
    const int status = c.images.empty() ? run_named(c.request) : run(c.request, c.images);
    EXPECT_EQ(status, 1) << c.label;
    EXPECT_EQ(planned_, c.planned) << c.label;
    if (c.stdout_has.empty()) {
      EXPECT_EQ(out_.str(), "") << c.label;
    } else {
      EXPECT_NE(out_.str().find(c.stdout_has), std::string::npos) << c.label << ": " << out_.str();
      EXPECT_NE(out_.str().find("Fatal Error"), std::string::npos) << c.label;
    }
    EXPECT_EQ(err_.str(), c.stderr_is) << c.label;
    EXPECT_FALSE(fs::exists("main.o")) << c.label;
  }
}

TEST_F(ImageCommandTest, LaterFailuresAndHowTheyArePrinted) {
  const std::string image = R"(
[[image]]
name = "game"
objects = ["main"]
output = "game.bin"
archive = { name = "game.a", objects = ["lib"] }
)";
  planner_error_ = "cannot read `morvane.toml`: No such file or directory";
  EXPECT_EQ(run("game", image), 1);
  EXPECT_EQ(err_.str(), "Error: morvane.toml: cannot read `morvane.toml`: No such file or directory\n");
  planner_error_.reset();

  // A target that does not build stops the command before the archive.
  write("lib.asm", "\tld q, 1\n");
  EXPECT_EQ(run("game", image), 1);
  EXPECT_NE(out_.str().find("lib.asm:1:"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("lib: failed"), std::string::npos) << out_.str();
  EXPECT_EQ(err_.str(), "Error: 1 of 2 targets did not build\n");
  EXPECT_FALSE(fs::exists("game.a"));
  write("lib.asm", kLib);

  // An output whose extension names no image format fails after the archive is made.
  EXPECT_EQ(run("game", "[[image]]\nname = \"game\"\nobjects = [\"main\", \"lib\"]\noutput = \"game.xyz\"\n"), 1);
  EXPECT_EQ(err_.str().rfind("Error: game.xyz: ", 0), 0u) << err_.str();
  EXPECT_FALSE(fs::exists("game.xyz"));

  // A link error is a diagnostic on standard output.
  EXPECT_EQ(run("game", "[[image]]\nname = \"game\"\nobjects = [\"main\"]\noutput = \"game.bin\"\n"), 1);
  EXPECT_NE(out_.str().find("print"), std::string::npos) << out_.str();
  EXPECT_EQ(err_.str(), "");
  EXPECT_FALSE(fs::exists("game.bin"));

  // A map that cannot be read, likewise.
  EXPECT_EQ(run("game", "[[image]]\nname = \"game\"\nobjects = [\"main\", \"lib\"]\nmap = \"none.map\"\n"
                        "output = \"game.bin\"\n"),
            1);
  EXPECT_NE(out_.str().find("none.map"), std::string::npos) << out_.str();
  EXPECT_FALSE(fs::exists("game.bin"));
}

TEST_F(ImageCommandTest, AnArchiveWithoutMembersIsTheOneAlreadyThere) {
  const std::string images = R"(
[[image]]
name = "game"
objects = ["main"]
output = "game.bin"
archive = { name = "ready.a", objects = [] }
[[image]]
name = "make"
objects = ["main"]
output = "first.bin"
archive = { name = "ready.a", objects = ["lib"] }
)";
  // Without the file the archive command fails, naming the archive.
  EXPECT_EQ(run("game", images), 1);
  EXPECT_EQ(err_.str().rfind("Error: ready.a: ", 0), 0u) << err_.str();
  EXPECT_FALSE(fs::exists("game.bin"));

  // With it, the link reads it as its last input; only main is built.
  ASSERT_EQ(run_named("make"), 0) << out_.str() << err_.str();
  fs::remove("lib.o");
  ASSERT_EQ(run_named("game"), 0) << out_.str() << err_.str();
  EXPECT_EQ(seen_.only, std::vector<std::string>{"main"});
  EXPECT_FALSE(fs::exists("lib.o"));
  EXPECT_EQ(read("game.bin"), read("first.bin"));
}

TEST_F(ImageCommandTest, AnAssemblyFailureOfAnUnnamedTargetIsReportedAsText) {
  // A project without targets builds its one unnamed target whatever the image names; its
  // errors are printed by the build, and the command adds the line that it failed.
  write("main.asm", "\tld q, 1\n");
  TargetPlan unnamed = targets_[0];
  unnamed.name.clear();
  targets_ = {unnamed};
  EXPECT_EQ(run("game", "[[image]]\nname = \"game\"\noutput = \"game.bin\"\n"), 1);
  EXPECT_NE(out_.str().find("main.asm:1:"), std::string::npos) << out_.str();
  EXPECT_EQ(err_.str(), "Error: assembly failed\n");
  EXPECT_FALSE(fs::exists("game.bin"));
}

}  // namespace
}  // namespace morvane
