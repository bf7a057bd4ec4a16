/*
 * Turns TOML text into a ProjectFile through parse_project_file and checks the result field by
 * field, or checks the exact error text. The tests that expect success go through read and those
 * that list errors mostly through read_error, so no files on disk are involved. The central
 * distinction is between a field that was never written, which stays an empty optional, and one
 * written with an empty, zero or false value, which is set. Sections may also be written as
 * arrays, whose elements fill the fields by position. Keys that are not recognised are skipped
 * here without a diagnostic.
 */
#include <gtest/gtest.h>

#include <string>

#include "project/project_file.hpp"

namespace morvane {
namespace {

using Texts = std::vector<std::string>;

// A failed parse is recorded as a non-fatal failure carrying the parser's message, and the caller
// then gets an empty ProjectFile. The ok() tests guard both accesses, so error() is asked for only
// on failure and value() only on success.
ProjectFile read(std::string_view text) {
  auto file = parse_project_file(text);
  EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error());
  return file.ok() ? std::move(file).value() : ProjectFile{};
}

// Text that unexpectedly parses yields "no error", which matches none of the expected messages, so
// the comparison fails with a readable difference.
std::string read_error(std::string_view text) {
  auto file = parse_project_file(text);
  return file.ok() ? "no error" : file.error();
}

// Writes at least one key in each kind of section, then compares whole structs where possible, so
// a value that landed in the wrong field shows up as well as a missing one.
TEST(ProjectFile, ReadsEverySection) {
  const ProjectFile file = read(R"(
[project]
name = "game"
version = '1.2'
main = """src/main.asm"""
output = "game.nex"

[assembler]
device = "zxnext"
ram = "2mb"
format = "NEX"
gc_modules = true
gc_libraries = false
z80n = true
cspect = false
case_insensitive = true
include_dirs = ["inc", "lib"]
max_code_size = 0
origin = 0x8000
find_unused = false
verbose = true

[defines]
DEBUG = true
LEVEL = 3
TITLE = "x y"
RATE = 1.5

[artifacts]
sld = "game.sld"

[tasks]
pre_build = ["make gfx", "make sfx"]

[lint]
default = "deny"
w1049 = "allow"
w1050 = 0

[[target]]
name = "loader"
main = "loader.asm"
default = false
device = "zx128"
objects = []

[[target]]
name = "game"
link = true
archive = false
objects = ["loader", "engine"]
depends = ["loader"]
intermediate = true
colour = "red"
artifacts = { labels = "game.labels" }
tasks = { post_build = ["strip game.nex"] }
nex = { sp = 512, pc = "start" }
sna = [1, 2, 3]
)");
  ASSERT_TRUE(file.project);
  // The three quoting styles used for these values, basic, literal and multi-line, must all give
  // the bare text without quotes.
  EXPECT_EQ(*file.project, (ProjectSection{"game", "1.2", "src/main.asm", "game.nex"}));

  // Fatal, because the section is dereferenced below and reading an empty optional is undefined.
  ASSERT_TRUE(file.assembler);
  AssemblerSettings a;
  a.device = "zxnext";
  a.ram = "2mb";
  a.format = "NEX";
  a.gc_modules = true;
  a.gc_libraries = false;
  a.z80n = true;
  a.cspect = false;
  a.case_insensitive = true;
  a.include_dirs = Texts{"inc", "lib"};
  // Zero is a written value here: the field must compare equal to a set 0, not to an unset
  // optional.
  a.max_code_size = 0;
  a.origin = 0x8000;
  a.find_unused = false;
  a.verbose = true;
  EXPECT_EQ(*file.assembler, a);

  ASSERT_TRUE(file.defines);
  ASSERT_EQ(file.defines->size(), 4u);
  // Defines keep their TOML type, so the comparison is against a tagged value: an integer 3 is not
  // the string "3", and 1.5 stays a float.
  EXPECT_EQ(file.defines->at("DEBUG"), TomlValue::of_boolean(true));
  EXPECT_EQ(file.defines->at("LEVEL"), TomlValue::of_integer(3));
  EXPECT_EQ(file.defines->at("TITLE"), TomlValue::of_string("x y"));
  EXPECT_EQ(file.defines->at("RATE"), TomlValue::of_float(1.5));

  // Fields that were not written must be nullopt rather than an empty string; only the second one,
  // sld, appears in the text.
  EXPECT_EQ(file.artifacts, (ArtifactsSection{std::nullopt, "game.sld", std::nullopt, std::nullopt}));
  EXPECT_EQ(file.tasks, (TasksSection{Texts{"make gfx", "make sfx"}, std::nullopt}));

  ASSERT_TRUE(file.lint);
  ASSERT_TRUE(file.lint->default_value);
  EXPECT_EQ(file.lint->default_value->string, "deny");
  // `default` goes to default_value and is not counted among the entries, which leaves `w1049` and
  // `w1050`.
  ASSERT_EQ(file.lint->entries.size(), 2u);
  EXPECT_EQ(file.lint->entries[0].key, "w1049");
  EXPECT_EQ(file.lint->entries[0].value.string, "allow");
  EXPECT_EQ(file.lint->entries[0].line, 37);
  // A lint value that is not a string is no parse error. The string stays unset and the TOML
  // spelling, here "0", is kept in toml_text.
  EXPECT_EQ(file.lint->entries[1].value.string, std::nullopt);
  EXPECT_EQ(file.lint->entries[1].value.toml_text, "0");

  ASSERT_EQ(file.target.size(), 2u);
  const TargetSection& loader = file.target[0];
  EXPECT_EQ(loader.name, "loader");
  EXPECT_EQ(loader.main, "loader.asm");
  // An explicit `default = false` is stored as a set false. The second target leaves the key out
  // and must give nullopt instead.
  EXPECT_EQ(loader.is_default, false);
  EXPECT_EQ(loader.link, std::nullopt);
  // `objects = []` is a list that was set to nothing, which differs from a missing key.
  EXPECT_EQ(loader.objects, Texts{});
  EXPECT_EQ(loader.settings.device, "zx128");
  EXPECT_EQ(loader.nex, std::nullopt);

  const TargetSection& game = file.target[1];
  EXPECT_EQ(game.link, true);
  EXPECT_EQ(game.archive, false);
  EXPECT_EQ(game.objects, (Texts{"loader", "engine"}));
  EXPECT_EQ(game.depends, Texts{"loader"});
  EXPECT_EQ(game.is_default, std::nullopt);
  EXPECT_EQ(game.intermediate, true);
  // An inline table inside a target reads into the same type as the top-level `[artifacts]`
  // section.
  EXPECT_EQ(game.artifacts, (ArtifactsSection{"game.labels", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(game.tasks, (TasksSection{std::nullopt, Texts{"strip game.nex"}}));
  EXPECT_EQ(game.nex, (HeaderSection{TomlValue::of_integer(512), TomlValue::of_string("start")}));
  // The array form fills the two header fields in order, so 1 and 2 are kept and the third element
  // is dropped without an error.
  EXPECT_EQ(game.sna, (HeaderSection{TomlValue::of_integer(1), TomlValue::of_integer(2)}));
  EXPECT_EQ(game.settings, AssemblerSettings{});  // the unknown key colour sets nothing
  // Parsing alone adds no warnings, even though `colour` is unknown. Diagnostics are filled in by
  // the loading functions, which run the key checks.
  EXPECT_TRUE(file.diagnostics.empty());
}

// Three inputs are compared: no sections at all, headers with no keys under them, and date-times
// in place of the sections.
TEST(ProjectFile, AbsentAndEmptyTablesDiffer) {
  const ProjectFile empty = read("");
  EXPECT_FALSE(empty.project || empty.assembler || empty.defines || empty.artifacts || empty.tasks ||
               empty.lint);
  EXPECT_TRUE(empty.target.empty());

  const ProjectFile tables =
      read("[project]\n[assembler]\n[defines]\n[artifacts]\n[tasks]\n[lint]\n[[target]]\n");
  // A bare header makes the optional hold a default-constructed section, so it no longer equals
  // nullopt although no field inside is set.
  EXPECT_EQ(tables.project, ProjectSection{});
  EXPECT_EQ(tables.assembler, AssemblerSettings{});
  EXPECT_EQ(tables.defines, (std::map<std::string, TomlValue>{}));
  EXPECT_EQ(tables.artifacts, ArtifactsSection{});
  EXPECT_EQ(tables.tasks, TasksSection{});
  ASSERT_TRUE(tables.lint);
  EXPECT_FALSE(tables.lint->default_value);
  ASSERT_EQ(tables.target.size(), 1u);
  EXPECT_EQ(tables.target[0], TargetSection{});

  // A date-time where a section is expected reads as a section with nothing set.
  const ProjectFile dates = read(
      "project = 2024-01-01\nassembler = 2024-01-01\nartifacts = 12:00\ntasks = 2024-01-01\n"
      "defines = 2024-01-01\nlint = 2024-01-01\ntarget = [{ nex = 2024-01-01 }, 2024-01-01]\n");
  EXPECT_EQ(dates.project, ProjectSection{});
  EXPECT_EQ(dates.assembler, AssemblerSettings{});
  EXPECT_EQ(dates.artifacts, ArtifactsSection{});
  EXPECT_EQ(dates.tasks, TasksSection{});
  EXPECT_EQ(dates.defines, (std::map<std::string, TomlValue>{}));
  ASSERT_TRUE(dates.lint);
  EXPECT_TRUE(dates.lint->entries.empty());
  ASSERT_EQ(dates.target.size(), 2u);
  EXPECT_EQ(dates.target[0].nex, HeaderSection{});
  // The array keeps its length: a date-time element still counts as a target, one with nothing
  // set.
  EXPECT_EQ(dates.target[1], TargetSection{});
}

// `target` is accepted for `device` and `warnings` for `find_unused`, in `[assembler]` and in a
// target alike.
TEST(ProjectFile, OlderSpellingsSetTheSameFields) {
  // `Device` differs in case, so it is an unknown key. It neither replaces "zxnext" nor counts as
  // a second spelling of `device`, which would be a duplicate field error.
  const ProjectFile file = read(
      "[assembler]\ntarget = \"zx128\"\nwarnings = true\n"
      "[[target]]\ntarget = \"zxnext\"\nwarnings = false\nDevice = \"zx16\"\n");
  EXPECT_EQ(file.assembler->device, "zx128");
  EXPECT_EQ(file.assembler->find_unused, true);
  EXPECT_EQ(file.target.at(0).settings.device, "zxnext");
  EXPECT_EQ(file.target.at(0).settings.find_unused, false);
}

// An array in place of a table assigns its elements by position. Elements beyond the last field
// are ignored, such as the fifth one of `project`, while a shorter array is an error, as the error
// cases show.
TEST(ProjectFile, PositionalForms) {
  const ProjectFile file = read(
      "project = [\"p\", \"1\", \"m.asm\", \"o.bin\", \"ignored\"]\n"
      "assembler = [\"zx48\", \"48k\", \"bin\", true, false, true, false, true, [\"i\"], 100, 0x4000, true, "
      "false]\n"
      "artifacts = [\"a.labels\", \"a.sld\", \"a.reloc\", \"a.txt\", \"extra\"]\n"
      "tasks = [[\"pre\"], [\"post 1\", \"post 2\"]]\n");
  EXPECT_EQ(file.project, (ProjectSection{"p", "1", "m.asm", "o.bin"}));
  // The thirteen elements map onto these fields in the order written here. Reordering the fields
  // the parser fills by position would change the meaning of such project files.
  AssemblerSettings a;
  a.device = "zx48";
  a.ram = "48k";
  a.format = "bin";
  a.gc_modules = true;
  a.gc_libraries = false;
  a.z80n = true;
  a.cspect = false;
  a.case_insensitive = true;
  a.include_dirs = Texts{"i"};
  a.max_code_size = 100;
  a.origin = 0x4000;
  a.find_unused = true;
  a.verbose = false;
  EXPECT_EQ(file.assembler, a);
  EXPECT_EQ(file.artifacts, (ArtifactsSection{"a.labels", "a.sld", "a.reloc", "a.txt"}));
  EXPECT_EQ(file.tasks, (TasksSection{Texts{"pre"}, Texts{"post 1", "post 2"}}));
}

// The values under unknown keys have types that a known key would reject, such as a string for
// `origin`. They must be passed over without a type check, at the top level, in a section and in a
// nested header table.
TEST(ProjectFile, SkippedValuesAreNotLookedInto) {
  const ProjectFile file = read(
      "zeta = { origin = \"x\" }\n[assembler]\norgin = [1, \"a\", {}]\n[project]\nNAME = 1\n"
      "[[target]]\nname = \"t\"\nlint = 3\nnex = { SP = [] }\n");
  EXPECT_EQ(file.assembler, AssemblerSettings{});
  EXPECT_EQ(file.project, ProjectSection{});
  // `SP` is not `sp`, so the array under it is skipped. The table itself is still present, giving
  // a set but empty section.
  EXPECT_EQ(file.target.at(0).nex, HeaderSection{});
}

// Positions count from 1 and normally point at the start of the value, not at its key. In `origin
// = 65536` the six letters and ` = ` take nine columns, so the value is at column 10.
TEST(ProjectFile, ErrorsNameTheFailingValue) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // 65536 and -1 lie just outside the accepted range 0 to 65535. For array forms the length error
  // points at the array itself, while a wrong element points at that element: in `project = ["p",
  // 1, "m", "o"]` the integer is at column 17.
  const Case cases[] = {
      // value kinds
      {"[assembler]\norigin = \"0x8000\"\n",
       "line 2, column 10: invalid type: a string, expected an integer"},
      {"[assembler]\nram = 512\n", "line 2, column 7: invalid type: an integer, expected a string"},
      {"[assembler]\nz80n = 1\n", "line 2, column 8: invalid type: an integer, expected a boolean"},
      {"[assembler]\nz80n = \"true\"\n", "line 2, column 8: invalid type: a string, expected a boolean"},
      {"[assembler]\ninclude_dirs = \"inc\"\n",
       "line 2, column 16: invalid type: a string, expected a sequence"},
      {"[assembler]\ninclude_dirs = [\"a\", 1]\n",
       "line 2, column 22: invalid type: an integer, expected a string"},
      {"[project]\nversion = 1.0\n", "line 2, column 11: invalid type: a float, expected a string"},
      {"[[target]]\nlink = \"yes\"\n", "line 2, column 8: invalid type: a string, expected a boolean"},
      {"[[target]]\nobjects = \"a.o\"\n", "line 2, column 11: invalid type: a string, expected a sequence"},
      {"[[target]]\ndevice = 48\n", "line 2, column 10: invalid type: an integer, expected a string"},
      {"[tasks]\npre_build = \"make\"\n", "line 2, column 13: invalid type: a string, expected a sequence"},
      {"[artifacts]\nlabels = true\n", "line 2, column 10: invalid type: a boolean, expected a string"},
      // integer ranges
      {"[assembler]\norigin = 65536\n",
       "line 2, column 10: invalid value: integer `65536`, expected an integer from 0 to 65535"},
      {"[assembler]\norigin = -1\n",
       "line 2, column 10: invalid value: integer `-1`, expected an integer from 0 to 65535"},
      {"[assembler]\nmax_code_size = -5\n",
       "line 2, column 17: invalid value: integer `-5`, expected a non-negative integer"},
      // a key and its older spelling: at the [assembler] table, at the later key in a target
      {"[assembler]\ndevice = \"zx48\"\ntarget = \"zx128\"\n", "line 1, column 1: duplicate field `device`"},
      {"assembler = { find_unused = true, warnings = false }\n",
       "line 1, column 13: duplicate field `find_unused`"},
      {"[[target]]\nname = \"a\"\n[[target]]\ntarget = \"zx48\"\ndevice = \"zx48\"\n",
       "line 4, column 10: duplicate field `device`"},
      // sections of the wrong shape
      {"assembler = \"zx48\"\n",
       "line 1, column 13: invalid type: a string, expected struct AssemblerSettings"},
      {"project = 1\n", "line 1, column 11: invalid type: an integer, expected struct ProjectSection"},
      {"artifacts = \"x\"\n", "line 1, column 13: invalid type: a string, expected struct ArtifactsSection"},
      {"tasks = true\n", "line 1, column 9: invalid type: a boolean, expected struct TasksSection"},
      {"lint = [\"deny\"]\n", "line 1, column 8: invalid type: an array, expected struct LintSection"},
      {"lint = \"deny\"\n", "line 1, column 8: invalid type: a string, expected struct LintSection"},
      {"target = [[{}]]\n", "line 1, column 11: invalid type: an array, expected struct TargetSection"},
      {"target = [\"a\"]\n", "line 1, column 11: invalid type: a string, expected struct TargetSection"},
      {"[[target]]\nnex = \"x\"\n",
       "line 2, column 7: invalid type: a string, expected struct HeaderSection"},
      {"[target]\nname = \"a\"\n", "line 1, column 1: invalid type: a table, expected a sequence"},
      {"defines = [1]\n", "line 1, column 11: invalid type: an array, expected a map"},
      {"assembler = [\"zx48\", \"48k\", \"bin\", true, false, true, false, true, [], 1, 2, true]\n",
       "line 1, column 13: invalid length 12, expected struct AssemblerSettings with 13 elements"},
      {"project = []\n",
       "line 1, column 11: invalid length 0, expected struct ProjectSection with 4 elements"},
      {"artifacts = [\"a\", \"b\", \"c\"]\n",
       "line 1, column 13: invalid length 3, expected struct ArtifactsSection with 4 elements"},
      {"tasks = [[\"a\"]]\n",
       "line 1, column 9: invalid length 1, expected struct TasksSection with 2 elements"},
      {"[[target]]\nsna = [1]\n",
       "line 2, column 7: invalid length 1, expected struct HeaderSection with 2 elements"},
      {"project = [\"p\", 1, \"m\", \"o\"]\n",
       "line 1, column 17: invalid type: an integer, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// Project names, project versions and target names are checked after TOML escapes are decoded, so
// an escaped newline is refused like a literal control character. The check applies to the array
// form too.
TEST(ProjectFile, RefusesNamesThatCannotBeDefined) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: reads
  };
  // DEL (U+007F) and U+0085 count as control characters besides the ASCII ones below the space.
  // Accented letters, dashes, single quotes and backslashes are allowed.
  const Case cases[] = {
      {"[project]\nname = 'say \"hi\"'\n",
       "line 2, column 8: the project name may not hold a double quote or a control character"},
      {"[project]\nname = \"a\\nb\"\n",
       "line 2, column 8: the project name may not hold a double quote or a control character"},
      {"[project]\nversion = \"1\\u0085\"\n",
       "line 2, column 11: the project version may not hold a double quote or a control character"},
      {"project = [\"a\\tb\", \"1\", \"m\", \"o\"]\n",
       "line 1, column 12: the project name may not hold a double quote or a control character"},
      {"[[target]]\nname = \"x\\u007F\"\n",
       "line 2, column 8: a target name may not hold a double quote or a control character"},
      {"[project]\nname = \"Jeu d'été — ZX\"\nversion = \"1.0 (beta)\"\n", ""},
      {"[[target]]\nname = 'C:\\game'\n", ""},
      // other texts are not defined by name
      {"[project]\nmain = 'a \"b\".asm'\n", ""},
  };
  for (const auto& c : cases) {
    auto file = parse_project_file(c.text);
    EXPECT_EQ(file.ok() ? "" : file.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace morvane
