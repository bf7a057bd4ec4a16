#include <algorithm>
#include "lsp/project_context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_folder.hpp"

namespace morvane::lsp {
namespace {

namespace fs = std::filesystem;
using morvane::testing::TestFolder;

class ProjectContextTest : public ::testing::Test {
 protected:
  TestFolder folder_{"lsp_project"};
  ProjectCache cache_;

  std::string root() const { return fs::canonical(folder_.dir()).string(); }
  std::string path(const std::string& name) const { return root() + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    folder_.write(name, text);
  }
  ProjectContext lookup(const std::string& name, const std::optional<std::string>& device = std::nullopt) {
    const std::string document = path(name);
    const auto found_root = lsp_find_project_root(fs::path(document).parent_path().string(), std::nullopt);
    return lsp_load_workspace_project(document, found_root, device, cache_);
  }

  // A project of two targets that share an INCLUDE file from the project's include folder.
  void write_two_target_project() {
    write("morvane.toml",
          "[project]\nname = \"demo\"\nversion = \"1.2\"\n"
          "[assembler]\ndevice = \"zxnext\"\ninclude_dirs = [\"inc\"]\n"
          "[defines]\nLEVELS = 3\n"
          "[lint]\ndefault = \"deny\"\n"
          "[[target]]\nname = \"game\"\nmain = \"src/game.asm\"\ndevice = \"zx128\"\ninclude_dirs = [\"gfx\"]\n"
          "[[target]]\nname = \"tool\"\nmain = \"src/tool.asm\"\n");
    write("src/game.asm",
          "  !message \"assembling the game\"\n  INCLUDE \"shared.asm\"\n  INCLUDE \"game_only.asm\"\n  nop\n");
    // The tool fails after its INCLUDE lines: what it entered before that still counts.
    write("src/tool.asm", "  INCLUDE \"shared.asm\"\n  INCLUDE \"tool_only.asm\"\n  ld q,q\n");
    write("src/game_only.asm", "  nop\n");
    write("src/tool_only.asm", "  nop\n");
    write("src/loose.asm", "  nop\n");
    write("inc/shared.asm", "shared:\n  ret\n");
    fs::create_directories(path("gfx"));
  }
};

TEST_F(ProjectContextTest, MainFileOfATarget) {
  write_two_target_project();
  const ProjectContext c = lookup("src/game.asm");
  EXPECT_EQ(c.project_file, path("morvane.toml"));
  EXPECT_EQ(c.target_name, "game");
  EXPECT_EQ(c.included_by, path("src/game.asm"));
  EXPECT_EQ(c.settings.device, "zx128");  // the target's own settings apply to its main file
  // The document's folder and the root first, then the target's folders, then [assembler]'s.
  EXPECT_EQ(c.settings.include_dirs,
            (std::vector<std::string>{path("src"), root(), path("gfx"), path("inc")}));
  EXPECT_NE(std::find(c.settings.defines.begin(), c.settings.defines.end(), "LEVELS=3"), c.settings.defines.end());
  EXPECT_EQ(c.project_name, "demo");
  EXPECT_EQ(c.project_version, "1.2");
  EXPECT_EQ(c.settings.lints.default_level, LintLevel::Deny);
  EXPECT_FALSE(c.on_include_path);
  EXPECT_TRUE(cache_.empty());  // a main file needs no claims

  const auto [line, type] = project_context_line(c, path("src/game.asm"));
  EXPECT_EQ(line, "game.asm \u2192 " + path("morvane.toml") + " (target game); searching " + path("src") + ", " +
                      root() + ", " + path("gfx") + ", " + path("inc"));
  EXPECT_EQ(type, MessageType::Info);
}

TEST_F(ProjectContextTest, IncludedFilesAreClaimedByTheFirstTargetReachingThem) {
  write_two_target_project();
  ::testing::internal::CaptureStdout();
  const ProjectContext shared = lookup("inc/shared.asm");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // the claim assemblies print nothing

  EXPECT_EQ(shared.target_name, "game");
  EXPECT_EQ(shared.included_by, path("src/game.asm"));
  // A file is assembled as the build of the target that reaches it: with its settings.
  EXPECT_EQ(shared.settings.device, "zx128");
  EXPECT_EQ(project_context_line(shared, path("inc/shared.asm")).first,
            "shared.asm \u2192 " + path("morvane.toml") + " (target game, included by " + path("src/game.asm") +
                "); searching " + path("inc") + ", " + root() + ", " + path("gfx"));
  ASSERT_EQ(cache_.size(), 1u);

  const ProjectContext tool_only = lookup("src/tool_only.asm");
  EXPECT_EQ(tool_only.target_name, "tool");
  EXPECT_EQ(tool_only.included_by, path("src/tool.asm"));

  const ProjectContext loose = lookup("src/loose.asm");
  EXPECT_EQ(loose.target_name, std::nullopt);
  EXPECT_EQ(project_context_line(loose, path("src/loose.asm")).first,
            "loose.asm \u2192 " + path("morvane.toml") + " (no target claims it); searching " + path("src") + ", " +
                root() + ", " + path("inc"));

  // A chosen device outranks every device of the project.
  EXPECT_EQ(lookup("src/game.asm", "zx48").settings.device, "zx48");

  // Saving a document elsewhere keeps the claims; saving one of this project drops them.
  lsp_invalidate_cached_project("/nowhere/else.asm", std::nullopt, cache_);
  EXPECT_EQ(cache_.size(), 1u);
  lsp_invalidate_cached_project(path("src/loose.asm"), std::nullopt, cache_);
  EXPECT_TRUE(cache_.empty());
}

TEST_F(ProjectContextTest, DocumentOutsideAnyProject) {
  write("alone/x.asm", "  nop\n");
  const ProjectContext c = lsp_load_workspace_project(path("alone/x.asm"), std::nullopt, std::nullopt, cache_);
  EXPECT_EQ(c.project_file, std::nullopt);
  EXPECT_EQ(c.settings.include_dirs, std::vector<std::string>{path("alone")});
  const auto [line, type] = project_context_line(c, path("alone/x.asm"));
  EXPECT_EQ(line,
            "x.asm \u2192 no morvane.toml above it, so it is assembled on its own \u2014 an INCLUDE its project "
            "would resolve will not be found; searching " +
                path("alone"));
  EXPECT_EQ(type, MessageType::Warning);

  // A document without a file path: the default context.
  EXPECT_EQ(project_context_line(ProjectContext{}, "untitled:Untitled-1").first,
            "untitled:Untitled-1 \u2192 no morvane.toml above it, so it is assembled on its own \u2014 an INCLUDE "
            "its project would resolve will not be found; searching ");
}

TEST_F(ProjectContextTest, UnusableProjectFiles) {
  write("morvane.toml", "[assembler\ndevice = 1\n");
  write("a.asm", "");
  const ProjectContext broken = lookup("a.asm", "zx128");
  ASSERT_TRUE(broken.project_error);
  EXPECT_TRUE(broken.project_error->starts_with(path("morvane.toml") + ": line 1")) << *broken.project_error;
  EXPECT_EQ(broken.settings.device, "zx128");
  const auto [line, type] = project_context_line(broken, path("a.asm"));
  EXPECT_EQ(line, "a.asm \u2192 " + path("morvane.toml") + " \u2014 " + *broken.project_error + "; searching " + root());
  EXPECT_EQ(type, MessageType::Warning);

  // A name that would end the quoted text of __NAME__ early makes the project unusable, not
  // the assembly of every document in it.
  write("morvane.toml", "[[target]]\nname = 'say \"hi\"'\nmain = \"a.asm\"\n");
  const ProjectContext quoted = lookup("a.asm");
  ASSERT_TRUE(quoted.project_error);
  EXPECT_NE(quoted.project_error->find("double quote"), std::string::npos) << *quoted.project_error;
}

TEST_F(ProjectContextTest, RootDiscovery) {
  write("both/morvane.toml", "");
  fs::create_directories(path("both/.git"));
  write("both/deep/er/x.asm", "");
  EXPECT_EQ(lsp_find_project_root(path("both/deep/er"), std::nullopt), path("both"));

  // A repository between the document and a project file higher up ends the search there.
  fs::create_directories(path("both/repo/.git"));
  EXPECT_EQ(lsp_find_project_root(path("both/repo/src"), std::nullopt), path("both/repo"));
  write("make/Makefile", "");
  EXPECT_EQ(lsp_find_project_root(path("make/src"), "/fallback"), path("make"));
}

TEST_F(ProjectContextTest, WalkFindsAProjectByItsIncludeFoldersAndSurvivesLinkCycles) {
  fs::create_directories(path(".git"));
  write("lib/morvane.toml", "[assembler]\ninclude_dirs = [\"../shared\"]\n");
  // Sorted first, but build output is never walked.
  write("bin/morvane.toml", "[assembler]\ninclude_dirs = [\"../shared\"]\n");
  write("shared/x.asm", "");
  fs::create_directory_symlink(root(), path("shared/loop"));

  const ProjectContext c = lookup("shared/x.asm");
  EXPECT_EQ(c.project_file, path("lib/morvane.toml"));
  EXPECT_TRUE(c.on_include_path);
  EXPECT_EQ(project_context_line(c, path("shared/x.asm")).first,
            "x.asm \u2192 " + path("lib/morvane.toml") + " (on its include path); searching " + path("shared") +
                ", " + root() + ", " + path("lib/../shared"));
  EXPECT_EQ(cache_.walks.size(), 1u);

  // The walk is kept: a change to the project file is seen once it is saved.
  write("lib/morvane.toml", "");
  EXPECT_TRUE(lookup("shared/x.asm").on_include_path);
  lsp_invalidate_cached_project(path("lib/morvane.toml"), std::nullopt, cache_);
  EXPECT_TRUE(cache_.walks.empty());
  EXPECT_EQ(lookup("shared/x.asm").project_file, std::nullopt);
}

TEST(PathSameFile, ThroughLinksAndAsWritten) {
  TestFolder folder("lsp_same_file");
  folder.write("a.asm", "");
  fs::create_symlink(folder.path("a.asm"), folder.path("link.asm"));
  EXPECT_TRUE(path_same_file(folder.path("a.asm"), folder.path("link.asm")));
  EXPECT_TRUE(path_same_file(folder.path("a.asm"), folder.path("./a.asm")));
  EXPECT_FALSE(path_same_file(folder.path("a.asm"), folder.path("missing.asm")));
  EXPECT_TRUE(path_same_file("/no/such//file.asm", "/no/such/file.asm"));
}

}  // namespace
}  // namespace morvane::lsp
