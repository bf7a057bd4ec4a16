/*
 * Pins down how TOML text becomes a list of images and the exact error text when it cannot. An
 * image, and the archive inside it, may be written as a table with named keys or as an array read
 * by position, and both forms fill the same structs. The parser returns either the file or an
 * error, so the tests check `ok()` before they look inside.
 */
#include <gtest/gtest.h>

#include <string>

#include "project/images_file.hpp"

namespace morvane {
namespace {

using Texts = std::vector<std::string>;

TEST(ImagesFile, ReadsImagesInFileOrder) {
  // Unknown keys are skipped without a look at their values: `gc-sections` holds a string, so
  // taking it for `gc_sections` would fail with a type error. `[image.archive]` belongs to the
  // latest `[[image]]` above it, here `game`, and its `objects` stay apart from the image's own.
  auto file = parse_images_file(R"(
title = "ignored, like any other top-level key"

[[image]]
name = "game"
objects = ["main", "sprites"]
map = "game.map"
entry = "start"
output = "game.nex"
sld = "game.sld"
gc_sections = true
report_discards = "discards.txt"
export_labels = "game.labels"
gc-sections = "skipped: a hyphen is not an underscore"

[image.archive]
name = "lib.qvlib"
objects = ["maths"]

[[image]]
name = "tool"
output = "tool.bin"
Name = "only a key that differs in case"

[[image]]
name = "positional"
output = "p.tlx"
archive = ["p.qvlib", []]
)");
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_EQ(file->image.size(), 3u);
  // The initialisers follow the member order, which is also the order of the positional form, so
  // reordering the struct's fields affects both.
  const Image game{"game",
                   Texts{"main", "sprites"},
                   Archive{"lib.qvlib", Texts{"maths"}},
                   "game.map",
                   "start",
                   "game.nex",
                   "game.sld",
                   true,
                   "discards.txt",
                   "game.labels"};
  EXPECT_EQ(file->image[0], game);
  // Only the two required fields are set; the comparison then shows that the others keep their
  // default values when the file leaves them out.
  Image tool;
  tool.name = "tool";
  tool.output = "tool.bin";
  EXPECT_EQ(file->image[1], tool);
  // A named image may hold a positional archive, so the two forms can be mixed.
  EXPECT_EQ(file->image[2].archive, (Archive{"p.qvlib", {}}));
}

TEST(ImagesFile, EmptyWithoutImages) {
  for (std::string_view text : {"", "[other]\nimage_count = 1\n", "image = []\n"}) {
    auto file = parse_images_file(text);
    ASSERT_TRUE(file.ok()) << text;
    EXPECT_TRUE(file->image.empty());
  }
}

TEST(ImagesFile, PositionalImages) {
  // Ten positions are read; the eleventh and twelfth elements are ignored whatever their type,
  // here a string and a number.
  auto file = parse_images_file(
      "image = [[\"a\", [\"t\"], [\"a.qvlib\", [\"u\"]], \"a.map\", \"go\", \"a.bin\", \"a.sld\", false, "
      "\"a.txt\", "
      "\"a.labels\", \"ignored\", 12]]\n");
  ASSERT_TRUE(file.ok()) << file.error();
  const Image a{"a",     Texts{"t"}, Archive{"a.qvlib", Texts{"u"}}, "a.map", "go", "a.bin", "a.sld", false,
                "a.txt", "a.labels"};
  EXPECT_EQ(file->image.at(0), a);
}

TEST(ImagesFile, Errors) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1 and point at the offending value: in `objects = "t"` the quote is column
  // 11. A missing field is reported where its table starts, and `name` is reported before `output`
  // when both are absent. A date is not refused as a wrong type but as a table lacking `name`. In
  // the positional form `["a"]` gives 2, not 1, because position 1, the objects, may be absent;
  // likewise seven elements give 8, because position 7, `gc_sections`, may be absent.
  const Case cases[] = {
      {"[image]\nname = \"a\"\noutput = \"a.bin\"\n",
       "line 1, column 1: invalid type: a table, expected a sequence"},
      {"image = \"a\"\n", "line 1, column 9: invalid type: a string, expected a sequence"},
      {"[[image]]\noutput = \"a.bin\"\n", "line 1, column 1: missing field `name`"},
      {"[[image]]\nsld = \"a.sld\"\n", "line 1, column 1: missing field `name`"},
      {"[[image]]\nname = \"a\"\n", "line 1, column 1: missing field `output`"},
      {"[[image]]\nNAME = \"a\"\noutput = \"a.bin\"\n", "line 1, column 1: missing field `name`"},
      {"[[image]]\nname = \"a\"\noutput = \"a.bin\"\nobjects = \"t\"\n",
       "line 4, column 11: invalid type: a string, expected a sequence"},
      {"[[image]]\nname = \"a\"\noutput = \"a.bin\"\ngc_sections = \"yes\"\n",
       "line 4, column 15: invalid type: a string, expected a boolean"},
      {"[[image]]\nname = \"a\"\noutput = \"a.bin\"\ngc_sections = 1\n",
       "line 4, column 15: invalid type: an integer, expected a boolean"},
      {"[[image]]\nname = \"a\"\noutput = \"a.bin\"\narchive = { name = \"l.qvlib\" }\n",
       "line 4, column 11: missing field `objects`"},
      {"[[image]]\nname = \"a\"\noutput = \"a.bin\"\narchive = { objects = [] }\n",
       "line 4, column 11: missing field `name`"},
      {"[[image]]\nname = \"a\"\noutput = \"a.bin\"\narchive = \"l.qvlib\"\n",
       "line 4, column 11: invalid type: a string, expected struct Archive"},
      {"[[image]]\nname = \"a\"\noutput = \"a.bin\"\narchive = 2024-01-01\n",
       "line 4, column 11: missing field `name`"},
      {"[[image]]\nname = \"a\"\noutput = \"a.bin\"\narchive = [\"l.qvlib\"]\n",
       "line 4, column 11: invalid length 1, expected struct Archive with 2 elements"},
      {"image = [1]\n", "line 1, column 10: invalid type: an integer, expected struct Image"},
      {"image = [1979-05-27]\n", "line 1, column 10: missing field `name`"},
      // positional: the number is the first required position that is missing
      {"image = [[]]\n", "line 1, column 10: invalid length 0, expected struct Image with 10 elements"},
      {"image = [[\"a\"]]\n", "line 1, column 10: invalid length 2, expected struct Image with 10 elements"},
      {"image = [[\"a\", [], [\"l\", []], \"m\", \"e\"]]\n",
       "line 1, column 10: invalid length 5, expected struct Image with 10 elements"},
      {"image = [[\"a\", [], [\"l\", []], \"m\", \"e\", \"o\", \"s\"]]\n",
       "line 1, column 10: invalid length 8, expected struct Image with 10 elements"},
      {"[[image]]\nname = \"a\"\noutput = 'a.bin'\n[[image]]\nname = 1\n",
       "line 5, column 8: invalid type: an integer, expected a string"},
      {"[[image]]\nname = \"caf\xE9\"\n", "line 2, column 11: Encountered invalid utf-8 sequence"},
      {"[[image]\n", "line 1, column 9: Error while parsing table header: expected ']', saw '\\n'"},
  };
  for (const auto& c : cases) {
    auto file = parse_images_file(c.text);
    // A parse that succeeds by mistake is compared as "no error", so `error()` is not read from a
    // good result and the remaining cases still run.
    EXPECT_EQ(file.ok() ? "no error" : file.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace morvane
