/*
 * Checks how settings from several sources combine into the final BuildSettings, and how output
 * kinds and paths follow from them. merge_assembler_settings joins two layers with the first
 * taking precedence, and apply_output_settings uses the command line's values ahead of a project
 * layer. The output kind then comes from a format name or, failing that, from the output path's
 * extension. default_output_path reads that kind, so the kind must be settled before it is called.
 * Linking has its own, stricter choice of format.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "project/build_settings.hpp"
#include "formats/output_paths.hpp"
#include "project/run_options.hpp"

namespace morvane {
namespace {

using Dirs = std::vector<std::string>;

// Include directories are joined, unlike the other fields, where one side wins. For {a} and {b,
// a}, `a` is already present, so only `b` is added and the result is {a, b}.
TEST(MergeAssemblerSettings, JoinsIncludeDirectories) {
  struct Case {
    std::optional<Dirs> first, second, expected;
  };
  const Case cases[] = {
      {Dirs{"a"}, Dirs{"b", "a"}, Dirs{"a", "b"}},
      {Dirs{"c", "c"}, std::nullopt, Dirs{"c", "c"}},  // the first list is taken whole
      {Dirs{"x"}, Dirs{"c", "c"}, Dirs{"x", "c"}},     // repeats in the second collapse
      {std::nullopt, Dirs{"b"}, Dirs{"b"}},
      {std::nullopt, std::nullopt, std::nullopt},
      {Dirs{}, Dirs{"b"}, Dirs{"b"}},  // an empty list is still a set one
  };
  for (const auto& c : cases) {
    AssemblerSettings first, second;
    first.include_dirs = c.first;
    second.include_dirs = c.second;
    EXPECT_EQ(merge_assembler_settings(first, second).include_dirs, c.expected);
  }
}

// Being set is what counts, not being true: a false in the first layer hides a true in the second.
// A field that neither layer sets stays unset.
TEST(MergeAssemblerSettings, FirstSetFieldWinsEvenWhenFalse) {
  AssemblerSettings first, second;
  first.z80n = false;
  second.z80n = true;
  second.cspect = true;
  first.device = "zxnext";
  second.device = "zx48";
  second.origin = 0x8000;
  auto merged = merge_assembler_settings(first, second);
  EXPECT_EQ(merged.z80n, false);
  EXPECT_EQ(merged.cspect, true);
  EXPECT_EQ(merged.device, "zxnext");
  EXPECT_EQ(merged.origin, 0x8000);
  EXPECT_FALSE(merged.find_unused.has_value());
}

// The directories already in the settings stand for the command line's and are searched first.
TEST(ApplyOutputSettings, CommandLineIncludeDirsComeFirst) {
  BuildSettings s = default_build_settings();
  s.include_dirs = {"a"};
  AssemblerSettings layer;
  layer.include_dirs = Dirs{"b", "a"};
  std::ostringstream notices;
  ASSERT_TRUE(apply_output_settings(s, layer, notices).ok());
  EXPECT_EQ(s.include_dirs, (Dirs{"a", "b"}));
  // explicit_settings records just the directories held before the call, without those the layer
  // added.
  EXPECT_EQ(s.explicit_settings.include_dirs, Dirs{"a"});
}

// A device or RAM size already held counts as explicit although explicit_settings was not filled
// in; the call copies the device there.
TEST(ApplyOutputSettings, HeldDeviceAndRamOutrankTheLayer) {
  BuildSettings s = default_build_settings();
  s.device = "zx128";
  s.ram = "1mb";
  AssemblerSettings layer;
  layer.device = "zxnext";
  layer.ram = "2mb";
  std::ostringstream notices;
  ASSERT_TRUE(apply_output_settings(s, layer, notices).ok());
  EXPECT_EQ(s.device, "zx128");
  EXPECT_EQ(s.ram, "1mb");
  EXPECT_EQ(s.explicit_settings.device, "zx128");
}

// The switch is resolved first, the command line's before the layer's. When it is true, a count of
// 0 becomes 1 and a count of 2 stays; when it is false or unset the result here is 0.
TEST(ApplyOutputSettings, Verbosity) {
  struct Case {
    std::optional<bool> explicit_verbose, layer_verbose;
    std::uint8_t count, expected;
  };
  const Case cases[] = {
      {std::nullopt, true, 0, 1},   // [assembler] verbose alone gives 1
      {true, true, 2, 2},           // -vv stays 2
      {std::nullopt, false, 0, 0},  // a layer saying false gives 0
      {false, true, 0, 0},          // the command line's false wins over any layer
      {std::nullopt, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    BuildSettings s = default_build_settings();
    s.explicit_settings.verbose = c.explicit_verbose;
    s.verbosity = c.count;
    AssemblerSettings layer;
    layer.verbose = c.layer_verbose;
    std::ostringstream notices;
    ASSERT_TRUE(apply_output_settings(s, layer, notices).ok());
    EXPECT_EQ(s.verbosity, c.expected);
  }
}

// A format name decides first, then the extension, both regardless of case. An extension that is
// not supported gives a raw binary and a notice, but the call still succeeds.
TEST(ApplyOutputSettings, ChoosesTheOutputKind) {
  struct Case {
    std::optional<std::string> format;
    std::string output;
    OutputKind kind;
    std::string notice;
  };
  // In `dir.v2/game` the dot belongs to the folder, so the file has no extension and no notice is
  // printed.
  const Case cases[] = {
      {"HEX", "", OutputKind::Hex, ""},
      {"binary", "game.nex", OutputKind::Bin, ""},  // a named format beats the extension
      {std::nullopt, "game.NEX", OutputKind::Nex, ""},
      {std::nullopt, "game.o", OutputKind::Obj, ""},
      {std::nullopt, "game", OutputKind::Bin, ""},
      {std::nullopt, "game.tap", OutputKind::Bin,
       "Warning: Output format not supported by this build: tap\n"},
      {std::nullopt, "dir.v2/game", OutputKind::Bin, ""},
  };
  for (const auto& c : cases) {
    BuildSettings s = default_build_settings();
    // No case expects this kind, so a call that left the field alone would be noticed.
    s.output_kind = OutputKind::Tlx;
    s.explicit_settings.format = c.format;
    s.output = c.output;
    std::ostringstream notices;
    ASSERT_TRUE(apply_output_settings(s, {}, notices).ok()) << c.output;
    EXPECT_EQ(s.output_kind, c.kind) << c.output;
    EXPECT_EQ(notices.str(), c.notice);
  }
}

// A name the user asked for must be known, whereas an unknown extension only falls back to a
// binary.
TEST(ApplyOutputSettings, UnknownFormatNameIsTheOnlyError) {
  BuildSettings s = default_build_settings();
  s.explicit_settings.format = "elf";
  std::ostringstream notices;
  auto r = apply_output_settings(s, {}, notices);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Unknown output format: elf (feature not enabled?)");
}

// Unlike the device and include directories, numbers and switches held directly in the settings do
// not count as explicit. They are overwritten by the merged result, so 5, 9 and true are lost
// unless given through explicit_settings or the layer.
TEST(ApplyOutputSettings, UnsetNumbersAndSwitchesResolveToZeroAndFalse) {
  BuildSettings s = default_build_settings();
  s.max_code_size = 5;
  s.origin = 9;
  s.z80n = true;
  std::ostringstream notices;
  ASSERT_TRUE(apply_output_settings(s, {}, notices).ok());
  EXPECT_EQ(s.max_code_size, 0u);
  EXPECT_EQ(s.origin, 0u);
  EXPECT_FALSE(s.z80n);
}

// The output goes by file name alone, without the source's folder, and only the last extension is
// replaced: `game.tar.asm` becomes `game.tar.nex`. A path already set is kept, `..` falls back to
// `out`, and an empty source leaves the output empty.
TEST(DefaultOutputPath, UsesTheSourceStemAndTheKindExtension) {
  struct Case {
    std::string source, output;
    OutputKind kind;
    std::string expected;
  };
  const Case cases[] = {
      {"src/game.asm", "", OutputKind::Bin, "game.bin"},
      {"game.asm", "", OutputKind::Obj, "game.o"},
      {"game.tar.asm", "", OutputKind::Nex, "game.tar.nex"},
      {"src/", "", OutputKind::Hex, "src.hex"},
      {"..", "", OutputKind::Bin, "out.bin"},
      {"game.asm", "keep.sna", OutputKind::Bin, "keep.sna"},
      {"", "", OutputKind::Bin, ""},
  };
  for (const auto& c : cases) {
    BuildSettings s = default_build_settings();
    s.source = c.source;
    s.output = c.output;
    s.output_kind = c.kind;
    default_output_path(s);
    EXPECT_EQ(s.output, c.expected) << c.source;
  }
}

// An absent path leaves the earlier one in place, so `old.labels` survives while sld is replaced.
// explicit_artifacts is not touched by the merge.
TEST(MergeArtifactPaths, ReplacesOnlyPresentPaths) {
  BuildSettings s = default_build_settings();
  s.labels = "old.labels";
  s.sld = "old.sld";
  merge_artifact_paths(s, ArtifactsSection{std::nullopt, "new.sld", std::nullopt, "d.txt"});
  EXPECT_EQ(s.labels, "old.labels");
  EXPECT_EQ(s.sld, "new.sld");
  EXPECT_EQ(s.report_discards, "d.txt");
  EXPECT_EQ(s.explicit_artifacts, ArtifactsSection{});
}

// Stricter than the assembler's choice: an unknown extension is an error instead of a notice, and
// object output is refused whether it comes from the name or the extension. A valid name settles
// the matter, so `tlx` works with `game.tap`.
TEST(LinkOutputFormat, NameThenExtension) {
  struct Case {
    std::optional<std::string> format;
    std::string output;
    // Left empty when the case expects the error text instead.
    std::optional<OutputKind> kind;
    std::string error;
  };
  const Case cases[] = {
      {std::nullopt, "game", OutputKind::Bin, ""},
      {std::nullopt, "game.Nex", OutputKind::Nex, ""},
      {std::nullopt, "game.tap", std::nullopt, "Unknown output format: .tap (name one with --format)"},
      {std::nullopt, "game.o", std::nullopt, "Unknown output format: a link writes an image, not an object"},
      {"object", "game.bin", std::nullopt, "Unknown output format: a link writes an image, not an object"},
      {"elf", "game.bin", std::nullopt, "Unknown output format: elf (feature not enabled?)"},
      {"tlx", "game.tap", OutputKind::Tlx, ""},
  };
  for (const auto& c : cases) {
    auto r = link_output_format(c.format, c.output);
    if (c.kind) {
      ASSERT_TRUE(r.ok()) << c.output;
      EXPECT_EQ(*r, *c.kind);
    } else {
      ASSERT_FALSE(r.ok()) << c.output;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// The path follows the chosen kind only if its extension already names an image kind. Object
// files, unknown extensions and names without one are kept as written.
TEST(OutputPathForFormat, ReplacesOnlyImageExtensions) {
  struct Case {
    std::string path;
    OutputKind kind;
    std::string expected;
  };
  const Case cases[] = {
      {"game.bin", OutputKind::Nex, "game.nex"},
      {"out/game.BIN", OutputKind::Bin, "out/game.bin"},  // differs as written
      {"game.bin", OutputKind::Bin, "game.bin"},
      {"game.tap", OutputKind::Nex, "game.tap"},
      {"game", OutputKind::Hex, "game"},
      {"game.o", OutputKind::Nex, "game.o"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_path_for_format(c.path, c.kind), c.expected) << c.path;
}

// The run and its targets hold separate lists, so the new directories are appended to each after
// the existing entries. An empty string is kept as an entry of its own.
TEST(AppendIncludeDirs, ReachesTheRunAndEveryTarget) {
  RunOptions options;
  options.settings.include_dirs = {"a"};
  options.targets.resize(2);
  options.targets[1].settings.include_dirs = {"t"};
  append_include_dirs(options, {"", "env"});
  EXPECT_EQ(options.settings.include_dirs, (Dirs{"a", "", "env"}));
  EXPECT_EQ(options.targets[0].settings.include_dirs, (Dirs{"", "env"}));
  EXPECT_EQ(options.targets[1].settings.include_dirs, (Dirs{"t", "", "env"}));
}

}  // namespace
}  // namespace morvane
