// The image-header directives one line at a time: `!nex` sub-directives and the settings
// and options they record, screen files in their three forms, `!sna` and `!tlx`, and
// every error they give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "assembler/assembler.hpp"
#include "directive_test_util.hpp"
#include "directives/image_header_directives.hpp"

namespace morvane {
namespace {

using testing_support::run_directive_line;
using testing_support::warning_codes;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Feeds directive lines to their handlers and compares what they leave in the assembly: header
// settings, option records in the order they were added, operands held back for later, and
// warnings. The fixture gives each test its own folder, where `file` writes patterned input and
// returns a path ready to paste into a directive line. Lines within a test share the assembly `a`,
// so a later expectation includes what earlier lines stored, and the option list grows until the
// test ends. Error cases compare the whole message text.
class ImageHeaderDirectiveTest : public testing_support::DirectiveLineTest {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run in parallel processes from
    // sharing a folder, which matters because `TearDown` deletes the whole tree.
    folder_ = fs::temp_directory_path() / ("morvane_nexdir_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the line, which must succeed and give no items.
  void ok(const std::string& line) {
    auto run = run_directive_line(a, line);
    ASSERT_TRUE(run.result.ok()) << line << ": " << (run.result.ok() ? "" : run.result.error().message);
    EXPECT_TRUE(run.result->empty()) << line;
  }
  // A file of `size` bytes with byte i = i mod 251; its quoted absolute name.
  std::string file(const std::string& name, std::size_t size) {
    Bytes bytes(size);
    // Because 251 does not divide 256 or 512, a block read from the wrong offset shows up: the
    // byte at 512 is 10, not 0.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    const fs::path path = folder_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any directive opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return "\"" + path.string() + "\"";
  }
  std::vector<std::pair<std::uint16_t, Bytes>> options() const {
    std::vector<std::pair<std::uint16_t, Bytes>> out;
    for (const BuildOption& o : a.build_options) out.emplace_back(o.tag, o.bytes);
    return out;
  }
  const ImageHeaderSettings& h() const { return a.image_header; }

  fs::path folder_;
};

using Options = std::vector<std::pair<std::uint16_t, Bytes>>;

TEST_F(ImageHeaderDirectiveTest, SpAndPcKeepTheirOperandsForLater) {
  ok("!nex SP stack + 2");
  ASSERT_TRUE(a.header_operands.nex_sp);
  // The three tokens are `stack`, `+` and `2`. They are stored unevaluated, together with file and
  // line, so `stack` need not be defined yet.
  EXPECT_EQ(a.header_operands.nex_sp->tokens.size(), 3u);
  EXPECT_EQ(a.header_operands.nex_sp->file, "t.asm");
  EXPECT_EQ(a.header_operands.nex_sp->line, 5);
  ok("!nex pc start");
  ASSERT_TRUE(a.header_operands.nex_pc);
  EXPECT_EQ(a.header_operands.nex_pc->tokens, std::vector<Token>{Token::identifier("start")});
  ok("!sna Sp $8000");
  ok("!sna pc start");
  EXPECT_TRUE(a.header_operands.sna_sp && a.header_operands.sna_pc);
  // A second setting after a comma is left to the statement processor.
  auto run = run_directive_line(a, "!sna sp 1, pc 2");
  EXPECT_TRUE(run.result.ok());
  // The tokens left over are the comma, `pc` and `2`.
  EXPECT_EQ(run.tokens_left, 3u);
}

// Truncation to a byte comes before the range check: 300 becomes 300 - 256 = 44 and passes with a
// warning, while 112 fits a byte and is refused. The setting holds a repeated bank once, but each
// accepted line still adds an option record, hence two entries for 44.
TEST_F(ImageHeaderDirectiveTest, BanksAreCheckedTruncatedAndStoredOnce) {
  EXPECT_EQ(error_of("!nex bank 112"), "bank 112 has no place in the NEX header's 112-bank bitmap");
  EXPECT_TRUE(h().banks.empty());
  ok("!nex bank 300");
  EXPECT_EQ(warning_codes(a), (std::vector<std::uint32_t>{1011}));
  ok("!nex bank 44");
  ok("!nex bank 3");
  EXPECT_EQ(h().banks, (Bytes{44, 3}));
  EXPECT_EQ(options(), (Options{{17, {44}}, {17, {44}}, {17, {3}}}));
}

TEST_F(ImageHeaderDirectiveTest, BarValuesLandInHeaderOrder) {
  ok("!nex bar 9");
  EXPECT_EQ(h().bar, (std::array<std::uint8_t, 4>{9, 0, 0, 0}));
  ok("!nex bar 1, 2, 3, 4");
  // The third operand goes to the last slot under tag 22 and the fourth to the slot before it
  // under tag 21, so 1, 2, 3, 4 is stored as 1, 2, 4, 3. The options keep operand order.
  EXPECT_EQ(h().bar, (std::array<std::uint8_t, 4>{1, 2, 4, 3}));
  EXPECT_EQ(options(), (Options{{19, {9}}, {19, {1}}, {20, {2}}, {22, {3}}, {21, {4}}}));
}

TEST_F(ImageHeaderDirectiveTest, CoreWithOrWithoutCommas) {
  ok("!nex core 3 1 5");
  // `core` is a `std::array`, so this is a copy that the second line cannot change.
  const auto first = h().core;
  ok("!nex core 3, 1, 5");
  EXPECT_EQ(first, h().core);
  EXPECT_EQ(h().core, (std::array<std::uint8_t, 3>{3, 1, 5}));
}

TEST_F(ImageHeaderDirectiveTest, SmallSettingsAndTheirOptions) {
  ok("!nex border 3");
  ok("!nex preserve 1");
  ok("!nex ram 0");
  ok("!nex crc 5");
  ok("!nex entry 20");
  ok("!nex version v1.3");
  EXPECT_EQ(h().border, 3);
  EXPECT_EQ(h().preserve, 1);
  EXPECT_EQ(h().ram, 0);
  // The operand 5 is reduced to a flag: the setting is true and the option record below carries 1.
  EXPECT_TRUE(h().crc);
  EXPECT_EQ(h().entry_bank, 20);
  EXPECT_TRUE(h().version_v13);
  ASSERT_TRUE(h().version_at);
  EXPECT_EQ(h().version_at->line, 5u);
  EXPECT_EQ(options(), (Options{{24, {3}}, {23, {1}}, {30, {0}}, {29, {1}}, {28, {20}}, {16, {1}}}));
}

TEST_F(ImageHeaderDirectiveTest, CfgSetsBorderHandlePreserveAndRam) {
  ok("!nex cfg 2, $1234, 1, 0");
  EXPECT_EQ(h().border, 2);
  EXPECT_EQ(h().file_handle, 0x1234);
  EXPECT_EQ(h().preserve, 1);
  EXPECT_EQ(h().ram, 0);
  // The 16-bit handle is recorded low byte first, so $1234 becomes 0x34, 0x12.
  EXPECT_EQ(options(), (Options{{24, {2}}, {31, {0x34, 0x12}}, {23, {1}}, {30, {0}}}));
  ok("!nex cfg 5");
  EXPECT_EQ(h().border, 5);
  // Operands left off the end keep their earlier values, so the handle survives a line that gives
  // only the border.
  EXPECT_EQ(h().file_handle, 0x1234);
  ok("!nex cfg 1, $12345");
  // $12345 is cut to its low 16 bits, giving $2345 and a warning.
  EXPECT_EQ(h().file_handle, 0x2345);
  EXPECT_EQ(warning_codes(a), (std::vector<std::uint32_t>{1012}));
}

TEST_F(ImageHeaderDirectiveTest, ScreenNumberForm) {
  EXPECT_EQ(error_of("!nex screen 1"), "`!nex screen` is not supported");
  ok("!nex screen ula");
  ok("!nex screen 0");
  // `!nex screen 0` does not clear the screen chosen by name above. It adds the single option
  // record, while the named form adds none.
  EXPECT_TRUE(h().screen);
  EXPECT_EQ(options(), (Options{{18, {0}}}));
}

TEST_F(ImageHeaderDirectiveTest, NxiFileHoldsPaletteFirst) {
  // 49664 is 512 palette bytes followed by 49152 pixel bytes, so palette byte 1 is file byte 1 and
  // the first pixel is file byte 512, which holds 10.
  ok("!nex screen layer2, " + file("title.nxi", 49664));
  ASSERT_TRUE(h().screen && h().screen->palette);
  EXPECT_EQ(h().screen->kind, ScreenKind::Layer2);
  EXPECT_EQ(h().screen->palette->size(), 512u);
  EXPECT_EQ(h().screen->palette->at(1), 1);
  EXPECT_EQ(h().screen->pixels.size(), 49152u);
  EXPECT_EQ(h().screen->pixels[0], 512 % 251);
  // The extension decides which sizes are accepted: the same 49664 bytes under `.bin` are refused,
  // since only the bare pixel block is allowed there.
  EXPECT_EQ(
      error_of("!nex screen layer2, " + file("title.bin", 49664)),
      "screen file `" + (folder_ / "title.bin").string() + "` is 49664 bytes; a `layer2` block is 49152");
  EXPECT_EQ(error_of("!nex screen layer2, " + file("short.nxi", 100)),
            "screen file `" + (folder_ / "short.nxi").string() +
                "` is 100 bytes; a `layer2 .nxi` block is 49152, 49408 or 49664");
}

TEST_F(ImageHeaderDirectiveTest, Sl2FilesHoldPaletteAfterPixels) {
  ok("!nex screen layer2_640, " + file("wide.sl2", 81920 + 16));
  // A reference into the live settings, so it is read only before the next successful screen line
  // replaces what it shows.
  const NexScreen& s = *h().screen;
  EXPECT_EQ(s.pixels.size(), 81920u);
  ASSERT_TRUE(s.palette);
  // 16 one-byte colours become 32 bytes, then zeros up to 512.
  const std::uint8_t first = 81920 % 251;
  EXPECT_EQ(
      (Bytes(s.palette->begin(), s.palette->begin() + 4)),
      (Bytes{first, static_cast<std::uint8_t>((first & 3) ? 1 : 0), static_cast<std::uint8_t>(first + 1),
             static_cast<std::uint8_t>(((first + 1) & 3) ? 1 : 0)}));
  EXPECT_EQ(s.palette->size(), 512u);
  // Sixteen colours of two bytes fill offsets 0 to 31, so offset 32 is the first padding byte.
  EXPECT_EQ(s.palette->at(32), 0);
  EXPECT_EQ(error_of("!nex screen layer2_640, " + file("wide2.sl2", 81920 + 256)),
            "screen file `" + (folder_ / "wide2.sl2").string() +
                "` is 82176 bytes; a `layer2_640 .sl2` block is 81920, 81936 or 81952");
  ok("!nex screen layer2_320, " + file("mid.sl2", 81920 + 256));
  // Colour 4 sits at offset 8 and its second byte at 9. The source byte is 81924 mod 251 = 98,
  // whose low bits are 2, so the result is 1. A 256-colour palette is accepted here though
  // `layer2_640` refuses it.
  EXPECT_EQ(h().screen->palette->at(2 * 4 + 1), ((81920 + 4) % 251 & 3) ? 1 : 0);
}

TEST_F(ImageHeaderDirectiveTest, PaletteAndCopperNeedAScreen) {
  // Both files have a valid size, so the missing screen is the only reason left for these two
  // lines to fail.
  EXPECT_EQ(error_of("!nex palette " + file("p.pal", 512)),
            "syntax error: `!nex palette` needs a `!nex screen` above it");
  EXPECT_EQ(error_of("!nex copper " + file("c.cop", 2048)),
            "syntax error: `!nex copper` needs a `!nex screen` above it");
  ok("!nex screen ula");
  EXPECT_EQ(error_of("!nex palette " + file("p2.pal", 512)), "a `ula` screen takes no palette");
  EXPECT_EQ(error_of("!nex screen hicolour, " + file("hc.scr", 12288) + ", " + file("p3.pal", 512)),
            "a `hicolour` screen takes no palette");
  EXPECT_EQ(error_of("!nex copper " + file("short.cop", 100)),
            "screen file `" + (folder_ / "short.cop").string() + "` is 100 bytes; a `copper` block is 2048");
  ok("!nex copper " + file("c2.cop", 2048));
  ok("!nex screen lores");  // the copper list stays with the new screen
  EXPECT_TRUE(h().screen->copper);
  ok("!nex palette " + file("p4.pal", 512));
  EXPECT_EQ(h().screen->palette->size(), 512u);
  // An address in place of a file name is kept as an operand for later, with the slot pages saved
  // beside it.
  ok("!nex palette $C000");
  ASSERT_TRUE(a.header_operands.nex_palette);
  EXPECT_TRUE(a.header_operands.nex_palette->slot_pages);
  ok("!nex screen ula");  // a screen without a palette drops the palette operand
  EXPECT_FALSE(a.header_operands.nex_palette);
  EXPECT_FALSE(h().screen->palette);
}

TEST_F(ImageHeaderDirectiveTest, HiresColourAndTilemapRegisters) {
  ok("!nex screen hires, 5");
  // The colour is stored shifted left by three bits: 5 becomes 40, and 2 becomes 16 further down.
  // With a colour and no file, the pixels stay empty.
  EXPECT_EQ(h().screen->colour, 40);
  EXPECT_TRUE(h().screen->pixels.empty());
  EXPECT_EQ(error_of("!nex screen hires, 9"), "value 9 out of range");
  ok("!nex screen hires, " + file("h.scr", 12288) + ", 2");
  EXPECT_EQ(h().screen->colour, 16);
  EXPECT_EQ(h().screen->pixels.size(), 12288u);
  ok("!nex screen tilemap, 1, 2, 3, 4");
  // The first operand lands in the lowest byte, so 1, 2, 3, 4 packs to 0x04030201.
  EXPECT_EQ(h().screen->tilemap_regs, 0x04030201u);
  EXPECT_EQ(error_of("!nex screen tilemap, 1, 2 3, 4"), "syntax error");
}

TEST_F(ImageHeaderDirectiveTest, NexErrors) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"!nex frobnicate 1", "unknown `!nex` option `frobnicate`"},
      {"!nex 5", "expected a `!nex` option, found `5`"},
      {"!nex border 8", "`!nex border` 8 out of range 0..7"},
      {"!nex cfg 8", "`!nex cfg` 8 out of range 0..7"},
      {"!nex version V1.4", "invalid NEX version `v1.4`: expected V1.2 or V1.3"},
      {"!nex screen vga, \"x.scr\"",
       "unknown screen kind `vga`; expected `layer2`, `ula`, `lores`, `hires`, "
       "`hicolour`, `layer2_320`, `layer2_640` or `tilemap`"},
      {"!nex screen ula, title", "syntax error: expected a quoted file name, found `title`"},
      {"!nex screen ula, \"/no/such/dir/title.scr\"", "file not found: `/no/such/dir/title.scr`"},
      {"!nex bank", "syntax error"},
  };
  // The cases share one assembly, which works because each line must fail. The version is echoed
  // in lower case, and an unknown screen kind is reported rather than the file named after it.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.line), c.message);
}

TEST_F(ImageHeaderDirectiveTest, ObjectOutputRecordsNames) {
  // With object output, a bare symbol name is recorded as an option holding its characters instead
  // of being kept as an operand. An expression such as `stack + 1` has no such form and is
  // refused.
  a.settings.output_kind = OutputKind::Obj;
  ok("!nex sp stack");
  ok("!nex pc start");
  ok("!nex entry _bank(code_bank)");
  ok("!nex cfg 1, handle");
  EXPECT_EQ(options(), (Options{{39, {'s', 't', 'a', 'c', 'k'}},
                                {38, {'s', 't', 'a', 'r', 't'}},
                                {40, {'c', 'o', 'd', 'e', '_', 'b', 'a', 'n', 'k'}},
                                {24, {1}},
                                {41, {'h', 'a', 'n', 'd', 'l', 'e'}}}));
  EXPECT_FALSE(a.header_operands.nex_sp);
  EXPECT_EQ(error_of("!nex sp stack + 1"), "`!nex` is not allowed in an object file");
  ok("!nex screen ula");
  EXPECT_EQ(error_of("!sna sp 5"), "`!sna` is not allowed in an object file");
  // `ula` takes no palette, so a screen that does is selected first; otherwise the next line could
  // fail for that reason instead of the output kind.
  ok("!nex screen lores");
  EXPECT_EQ(error_of("!nex palette $C000"), "`!nex palette <address>` is not allowed in an object file");
}

TEST_F(ImageHeaderDirectiveTest, SnaErrors) {
  EXPECT_EQ(error_of("!sna bc 5"), "unknown `!sna` option `bc`");
  EXPECT_EQ(error_of("!sna 5"), "expected a `!sna` option, found `5`");
  EXPECT_EQ(error_of("!sna sp"), "syntax error");
  EXPECT_FALSE(a.header_operands.sna_sp);
}

TEST_F(ImageHeaderDirectiveTest, TlxOptions) {
  ok("!tlx kind EXECUTABLE");
  ok("!tlx entry main");
  ok("!tlx relocatable");
  ok("!tlx page 5");
  ok("!tlx page 300");
  EXPECT_EQ(warning_codes(a), (std::vector<std::uint32_t>{1011}));
  // The kind is matched without regard to case, `relocatable` carries no bytes, and each page line
  // adds its own record, with 300 cut to 44.
  EXPECT_EQ(options(), (Options{{1, {3}}, {2, {'m', 'a', 'i', 'n'}}, {3, {}}, {4, {5}}, {4, {44}}}));
  EXPECT_EQ(error_of("!tlx kind app"), "unknown `!tlx kind` `app`");
  EXPECT_EQ(error_of("!tlx entry 5"), "expected a `!tlx` option, found `5`");
  EXPECT_EQ(error_of("!tlx size 5"), "unknown `!tlx` option `size`");
  EXPECT_EQ(error_of("!tlx 5"), "expected a `!tlx` option, found `5`");
}

}  // namespace
}  // namespace morvane
