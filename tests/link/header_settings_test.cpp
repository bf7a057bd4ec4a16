// Header settings merged from the objects of a link: the first setter wins and later ones
// must agree, banks accumulate, screens compare whole, and names must be defined.
#include <gtest/gtest.h>

#include "link/header_settings.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;
using Options = std::vector<BuildOption>;

// Name options carry their text as plain bytes with no terminator, so the payload is exactly as
// long as the name.
ByteVector text_bytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

// An object carrying the options and screen, with a Local label `here`.
ByteVector object_with(const Options& options, std::optional<ScreenRecord> screen = std::nullopt) {
  // The label needs a section to live in, hence the one-byte `code`. Being Local, `here` lets the
  // tests show that a name visible in its own object only does not count as defined by the link.
  ObjectBuilder b;
  const auto code = b.section({.name = "code", .size = 1});
  b.label("here", code, 0, SymbolBinding::Local);
  b.model().build_options = options;
  b.model().screen = std::move(screen);
  return b.bytes();
}

// Names the objects o1.o, o2.o and so on by position, links them and merges their header options.
// The expected messages quote these names, so the order of the argument matters.
Result<LinkHeaderSettings, AsmDiagnostic> merge(const std::vector<ByteVector>& objects) {
  std::vector<std::pair<std::string, ByteVector>> named;
  for (std::size_t i = 0; i < objects.size(); ++i)
    named.emplace_back(fmt::format("o{}.o", i + 1), objects[i]);
  ObjectBuilder defs;  // defines the Global label `start`
  defs.label("start", defs.section({.name = "defs", .size = 1}), 0);
  // Added last so that it does not shift the numbers of the objects under test. It sets no
  // options, so it cannot cause a conflict itself.
  named.emplace_back("defs.o", defs.bytes());
  return merge_header_settings(test::merged(named));
}

// With nothing set, the merged settings must equal a default-constructed ImageHeaderSettings. The
// two literal checks pin the defaults themselves, since comparing against the default alone would
// still pass if they changed.
TEST(HeaderSettings, DefaultsWithoutOptions) {
  auto merged = merge({object_with({}), object_with({})});
  ASSERT_TRUE(merged.ok()) << test::error_message(merged);
  EXPECT_EQ(merged->nex, ImageHeaderSettings{});
  EXPECT_EQ(merged->nex.border, 7);
  EXPECT_EQ(merged->nex.ram, 1);
  EXPECT_FALSE(merged->nex_pc);
  EXPECT_FALSE(merged->tlx.kind);
}

// Each entry is a tag with its payload bytes, and one object carries them together so that no
// conflict can arise. The values mostly differ from the defaults, for example ram becomes 0 where
// the default is 1, so a tag that is ignored shows up.
TEST(HeaderSettings, EachTagSetsItsField) {
  const Options options = {{1, {3}},
                           {2, text_bytes("start")},
                           {3, {}},
                           {4, {9}},
                           {16, {1}},
                           {17, {5}},
                           {18, {0}},
                           {19, {1}},
                           {20, {2}},
                           {21, {3}},
                           {22, {4}},
                           {23, {6}},
                           {24, {2}},
                           {25, {3}},
                           {26, {1}},
                           {27, {9}},
                           {28, {7}},
                           {29, {1}},
                           {30, {0}},
                           {31, {0x34}},
                           {32, {1}},
                           {33, {2}},
                           {34, {3}},
                           {35, {4}},
                           {36, {1, 2}},
                           {37, {8}},
                           {38, text_bytes("start")},
                           {39, text_bytes("start")},
                           {40, text_bytes("start")},
                           {41, text_bytes("start")},
                           {45, {1}}};
  auto merged = merge({object_with(options)});
  ASSERT_TRUE(merged.ok()) << test::error_message(merged);
  const LinkHeaderSettings& s = *merged;
  EXPECT_EQ(s.tlx.kind, 3);
  EXPECT_EQ(s.tlx.entry, "start");
  EXPECT_TRUE(s.tlx.relocatable);
  EXPECT_EQ(s.tlx.page, 9);
  EXPECT_TRUE(s.nex.version_at);
  EXPECT_TRUE(s.nex.version_v13);
  EXPECT_EQ(s.nex.banks, std::vector<std::uint8_t>{5});
  // Tags 19 to 22 carry 1, 2, 3 and 4, and the array must hold them in tag order.
  EXPECT_EQ(s.nex.bar, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(s.nex.preserve, 6);
  EXPECT_EQ(s.nex.border, 2);
  // Tags 25, 26 and 27 carry 3, 1 and 9, one byte of the array each.
  EXPECT_EQ(s.nex.core, (std::array<std::uint8_t, 3>{3, 1, 9}));
  EXPECT_EQ(s.nex.entry_bank, 7);
  EXPECT_TRUE(s.nex.crc);
  EXPECT_EQ(s.nex.ram, 0);
  EXPECT_EQ(s.nex.file_handle, 0x34);  // a one-byte value is the low byte
  EXPECT_EQ(s.nex.expansion_bus, 1);
  EXPECT_EQ(s.nex.colour_default, 2);
  EXPECT_EQ(s.nex.screen_flags2, 3);
  EXPECT_EQ(s.nex.copper_flag, 4);
  // The payload {1, 2} is read low byte first: 1 + 2 * 256 = 0x0201.
  EXPECT_EQ(s.nex.tilemap_regs, 0x0201u);  // missing bytes are 0
  EXPECT_EQ(s.nex.bar_position, 8);
  EXPECT_EQ(s.nex_pc, "start");
  EXPECT_EQ(s.nex_sp, "start");
  EXPECT_EQ(s.nex_entry, "start");
  EXPECT_EQ(s.nex_cfg, "start");
}

// Options are compared by their payload bytes, including the length: {1} and {1, 0} conflict. The
// comparison also covers tags whose value is not applied, such as 44, and text that could not be
// used as a name, such as the byte 0xFF. The message names the object that set the option first,
// then the one that disagrees.
TEST(HeaderSettings, AgreementConflictsAndNames) {
  ScreenRecord screen{1, 0, 0, ByteVector(6912, 0x55), std::nullopt, std::nullopt};
  // Differs from `screen` in the palette alone, so a comparison of just the pixel data would
  // wrongly call the two equal.
  ScreenRecord other_palette = screen;
  other_palette.palette = ByteVector(512, 1);
  // In the last row both the tlx entry and the pc name a Local label, and the entry is the one
  // reported, which fixes the order in which names are checked.
  const struct {
    const char* what;
    std::vector<ByteVector> objects;
    std::optional<std::string> error;  // none: the link passes
  } cases[] = {
      {"the same border twice", {object_with({{24, {2}}}), object_with({{24, {2}}})}, std::nullopt},
      {"two borders",
       {object_with({{24, {2}}}), object_with({{24, {4}}})},
       "`!nex border` set differently by `o1.o` and `o2.o`"},
      {"an empty byte value agrees with another",
       {object_with({{30, {}}}), object_with({{30, {}}})},
       std::nullopt},
      {"a value of another length",
       {object_with({{31, {1}}}), object_with({{31, {1, 0}}})},
       "`!nex cfg` set differently by `o1.o` and `o2.o`"},
      {"banks are never compared",
       {object_with({{17, {5}}}), object_with({{17, {2}}, {17, {5}}})},
       std::nullopt},
      {"a tag the link does not apply",
       {object_with({{44, {1}}}), object_with({{44, {2}}})},
       "`a build option` set differently by `o1.o` and `o2.o`"},
      {"the ready label",
       {object_with({{48, text_bytes("a")}}), object_with({{48, text_bytes("b")}})},
       "`!tests_ready` set differently by `o1.o` and `o2.o`"},
      {"a text that is not UTF-8 still counts as set",
       {object_with({{38, {0xFF}}}), object_with({{38, text_bytes("start")}})},
       "`!nex pc` set differently by `o1.o` and `o2.o`"},
      {"equal screens", {object_with({}, screen), object_with({}), object_with({}, screen)}, std::nullopt},
      {"screens with different palettes",
       {object_with({}, screen), object_with({}, other_palette)},
       "`!nex screen` set differently by `o1.o` and `o2.o`"},
      {"a pc nothing defines",
       {object_with({{38, text_bytes("begin")}})},
       "`!nex pc begin` names nothing the link defines"},
      {"a cfg name that is only Local",
       {object_with({{41, text_bytes("here")}})},
       "`!nex cfg here` names nothing the link defines"},
      {"a tlx entry that is only Local",
       {object_with({{2, text_bytes("here")}, {38, text_bytes("here")}})},
       "`!tlx entry here` names nothing the link defines"},
  };
  for (const auto& c : cases) {
    auto merged = merge(c.objects);
    if (!c.error) {
      EXPECT_TRUE(merged.ok()) << c.what << ": " << test::error_message(merged);
      continue;
    }
    // The message can be read only from a failed result, so a link that passes by mistake has to
    // end the test here.
    ASSERT_FALSE(merged.ok()) << c.what;
    EXPECT_EQ(merged.error().message, *c.error) << c.what;
  }
}

// The first object gives 5 and 2. From the second, 2 is already present and is skipped, the empty
// payload adds nothing, and 9 is appended, leaving 5, 2, 9. The list is neither sorted nor filled
// with a 0 for the empty payload.
TEST(HeaderSettings, BanksAccumulateInTheOrderFirstSeen) {
  auto merged = merge({object_with({{17, {5}}, {17, {2}}}), object_with({{17, {2}}, {17, {}}, {17, {9}}})});
  ASSERT_TRUE(merged.ok()) << test::error_message(merged);
  EXPECT_EQ(merged->nex.banks, (std::vector<std::uint8_t>{5, 2, 9}));
}

// Tags without a directive name of their own fall back to the general wording instead of failing.
// That includes 17, which the merge does apply, and 49, the number just past the ready label.
// 0xFFFF checks that a number far outside the range is handled the same way.
TEST(HeaderSettings, DirectiveNames) {
  EXPECT_EQ(option_directive_name(0), "a build option");
  EXPECT_EQ(option_directive_name(4), "!tlx page");
  EXPECT_EQ(option_directive_name(17), "a build option");
  EXPECT_EQ(option_directive_name(37), "!nex bar");
  EXPECT_EQ(option_directive_name(41), "!nex cfg");
  EXPECT_EQ(option_directive_name(48), "!tests_ready");
  EXPECT_EQ(option_directive_name(49), "a build option");
  EXPECT_EQ(option_directive_name(0xFFFF), "a build option");
}

}  // namespace
}  // namespace morvane
