// NEX and SNA files built from source: the `!nex`/`!sna` settings travel through the
// assembly and the output stage into the file on disk, which is then read back by the
// test's own NEX reader and by snapdump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "context/device.hpp"
#include "formats/output_stage.hpp"
#include "nex_test_reader.hpp"
#include "support/assemble_fixture.hpp"
#include "support/crc32c.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test gets a folder of its own. The usual path is assemble(), then write_all_outputs() with
// a name from path(), then read_file() on what landed on disk, so the checks see the finished file
// and not the writer's buffers.
class ImageFromSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run side by side out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("morvane_img_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, so a folder left by an aborted run could hold an old game.nex and
    // spoil the checks that no file was written. remove_all() accepts a path that does not exist.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  AssemblyResult assemble(const std::string& text, OutputKind kind, const std::string& device) {
    BuildSettings settings = testing_support::test_settings(path("main.asm"));
    settings.device = device;
    settings.output_kind = kind;
    Assembler assembler = testing_support::test_assembly(settings);
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // first pass opens main.asm.
    std::ofstream(path("main.asm")) << text;
    auto result = asm_first_pass_main(assembler, path("main.asm"));
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // result. A failed pass is therefore recorded here and the function goes on.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    assembler.source_path = path("main.asm");
    return take_assembly_result(assembler);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  void write_file(const std::string& name, const Bytes& bytes) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as empty, which the size checks and read_nex() (at least
  // 512 bytes) then turn into a test failure.
  static Bytes read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

// Both `stack` and `part2` are used before they are defined, so the snapshot must hold the final
// symbol values in the code as well as in the header.
TEST_F(ImageFromSourceTest, GappedOrgBlocksLandAtTheirAddressesIn48kSnapshot) {
  AssemblyResult a = assemble(
      "        org $8000\n"
      "start:  ld sp, stack\n"
      "        jp part2\n"
      "        org $9000\n"
      "part2:  halt\n"
      "        !sna pc start\n"
      "        !sna sp stack\n"
      "        !nex border 1\n"
      "stack = $7000\n",
      OutputKind::Sna, "zx48");
  ASSERT_TRUE(write_all_outputs(a, path("game.bin")).ok());
  EXPECT_FALSE(fs::exists(path("game.bin")));  // the extension follows the format
  const Bytes file = read_file(path("game.sna"));
  // 27 header bytes plus 49152 bytes of RAM.
  ASSERT_EQ(file.size(), 49179u);
  // The border was set through `!nex border 1`, yet it shows up in the SNA header: the two
  // directives share this setting.
  EXPECT_EQ(file[26], 1);
  EXPECT_EQ((Bytes{file[23], file[24]}), (Bytes{0x00, 0x70}));
  // Maps a Z80 address to its place in the file, for $4000 and above only: $8000 gives 27 + $4000
  // = 16411. A lower address would land before the RAM image.
  auto ram = [&](std::uint32_t address) { return file[27 + address - 0x4000]; };
  // `ld sp, $7000` is 31 00 70 and `jp $9000` is C3 00 90.
  EXPECT_EQ((Bytes{ram(0x8000), ram(0x8001), ram(0x8002), ram(0x8003), ram(0x8004), ram(0x8005)}),
            (Bytes{0x31, 0x00, 0x70, 0xC3, 0x00, 0x90}));
  EXPECT_EQ(ram(0x9000), 0x76);
  // The first byte after the six bytes of code belongs to the gap before $9000 and stays zero.
  EXPECT_EQ(ram(0x8006), 0x00);
  // A 48K SNA has no PC field. The start address $8000 lies, low byte first, where SP points, and
  // the loader pops it from there.
  EXPECT_EQ((Bytes{ram(0x7000), ram(0x7001)}), (Bytes{0x00, 0x80}));
}

// The address is bad only once `low` is known, one line further down, so assembly passes and the
// output stage has to report it with the line it remembered.
TEST_F(ImageFromSourceTest, SnapshotSettingErrorIsReportedAtItsStatement) {
  AssemblyResult a = assemble(
      "        org $8000\n"
      "        ret\n"
      "        !sna pc low\n"
      "low = $3000\n",
      OutputKind::Sna, "zx48");
  auto written = write_all_outputs(a, path("game.sna"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "invalid address $3000");
  EXPECT_EQ(written.error().line, 3);
  EXPECT_FALSE(fs::exists(path("game.sna")));
}

TEST_F(ImageFromSourceTest, Snapshot128kFollowsTheLastBankAndReadsBackWithSnapdump) {
  AssemblyResult a = assemble(
      "        org $8000\n"
      "start:  di\n"
      "        halt\n"
      "        !sna sp $BFF0\n",
      OutputKind::Sna, "zx128");
  ASSERT_TRUE(write_all_outputs(a, path("game.sna")).ok());
  const Bytes file = read_file(path("game.sna"));
  // 27 header bytes, three banks (49152), 4 bytes of extra state, then the other five banks
  // (81920).
  ASSERT_EQ(file.size(), 131103u);
  EXPECT_EQ(file[27 + 16384], 0xF3);  // bank 2 comes second
  // The extra state follows the third bank, at 49179: PC $8000 low byte first, then the paging
  // port value $10, which has bank 0 at $C000 and the 48K ROM selected.
  EXPECT_EQ((Bytes{file[27 + 3 * 16384], file[27 + 3 * 16384 + 1], file[27 + 3 * 16384 + 2]}),
            (Bytes{0x00, 0x80, 0x10}));

  // The byte checks above have already run by now, so a machine without the tool loses only the
  // second opinion.
  if (std::system("command -v snapdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "snapdump not installed";
  std::string dump;
  FILE* pipe = ::popen(("snapdump " + path("game.sna") + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    dump.append(buffer.data(), n);
  ::pclose(pipe);
  EXPECT_NE(dump.find("PC:  0x8000"), std::string::npos) << dump;
  EXPECT_NE(dump.find("SP:  0xBFF0"), std::string::npos) << dump;
  // The source sets no border, so this is the default, 7.
  EXPECT_NE(dump.find("ULA: 07"), std::string::npos) << dump;
}

// Bank 20 is listed twice to show that it is stored once, and `cfg` comes after `border` to show
// that the later statement wins.
TEST_F(ImageFromSourceTest, NexHeaderFromDirectives) {
  AssemblyResult a = assemble(
      "        org $8000\n"
      "start:  jp start\n"
      "        !nex sp stack\n"
      "        !nex pc start\n"
      "        !nex border 2\n"
      "        !nex core 3 1 5\n"
      "        !nex bar 1, 2, 3, 4\n"
      "        !nex bank 20\n"
      "        !nex bank 20\n"
      "        !nex cfg 4, $1234, 1, 0\n"
      "        !nex entry 20\n"
      "stack = $FF00\n",
      OutputKind::Nex, "zxnext");
  ASSERT_TRUE(write_all_outputs(a, path("game.nex")).ok());
  const Bytes file = read_file(path("game.nex"));
  const auto read = nex_test::read_nex(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->magic, "Next");
  EXPECT_EQ(read->version, "V1.2");
  EXPECT_EQ(read->sp, 0xFF00);
  EXPECT_EQ(read->pc, 0x8000);
  EXPECT_EQ(read->border, 4);  // cfg came after border
  EXPECT_EQ(read->core, (std::array<std::uint8_t, 3>{3, 1, 5}));
  // The last two operands change places: the source gives 3, 4 and the header holds 4, 3.
  EXPECT_EQ(read->bar, (std::array<std::uint8_t, 4>{1, 2, 4, 3}));
  EXPECT_EQ(read->file_handle, 0x1234);
  EXPECT_EQ(read->dont_reset_regs, 1);
  EXPECT_EQ(read->ram, 0);  // from cfg: no bank is 48 or more, so the setting stands
  EXPECT_EQ(read->entry_bank, 20);
  // Bank 2 is there because of the code at $8000, bank 20 because it was listed, though nothing
  // was written to it.
  EXPECT_EQ(read->banks_present, (Bytes{2, 20}));
  EXPECT_EQ(file.size(), 512u + 2 * 16384u);
  EXPECT_EQ(nex_test::bank_data(file, *read, 2)->at(0), 0xC3);
}

TEST_F(ImageFromSourceTest, NexScreenFilesPaletteAndCopperFromSource) {
  // 512 palette bytes followed by 49152 pixels. The palette counts 0 to 255 twice and the pixels
  // are all $A5, so a block shifted by one byte would show at its edges.
  Bytes nxi(49664);
  for (std::size_t i = 0; i < 512; ++i) nxi[i] = static_cast<std::uint8_t>(i & 0xFF);
  for (std::size_t i = 512; i < nxi.size(); ++i) nxi[i] = 0xA5;
  write_file("title.nxi", nxi);
  write_file("title.copper", Bytes(2048, 0xC0));
  AssemblyResult a = assemble(
      "        org $8000\n"
      "        ret\n"
      "        !nex screen layer2, \"title.nxi\"\n"
      "        !nex copper \"title.copper\"\n"
      "        !nex crc 1\n",
      OutputKind::Nex, "zxnext");
  ASSERT_TRUE(write_all_outputs(a, path("game.nex")).ok());
  const Bytes file = read_file(path("game.nex"));
  const auto read = nex_test::read_nex(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, "V1.3");
  // Bit 0 alone: layer 2, with bit 7 clear because the file brought a palette.
  EXPECT_EQ(read->loading_screen, 1);
  EXPECT_EQ(read->copper, 1);
  EXPECT_EQ(read->banks_offset, 512u + 512u + 49152u + 2048u);
  EXPECT_EQ((Bytes{file[512], file[512 + 511], file[1024], file[1024 + 49152]}),
            (Bytes{0, 0xFF, 0xA5, 0xC0}));
  // The checksum runs over everything after the header first, then over header bytes 0 to 507. Its
  // own four bytes at 508 are left out, as the value cannot depend on itself.
  Bytes covered(file.begin() + 512, file.end());
  covered.insert(covered.end(), file.begin(), file.begin() + 508);
  EXPECT_EQ(read->crc, crc32c_checksum(covered));
}

// The palette operand is a label defined later, so its bytes can be fetched only after the whole
// source is assembled.
TEST_F(ImageFromSourceTest, NexPaletteFromAssembledMemory) {
  AssemblyResult a = assemble(
      "        org $8000\n"
      "        ret\n"
      "        !nex screen lores\n"
      "        !nex palette colours\n"
      "        org $C000\n"
      "colours: db 1, 2, 3\n",
      OutputKind::Nex, "zxnext");
  ASSERT_TRUE(write_all_outputs(a, path("game.nex")).ok());
  const Bytes file = read_file(path("game.nex"));
  EXPECT_EQ(file[10], 4);  // lores with its palette
  // Only three bytes are defined at `colours`; the palette goes on with whatever memory holds
  // there, here zero.
  EXPECT_EQ((Bytes{file[512], file[513], file[514], file[515]}), (Bytes{1, 2, 3, 0}));
}

TEST_F(ImageFromSourceTest, NexVersionConflictPointsAtTheVersionStatement) {
  AssemblyResult a = assemble(
      "        org $8000\n"
      "        ret\n"
      "        !nex version V1.2\n"
      "        !nex crc 1\n",
      OutputKind::Nex, "zxnext");
  auto written = write_all_outputs(a, path("game.nex"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "NEX V1.2 was requested, but a CRC-32C checksum requires V1.3");
  EXPECT_EQ(written.error().line, 3);
  EXPECT_FALSE(fs::exists(path("game.nex")));
}

}  // namespace
}  // namespace morvane
