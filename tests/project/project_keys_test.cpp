/*
 * Checks the warnings that a project file's keys give rise to, and the loading functions that
 * collect them. check_unknown_project_keys and check_deprecated_project_keys each take the raw
 * text, and two helpers reduce their diagnostics to plain strings so that cases can be written as
 * tables. The lookup functions beneath them are tested directly as well. The fixture at the end
 * writes real files to show that load_project_file parses, then lists deprecations ahead of
 * unknown keys, and puts the path into its errors.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "project/deprecation.hpp"
#include "project/project_file.hpp"
#include "project/project_keys.hpp"

namespace morvane {
namespace {

using Texts = std::vector<std::string>;

// "key" or "key (hint)" for each unknown-key warning of the text.
Texts unknown(std::string_view text) {
  Texts out;
  for (const auto& w : check_unknown_project_keys(text)) {
    // Code, severity, file and the absence of a line are the same for these warnings, so they are
    // checked here once instead of in the case table.
    EXPECT_EQ(w.code, 1124u);
    EXPECT_EQ(w.severity, Severity::Warning);
    EXPECT_EQ(w.file, "morvane.toml");
    EXPECT_FALSE(w.has_line());
    const std::string prefix = "unknown key `";
    EXPECT_EQ(w.message.substr(0, prefix.size()), prefix);
    // The 17 is the length of the closing text "` in morvane.toml". For `lnt` the message has 13 +
    // 3 + 17 = 33 characters, so the key is the 3 characters from offset 13.
    std::string key = w.message.substr(prefix.size(), w.message.size() - prefix.size() - 17);
    // Rebuilding the message proves that the ending really was that text and not merely 17
    // characters of something else.
    EXPECT_EQ(w.message, prefix + key + "` in morvane.toml");
    out.push_back(w.help ? key + " (" + *w.help + ")" : key);
  }
  return out;
}

// Keys are reported by their path from the root, without an index for array elements: a bad key in
// the second target's `nex` is again `target.nex.bad`.
TEST(UnknownProjectKeys, EveryTableWithHints) {
  struct Case {
    std::string_view text;
    Texts warnings;
  };
  // Within a target its own keys come before those of its nested tables, and targets follow file
  // order. Repeats are not merged, so `nex.bad` in two targets gives two warnings. Text that is
  // not TOML gives none.
  const Case cases[] = {
      {"", {}},
      {"[assembler]\ndevise = 1\n", {"assembler.devise (did you mean `device`?)"}},
      {"lnt = 1\n", {"lnt (did you mean `lint`?)"}},
      {"[project]\nnam = 1\n", {"project.nam (did you mean `name`?)"}},
      // two keys begin with gc and none is 2 edits away; only include_dirs begins with incl
      {"[assembler]\ngc = 1\nincl = 1\n", {"assembler.gc", "assembler.incl (did you mean `include_dirs`?)"}},
      // sp and pc are both one edit from sc: the first in the list wins
      {"[[target]]\nnex = { sc = 1 }\n", {"target.nex.sc (did you mean `sp`?)"}},
      // byte order, whatever the file order; keys are matched exactly
      {"[tasks]\nzeta = 1\nprebuild = []\nalpha = 2\n",
       {"tasks.alpha", "tasks.prebuild (did you mean `pre_build`?)", "tasks.zeta"}},
      {"[assembler]\nDevice = \"zx48\"\n", {"assembler.Device (did you mean `device`?)"}},
      // a target's own tables, in each target; [defines] and [lint] hold the user's names
      {"[[target]]\nnex = { bad = 1 }\nsna = { bad = 2 }\n[[target]]\nnex = { bad = 1 }\n",
       {"target.nex.bad", "target.sna.bad", "target.nex.bad"}},
      {"[[target]]\ncolour = 1\nlint = {}\nartifacts = { label = \"x\" }\ntasks = { post = [] }\n",
       {"target.colour", "target.lint (did you mean `link`?)",
        "target.artifacts.label (did you mean `labels`?)", "target.tasks.post (did you mean `post_build`?)"}},
      {"[defines]\nanything = 1\n[lint]\nw9999 = \"x\"\n", {}},
      // only the second level is looked into, and only where it is a table
      {"[assembler.nested]\nwhatever = 1\n", {"assembler.nested"}},
      {"target = 3\nproject = [\"a\", \"b\", \"c\", \"d\"]\n", {}},
      {"[[target]]\nnex = [1, 2]\n", {}},
      {"not toml = =\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(unknown(c.text), c.warnings) << c.text;
}

TEST(UnknownProjectKeys, HintRules) {
  const auto keys = assembler_keys();
  // The 13 settings plus the two older spellings `target` and `warnings`. The older ones count as
  // known, so they give a deprecation and not an unknown-key warning as well.
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(target_keys().size(), 28u);
  // One missing letter is one edit, close enough for a hint.
  EXPECT_EQ(suggest_project_key("orgin", keys), "origin");
  EXPECT_EQ(suggest_project_key("ver", keys), "verbose");          // the one key it begins
  EXPECT_EQ(suggest_project_key("zzzzzzzz", keys), std::nullopt);  // too far, begins nothing
  EXPECT_EQ(suggest_project_key("", header_keys()), "sp");         // two edits from both
  // A key of 1,048,576 letters is far from any known one and must simply get no hint.
  EXPECT_EQ(suggest_project_key(std::string(1 << 20, 'd'), keys), std::nullopt);
  // The cursor carries the search position from one call to the next, so it has to start at 0 and
  // the three calls depend on their order. The last finds no further match after both `gc_` keys
  // were returned.
  std::size_t cursor = 0;
  EXPECT_EQ(next_key_with_prefix(keys, cursor, "gc_"), "gc_modules");
  EXPECT_EQ(next_key_with_prefix(keys, cursor, "gc_"), "gc_libraries");
  EXPECT_EQ(next_key_with_prefix(keys, cursor, "gc_"), std::nullopt);
}

// Reduces the deprecations to their messages. Their file is "Morvane", unlike the "morvane.toml"
// of the unknown-key warnings.
Texts deprecated(std::string_view text) {
  Texts out;
  for (const auto& w : check_deprecated_project_keys(text)) {
    EXPECT_EQ(w.code, 1103u);
    EXPECT_EQ(w.file, "Morvane");
    EXPECT_FALSE(w.has_line());
    out.push_back(w.message);
  }
  return out;
}

// The output follows a fixed list of deprecated keys, not the file. With a target's `target` first
// and `[assembler]` `warnings` before its `target`, the result is still assembler target, target
// target, assembler warnings. A key used in three targets is reported once.
TEST(DeprecatedProjectKeys, OncePerRowInTableOrder) {
  const std::string assembler_target = "`[assembler] target` is deprecated; use `[assembler] device`";
  const std::string assembler_warnings =
      "`[assembler] warnings` is deprecated; use `[assembler] find_unused`";
  const std::string target_target = "`[[target]] target` is deprecated; use `[[target]] device`";
  const std::string target_warnings = "`[[target]] warnings` is deprecated; use `[[target]] find_unused`";
  struct Case {
    std::string_view text;
    Texts warnings;
  };
  const Case cases[] = {
      {"[assembler]\ntarget = \"zx48\"\n", {assembler_target}},
      {"[[target]]\nwarnings = true\n[[target]]\nwarnings = true\n[[target]]\nwarnings = false\n",
       {target_warnings}},
      {"[[target]]\nname = \"a\"\n[[target]]\ntarget = \"zx48\"\n[assembler]\nwarnings = true\ntarget = "
       "\"x\"\n",
       {assembler_target, target_target, assembler_warnings}},
      {"target = { target = 1 }\n", {target_target}},  // a plain table holds the dotted key too
      {"[assembler]\ndevice = \"zx48\"\n", {}},
      {"= nonsense\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(deprecated(c.text), c.warnings) << c.text;
}

TEST(DeprecatedProjectKeys, DottedKeyLookup) {
  // The path is followed one level per dot, and an array is searched through its elements. `a.c.d`
  // is found although the first element has no `c`; `a.d` is not, since no level may be skipped,
  // and `e.f` fails because `e` is an integer.
  auto root = parse_toml("a = [{ b = 1 }, { c = { d = 2 } }]\ne = 3\n");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(toml_has_dotted_key(*root, "a.c.d"));
  EXPECT_TRUE(toml_has_dotted_key(*root, "a.b"));
  EXPECT_TRUE(toml_has_dotted_key(*root, "e"));
  EXPECT_FALSE(toml_has_dotted_key(*root, "e.f"));
  EXPECT_FALSE(toml_has_dotted_key(*root, "a.d"));
  EXPECT_FALSE(toml_has_dotted_key(*root, "x"));
}

// Gives each test its own folder. The test name and process id are part of the folder name, so
// tests running in parallel processes do not share files.
class LoadProjectFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("morvane_load_project_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    // Process ids are reused, so leftovers from an earlier aborted run are removed before the
    // folder is created.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode puts the bytes on disk unchanged, including ones that are not valid UTF-8. The
  // temporary stream closes at the end of its statement, so the file is complete before the path
  // is returned.
  std::string write(const std::string& name, std::string_view text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(LoadProjectFile, DeprecationsThenUnknownKeys) {
  const std::string path =
      write("project.toml", "[assembler]\nwarnings = true\ndevise = 1\ntarget = \"zx48\"\n");
  auto file = load_project_file(path);
  ASSERT_TRUE(file.ok()) << file.error();
  // A deprecated spelling still takes effect: `target` sets the device besides producing its
  // warning.
  EXPECT_EQ(file->assembler->device, "zx48");
  ASSERT_EQ(file->diagnostics.size(), 3u);
  EXPECT_EQ(file->diagnostics[0].message, "`[assembler] target` is deprecated; use `[assembler] device`");
  EXPECT_EQ(file->diagnostics[1].message,
            "`[assembler] warnings` is deprecated; use `[assembler] find_unused`");
  // The file is named morvane.toml whatever the real name is.
  EXPECT_EQ(file->diagnostics[2].message, "unknown key `assembler.devise` in morvane.toml");
  EXPECT_EQ(file->diagnostics[2].help, "did you mean `device`?");
}

// Failures to read put the path in backticks inside the message, while parse errors keep their
// text and get the path and a colon in front.
TEST_F(LoadProjectFile, Errors) {
  const std::string missing = (dir_ / "missing.toml").string();
  auto error = [](const std::string& path) {
    auto file = load_project_file(path);
    return file.ok() ? std::string("no error") : file.error();
  };
  EXPECT_EQ(error(missing), "cannot read `" + missing + "`: No such file or directory");
  EXPECT_EQ(error(dir_.string()), "cannot read `" + dir_.string() + "`: Is a directory");
  // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it, so the text is
  // refused before TOML parsing.
  const std::string latin1 = write("latin1.toml", "[project]\nname = \"caf\xE9\"\n");
  EXPECT_EQ(error(latin1), "cannot read `" + latin1 + "`: the file is not valid UTF-8");
  const std::string bad = write("bad.toml", "[assembler]\norigin = 65536\n");
  EXPECT_EQ(error(bad),
            bad + ": line 2, column 10: invalid value: integer `65536`, expected an integer from 0 to 65535");
  // The bracket and nine letters fill columns 1 to 10, so the newline found in place of `]` is at
  // column 11.
  const std::string syntax = write("syntax.toml", "[assembler\n");
  EXPECT_EQ(error(syntax),
            syntax + ": line 1, column 11: Error while parsing table header: expected ']', saw '\\n'");
}

// Empty text is a valid project file, and the name passed along does not appear as there is
// nothing to report.
TEST(LoadProjectText, EmptyTextLoadsWithoutWarnings) {
  auto file = load_project_text("", "morvane.toml");
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file->diagnostics.empty());
  EXPECT_TRUE(file->target.empty());
}

}  // namespace
}  // namespace morvane
