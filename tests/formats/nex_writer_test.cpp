// The NEX writer: exact header bytes of V1.2 and V1.3 files, bank selection and order,
// loading screens, warnings and errors, the CRC-32C, and read-back of the sample files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/nex_writer.hpp"
#include "formats/sna_writer.hpp"
#include "nex_test_reader.hpp"
#include "support/crc32c.hpp"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes bytes at their addresses through a page table, as the emit pass would.
void poke(MemoryModel& memory, std::int64_t address, const Bytes& bytes,
          const SlotPages& pages = kDefaultSlotPages) {
  // A failed ASSERT leaves only this function, not the test that called it: the rest of the bytes
  // are skipped, the failure is recorded and the test runs on.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    ASSERT_TRUE(mem_write_byte(memory, address + static_cast<std::int64_t>(i), bytes[i], pages).ok());
}

// Puts a byte at the start of a bank through an MMU page of that bank.
void poke_bank(MemoryModel& memory, std::uint8_t bank, std::uint8_t value, std::uint16_t offset = 0) {
  // Bank n consists of the 8K pages 2n and 2n + 1. Bank 20 puts pages 40 and 41 into slots 6 and
  // 7, so the whole bank appears at $C000 to $FFFF.
  SlotPages pages = kDefaultSlotPages;
  pages[6] = static_cast<std::uint16_t>(bank * 2);
  pages[7] = static_cast<std::uint16_t>(bank * 2 + 1);
  // The offset must stay within 0 to $3FFF. $3FFF reaches $FFFF, the last byte of the bank.
  poke(memory, 0xC000 + offset, {value}, pages);
}

// Holds everything one write_nex() call needs. A test fills memory and changes settings or input,
// calls write() or write_ok(), and then looks at the bytes and at the collected warnings.
struct NexCase {
  MemoryModel memory;
  ImageHeaderSettings settings;
  std::vector<AsmDiagnostic> warnings;
  FormatInput input;

  NexCase() {
    input.device = Device::ZxNext;
    input.source_path = "game.asm";
    input.output_path = "game.nex";
    input.default_entry = 0x8000;
  }
  Result<Bytes, AsmDiagnostic> write() {
    // The input only points at the members beside it. Setting the pointers at each call keeps them
    // on this very object, whatever happened to it since construction.
    input.memory = &memory;
    input.image_header = &settings;
    input.warnings = &warnings;
    MemorySink sink;
    auto written = write_nex(sink, input);
    // write_nex() returns another result type, so its error is moved into a new result. On success
    // the bytes come from the sink.
    if (!written) return Err{std::move(written).error()};
    return sink.take();
  }
  // For cases that must succeed: a failure is recorded with its message and an empty vector comes
  // back, so that the value of a failed result is never read.
  Bytes write_ok() {
    auto bytes = write();
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
    return bytes.ok() ? *bytes : Bytes{};
  }
};

// Every header byte that is not listed must be zero.
void expect_header(const Bytes& file, const std::map<std::size_t, Bytes>& fields) {
  // Fatal, because the loop below reads 512 bytes without a further check.
  ASSERT_GE(file.size(), 512u);
  Bytes expected(512, 0);
  // A key is the offset of a run, which may span several neighbouring fields: a run at 8 can cover
  // everything from the RAM byte to PC at 14 and 15.
  for (const auto& [at, bytes] : fields) std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
  for (std::size_t i = 0; i < 512; ++i) EXPECT_EQ(file[i], expected[i]) << "header byte " << i;
}

// Leaves out the terminating zero, so "NextV1.2" gives exactly the 8 bytes of magic and version.
Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// $E3069283 is the published check value of CRC-32C for these nine digits. Feeding them as 4 and
// then 5 bytes must give the same, since a checksum may be built up from several blocks.
TEST(Crc32c, CheckValueAndRunningForm) {
  const Bytes digits = text("123456789");
  EXPECT_EQ(crc32c_checksum(digits), 0xE3069283u);
  std::uint32_t state = crc32c_begin();
  state = crc32c_update(state, std::span(digits).first(4));
  state = crc32c_update(state, std::span(digits).subspan(4));
  EXPECT_EQ(crc32c_end(state), 0xE3069283u);
  // With no input the initial value and the final inversion cancel out.
  EXPECT_EQ(crc32c_checksum({}), 0u);
}

TEST(NexWriter, PlainV12HeaderForCodeAt8000) {
  NexCase c;
  poke(c.memory, 0x8000, {0x3E, 0x05, 0xC3, 0x00, 0x80});
  const Bytes file = c.write_ok();
  ASSERT_EQ(file.size(), 512u + 16384u);
  // The run at 8 reads: RAM 1, one bank, no screen, border 7, SP $FFFE, PC $8000. Only PC comes
  // from the case, through default_entry; the others, and core 2.0.28 at 135, are the defaults.
  // Offset 20 is the flag of bank 2.
  expect_header(
      file,
      {{0, text("NextV1.2")}, {8, {1, 1, 0, 7, 0xFE, 0xFF, 0x00, 0x80}}, {18 + 2, {1}}, {135, {2, 0, 28}}});
  EXPECT_EQ(Bytes(file.begin() + 512, file.begin() + 517), (Bytes{0x3E, 0x05, 0xC3, 0x00, 0x80}));
  EXPECT_TRUE(c.warnings.empty());
}

// The values differ from the defaults wherever possible, so a setting that is ignored or lands one
// byte off shows up in expect_header().
TEST(NexWriter, EverySettingLandsInItsHeaderByte) {
  NexCase c;
  poke(c.memory, 0x8000, {0xC9});
  c.settings.border = 3;
  c.settings.bar = {1, 2, 4, 3};
  c.settings.preserve = 1;
  c.settings.core = {3, 1, 10};
  c.settings.entry_bank = 9;
  c.settings.file_handle = 0x1234;
  // Zero survives here because the only stored bank is 2; a bank of 48 or more would force it to
  // 1.
  c.settings.ram = 0;
  c.input.sp = EvaluatedSetting{0x7FF0, "game.asm", 3};
  c.input.pc = EvaluatedSetting{0x8000, "game.asm", 4};
  const Bytes file = c.write_ok();
  // Nothing here needs V1.3, so the bar position stays 0 and offset 144 is 0.
  expect_header(file, {{0, text("NextV1.2")},
                       {8, {0, 1, 0, 3, 0xF0, 0x7F, 0x00, 0x80}},
                       {18 + 2, {1}},
                       {130, {1, 2, 4, 3, 1, 3, 1, 10, 0, 9, 0x34, 0x12}}});
  // Reads the same bytes through the test reader, so that its offsets are checked against the
  // literal ones above.
  const auto read = nex_test::read_nex(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bar, (std::array<std::uint8_t, 4>{1, 2, 4, 3}));
  EXPECT_EQ(read->file_handle, 0x1234);
}

TEST(NexWriter, FullV13HeaderWithScreenCopperBarAndCrc) {
  NexCase c;
  poke(c.memory, 0x8000, {0xC9});
  poke_bank(c.memory, 20, 0x01);
  // The screen is optional, so it has to be created before its fields can be set.
  c.settings.screen = NexScreen{};
  c.settings.screen->kind = ScreenKind::Lores;
  c.settings.screen->pixels = Bytes(12288, 0x44);
  c.settings.screen->palette = Bytes(512, 0x33);
  c.settings.screen->copper = Bytes(2048, 0x22);
  c.settings.bar = {1, 5, 2, 3};
  c.settings.crc = true;
  c.settings.border = 0;
  c.settings.core = {3, 1, 4};
  c.input.sp = EvaluatedSetting{0xBFFE, "game.asm", 1};
  const Bytes file = c.write_ok();
  // Header, palette, pixels and copper list add up to 15360, or $3C00, which is the bank offset
  // expected at 144.
  const std::uint32_t banks_at = 512 + 512 + 12288 + 2048;
  ASSERT_EQ(file.size(), banks_at + 2 * 16384u);
  Bytes crc(4);
  Bytes covered(file.begin() + 512, file.end());
  covered.insert(covered.end(), file.begin(), file.begin() + 508);
  const std::uint32_t value = crc32c_checksum(covered);
  // Stored low byte first, like the other multi-byte fields of the header.
  for (int i = 0; i < 4; ++i) crc[i] = static_cast<std::uint8_t>(value >> (8 * i));
  // The run at 130 goes up to 143, where the last 1 is the checksum flag. The run at 152 holds the
  // screen flags 0, the copper flag 1, four tilemap bytes and the bar position 254.
  expect_header(
      file,
      {{0, text("NextV1.3")},
       {8, {1, 2, 4, 0, 0xFE, 0xBF, 0x00, 0x80}},
       {18 + 2, {1}},
       {18 + 20, {1}},
       {130, {1, 5, 2, 3, 0, 3, 1, 4, 0, 0, 0, 0, 0, 1}},
       {144, {static_cast<std::uint8_t>(banks_at & 0xFF), static_cast<std::uint8_t>(banks_at >> 8), 0, 0}},
       {152, {0, 1, 0, 0, 0, 0, 254}},
       {508, crc}});
  // Palette, pixels, copper list, then banks 2 and 20.
  EXPECT_EQ((Bytes{file[512], file[1024], file[1024 + 12288], file[banks_at], file[banks_at + 16384]}),
            (Bytes{0x33, 0x44, 0x22, 0xC9, 0x01}));
}

TEST(NexWriter, BanksAreStoredInNexOrderAndOnlyWhenUsedOrListed) {
  NexCase c;
  // The banks are filled in an order that is neither ascending nor the file's, so the result
  // cannot come from the order of writing.
  poke_bank(c.memory, 8, 0x88);
  poke_bank(c.memory, 5, 0x55);
  poke_bank(c.memory, 0, 0x11);
  poke_bank(c.memory, 2, 0x22);
  poke_bank(c.memory, 3, 0x00);  // made, but only zeros: not stored
  c.settings.banks = {7};        // listed, never written: stored as zeros
  const Bytes file = c.write_ok();
  const auto read = nex_test::read_nex(file);
  ASSERT_TRUE(read);
  // The reader lists banks by their flag, in ascending order; this says nothing about their place
  // in the file, which is checked below.
  EXPECT_EQ(read->banks_present, (Bytes{0, 2, 5, 7, 8}));
  EXPECT_EQ(read->num_banks, 5);
  ASSERT_EQ(file.size(), 512u + 5 * 16384u);
  // File order 5, 2, 0, 7, 8.
  const Bytes firsts = {file[512], file[512 + 16384], file[512 + 2 * 16384], file[512 + 3 * 16384],
                        file[512 + 4 * 16384]};
  EXPECT_EQ(firsts, (Bytes{0x55, 0x22, 0x11, 0x00, 0x88}));
  // bank_data() walks the file order and adds 16384 for each bank it passes, so bank 8 is found
  // after four others.
  EXPECT_EQ(nex_test::bank_data(file, *read, 8)->at(0), 0x88);
}

TEST(NexWriter, BankOrderKey) {
  std::vector<std::uint8_t> banks = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  // std::sort does not keep equal elements in order, so this result needs a distinct key for each
  // bank.
  std::sort(banks.begin(), banks.end(),
            [](std::uint8_t a, std::uint8_t b) { return nex_bank_order_key(a) < nex_bank_order_key(b); });
  EXPECT_EQ(banks, (std::vector<std::uint8_t>{5, 2, 0, 1, 3, 4, 6, 7, 8, 9}));
}

TEST(NexWriter, RamByteBecomesOneForBank48OrAbove) {
  NexCase c;
  c.settings.ram = 0;
  poke(c.memory, 0x8000, {1});
  // Bank 48 is only listed, never written. That it will be in the file is enough to override the 0
  // above.
  c.settings.banks = {48};
  EXPECT_EQ(c.write_ok()[8], 1);
}

TEST(NexWriter, CrcMakesV13AndCoversBanksTrailingBytesThenHeader) {
  NexCase c;
  poke(c.memory, 0x8000, {0x01, 0x02, 0x03});
  c.settings.crc = true;
  // Bytes after the last bank belong to no bank and are not counted in the header, but the
  // checksum must include them.
  c.input.trailing_bytes = {0xAA, 0xBB};
  const Bytes file = c.write_ok();
  ASSERT_EQ(file.size(), 512u + 16384u + 2u);
  EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "V1.3");
  EXPECT_EQ(file[143], 1);
  // Without a screen the banks start right after the header, and V1.3 still states that offset.
  EXPECT_EQ(nex_test::le32(file, 144), 512u);
  Bytes covered(file.begin() + 512, file.end());
  covered.insert(covered.end(), file.begin(), file.begin() + 508);
  EXPECT_EQ(nex_test::le32(file, 508), crc32c_checksum(covered));
  // Here the function is given a finished file with the checksum already in it, so it has to skip
  // bytes 508 to 511 to arrive at the same value.
  EXPECT_EQ(nex_file_crc(file), crc32c_checksum(covered));
}

TEST(NexWriter, WideLayer2ScreenFromMemoryIsAnExtendedScreen) {
  NexCase c;
  poke(c.memory, 0x8000, {0xC9});
  poke_bank(c.memory, 9, 0x99);
  // The last byte of bank 13 is also the last of the picture: five banks from 9 on make 5 * 16384
  // = 81920 bytes.
  poke_bank(c.memory, 13, 0xDD, 0x3FFF);
  c.settings.screen = NexScreen{};
  c.settings.screen->kind = ScreenKind::Layer2_320;
  c.settings.bar = {1, 0, 0, 0};
  const Bytes file = c.write_ok();
  EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "V1.3");
  // 64 announces an extended screen, whose kind is then given at 152; 128 says that no palette
  // block follows.
  EXPECT_EQ(file[10], 64 + 128);  // no palette
  EXPECT_EQ(file[152], 1);
  // The bar is on and the file is V1.3, the two conditions for a bar position other than 0.
  EXPECT_EQ(file[158], 254);
  EXPECT_EQ(nex_test::le32(file, 144), 512u + 81920u);
  // The pixel block is banks 9..13 in a row, then the stored banks follow.
  EXPECT_EQ(file[512], 0x99);
  EXPECT_EQ(file[512 + 81919], 0xDD);
  const auto read = nex_test::read_nex(file);
  EXPECT_EQ(nex_test::screen_length(*read), 81920u);
  // The picture's banks hold data and are stored again as ordinary banks, so the count is taken
  // from the header.
  EXPECT_EQ(file.size(), 512u + 81920u + read->banks_present.size() * 16384u);
  EXPECT_EQ(nex_test::bank_data(file, *read, 2)->at(0), 0xC9);
}

TEST(NexWriter, VersionRequests) {
  {  // V1.2 asked for, copper list present: refused at the request's line.
    NexCase c;
    poke(c.memory, 0x8000, {1});
    c.settings.screen = NexScreen{};
    c.settings.screen->kind = ScreenKind::Ula;
    // A list of zeros counts as well: what matters is that the block exists, not what is in it.
    c.settings.screen->copper = Bytes(2048, 0);
    // version_at records that a version was asked for and where; version_v13 says which one. The
    // error takes its file and line from here.
    c.settings.version_at = NexVersionRequest{"game.asm", 7};
    c.settings.version_v13 = false;
    auto r = c.write();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "NEX V1.2 was requested, but a copper block requires V1.3");
    EXPECT_EQ(r.error().code, 1115u);
    EXPECT_EQ(r.error().file, "game.asm");
    EXPECT_EQ(r.error().line, 7);
    EXPECT_EQ(r.error().column, 0u);
  }
  {  // V1.3 asked for with nothing of V1.3: tagged V1.3, bar position stays 0.
    NexCase c;
    poke(c.memory, 0x8000, {1});
    c.settings.screen = NexScreen{};
    c.settings.screen->kind = ScreenKind::Ula;
    c.settings.bar = {1, 0, 0, 0};
    c.settings.version_at = NexVersionRequest{"game.asm", 2};
    c.settings.version_v13 = true;
    const Bytes file = c.write_ok();
    EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "V1.3");
    // The tag alone brings the offset field with it: 512 + 6912 = 7424.
    EXPECT_EQ(nex_test::le32(file, 144), 512u + 6912u);
    EXPECT_EQ(file[158], 0);
    EXPECT_EQ(file[10], 2);
  }
  {  // V1.2 asked for with a bar: no V1.3 block, so byte 158 is 0 as well.
    NexCase c;
    poke(c.memory, 0x8000, {1});
    c.settings.bar = {1, 0, 0, 0};
    c.settings.version_at = NexVersionRequest{"game.asm", 2};
    // A bar alone does not need V1.3, so the request is met without an error.
    const Bytes file = c.write_ok();
    EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "V1.2");
    EXPECT_EQ(file[158], 0);
    EXPECT_EQ(nex_test::le32(file, 144), 0u);
  }
}

// Bytes are set from the lowest rank to the highest and never cleared, so each new answer shows
// that its block outranks all those set before it.
TEST(NexWriter, BlockNamesInTheirOrder) {
  NexHeader h{};
  EXPECT_FALSE(nex_block_name(h));
  // The last of the four tilemap bytes at 154 to 157 is enough on its own, so the test for a
  // tilemap cannot look at the first byte only.
  h[157] = 1;
  EXPECT_EQ(nex_block_name(h), "a tilemap screen");
  h[153] = 1;
  EXPECT_EQ(nex_block_name(h), "a copper block");
  h[152] = 1;
  EXPECT_EQ(nex_block_name(h), "an extended loading screen");
  h[150] = 1;
  EXPECT_EQ(nex_block_name(h), "a CLI buffer");
  h[142] = 1;
  EXPECT_EQ(nex_block_name(h), "the expansion-bus setting");
  h[143] = 1;
  EXPECT_EQ(nex_block_name(h), "a CRC-32C checksum");
}

// Bank 5 is stored in both runs. With a picture from a file, loading that bank replaces it with
// other bytes, hence the warning; with a picture from memory the bank holds the same bytes and
// nothing changes.
TEST(NexWriter, UlaScreenFromFileWarnsAboutBank5FromMemoryDoesNot) {
  for (const bool from_file : {true, false}) {
    NexCase c;
    // The first and last byte of the 6912-byte ULA screen, $4000 and $5AFF.
    poke(c.memory, 0x4000, {0x42});
    poke(c.memory, 0x5AFF, {0x47});
    poke(c.memory, 0x8000, {0xC9});
    c.settings.screen = NexScreen{};
    c.settings.screen->kind = ScreenKind::Ula;
    // Without pixels the writer takes the picture from bank 5 itself.
    if (from_file) c.settings.screen->pixels = Bytes(6912, 0xEE);
    const Bytes file = c.write_ok();
    // A ula screen takes no palette: the pixel block follows the header directly.
    EXPECT_EQ(file[10], 2);
    EXPECT_EQ(file[512], from_file ? 0xEE : 0x42);
    EXPECT_EQ(file[512 + 6911], from_file ? 0xEE : 0x47);
    if (from_file) {
      // Fatal, as the checks below index the first warning.
      ASSERT_EQ(c.warnings.size(), 1u);
      EXPECT_EQ(c.warnings[0].message, "bank 5 is loaded over the `ula` loading screen");
      EXPECT_EQ(c.warnings[0].code, 1233u);
      EXPECT_EQ(c.warnings[0].severity, Severity::Warning);
      EXPECT_EQ(c.warnings[0].help,
                "build the screen in memory with `!nex screen` and no file, or move the bank");
    } else {
      EXPECT_TRUE(c.warnings.empty());
    }
  }
}

TEST(NexWriter, HiresScreenFromMemoryTakesTwoThirdsOfBank5) {
  NexCase c;
  // The four bytes mark the ends of the two 6144-byte halves, $4000 to $57FF and $6000 to $77FF.
  // The gap between them must not reach the file.
  poke(c.memory, 0x4000, {0x01});
  poke(c.memory, 0x57FF, {0x02});
  poke(c.memory, 0x6000, {0x03});
  poke(c.memory, 0x77FF, {0x04});
  poke(c.memory, 0x8000, {0xC9});
  c.settings.screen = NexScreen{};
  c.settings.screen->kind = ScreenKind::Hires;
  c.settings.screen->colour = 40;
  c.settings.screen->palette = Bytes(512, 0x77);  // never written for hires
  const Bytes file = c.write_ok();
  // Just 8, without 128, although no palette block is written: the no-palette bit is not used for
  // this kind.
  EXPECT_EQ(file[10], 8);
  EXPECT_EQ(file[138], 40);
  // The halves are joined, so $57FF at 6143 is followed at once by $6000 at 6144.
  EXPECT_EQ((Bytes{file[512], file[512 + 6143], file[512 + 6144], file[512 + 12287]}), (Bytes{1, 2, 3, 4}));
  // Then bank 5 itself, the first stored bank.
  EXPECT_EQ(file.size(), 512u + 12288u + 2 * 16384u);
  EXPECT_EQ(file[512 + 12288], 0x01);
}

TEST(NexWriter, ScreenBlocksArePaletteThenPixelsThenCopper) {
  NexCase c;
  poke(c.memory, 0x8000, {0xC9});
  c.settings.screen = NexScreen{};
  c.settings.screen->kind = ScreenKind::Layer2;
  c.settings.screen->pixels = Bytes(49152, 0x10);
  c.settings.screen->palette = Bytes(512, 0x20);
  c.settings.screen->copper = Bytes(2048, 0x30);
  const Bytes file = c.write_ok();
  EXPECT_EQ(file[10], 1);
  EXPECT_EQ(file[153], 1);
  EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "V1.3");
  EXPECT_EQ(nex_test::le32(file, 144), 512u + 512u + 49152u + 2048u);
  // Each block has its own fill value, so these three offsets prove both the order and the lengths
  // of the blocks before them.
  EXPECT_EQ((Bytes{file[512], file[1024], file[1024 + 49152]}), (Bytes{0x20, 0x10, 0x30}));
  const auto read = nex_test::read_nex(file);
  EXPECT_EQ(nex_test::bank_data(file, *read, 2)->at(0), 0xC9);

  NexCase bare;
  poke(bare.memory, 0x8000, {0xC9});
  bare.settings.screen = NexScreen{};
  bare.settings.screen->kind = ScreenKind::Layer2;
  // 1 for layer 2 plus 128 for the absent palette. Neither pixels nor palette were given, and the
  // write still succeeds.
  EXPECT_EQ(bare.write_ok()[10], 129);  // layer2 without a palette
}

TEST(NexWriter, TilemapScreenCarriesItsRegisters) {
  NexCase c;
  poke(c.memory, 0x8000, {0xC9});
  c.settings.screen = NexScreen{};
  c.settings.screen->kind = ScreenKind::Tilemap;
  // Four different bytes, so that a swapped order would show: $01 belongs at 154 and $04 at 157.
  c.settings.screen->tilemap_regs = 0x04030201;
  c.settings.screen->palette = Bytes(512, 0x5A);
  const Bytes file = c.write_ok();
  EXPECT_EQ(file[10], 64);
  // Kind 3 of the extended screens. It brings no pixel block, which is why the banks start at
  // 1024.
  EXPECT_EQ(file[152], 3);
  EXPECT_EQ(nex_test::le32(file, 154), 0x04030201u);
  EXPECT_EQ(nex_test::le32(file, 144), 512u + 512u);  // the palette only
}

TEST(NexWriter, RefusedAddressesAndDevice) {
  {
    NexCase c;
    // An explicit `pc` is checked against a lower limit, and the error carries the line of its
    // statement.
    c.input.pc = EvaluatedSetting{0x0800, "game.asm", 5};
    auto r = c.write();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "invalid address $0800");
    EXPECT_EQ(r.error().code, 1082u);
    EXPECT_EQ(r.error().line, 5);
  }
  {
    NexCase c;
    // One past the largest 16-bit address. It must be refused with its full value, not cut down to
    // 0.
    c.input.sp = EvaluatedSetting{0x10000, "game.asm", 6};
    auto r = c.write();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "invalid address $10000");
  }
  {  // Without `pc` the origin is taken as it is, even below $1000.
    NexCase c;
    c.input.default_entry = 0x0000;
    poke(c.memory, 0x8000, {1});
    const Bytes file = c.write_ok();
    EXPECT_EQ(nex_test::le16(file, 14), 0);
  }
  {  // The device is checked before anything else.
    NexCase c;
    c.input.device = Device::Generic;
    // This address would be refused as well, so getting the device message proves which check
    // comes first.
    c.input.pc = EvaluatedSetting{0x0800, "game.asm", 5};
    auto r = c.write();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "`nex` output describes a Spectrum, and the device is `generic`");
  }
}

TEST(NexWriter, BankPastTheBitmapIsAnError) {
  NexCase c;
  poke(c.memory, 0x8000, {1});
  // Flags exist for banks 0 to 111, so 112 is the first bank without one. Bank 2 is fine, but a
  // single bank out of range stops the whole write.
  poke_bank(c.memory, 112, 0x12);
  auto r = c.write();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "bank 112 has no place in the NEX header's 112-bank bitmap");
  // No statement stands behind a bank that was merely written to, so the error names the source
  // file of the input.
  EXPECT_EQ(r.error().file, "game.asm");
}

TEST(NexWriter, WarningsForNoCodeAndForAnEntryOutsideTheBanks) {
  {
    NexCase c;
    // A listed bank is stored but is not code. The default entry $8000 lies in bank 2, which is
    // absent too, yet only the one general warning is given.
    c.settings.banks = {3};
    const Bytes file = c.write_ok();
    EXPECT_EQ(file.size(), 512u + 16384u);
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].message, "NEX file contains no code");
    EXPECT_EQ(c.warnings[0].code, 1083u);
    EXPECT_FALSE(c.warnings[0].help);
  }
  {
    NexCase c;
    poke(c.memory, 0x4000, {1});
    // From $C000 up the bank is the entry bank, 0 by default, while the only stored bank is 5.
    c.input.pc = EvaluatedSetting{0xC000, "game.asm", 2};
    c.write_ok();
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].message, "NEX entry point $C000 (bank 0) contains no code");
    EXPECT_EQ(c.warnings[0].help, "set `!nex pc`, or check the ORG");
  }
}

TEST(NexWriter, PaletteFromMemoryWrapsAtTheTopOfTheAddressSpace) {
  MemoryModel memory;
  // From $FF00, entry 255 is read at $FFFF and entry 256 at $0000. A read past the top without
  // wrapping would miss the second marker.
  poke(memory, 0xFFFF, {0xAB});
  poke(memory, 0x0000, {0xCD});
  const Bytes palette = nex_palette_from_memory(memory, 0xFF00, kDefaultSlotPages);
  ASSERT_EQ(palette.size(), 512u);
  EXPECT_EQ(palette[255], 0xAB);
  EXPECT_EQ(palette[256], 0xCD);
  EXPECT_EQ(palette[300], 0);

  ImageHeaderSettings settings;
  // Without a screen the call changes nothing, and above all does not create one.
  nex_apply_palette_operand(settings, memory, 0xFF00, kDefaultSlotPages);
  EXPECT_FALSE(settings.screen);  // nowhere to go without a screen
  settings.screen = NexScreen{};
  nex_apply_palette_operand(settings, memory, 0xFF00, kDefaultSlotPages);
  EXPECT_EQ(settings.screen->palette, palette);
}

TEST(NexWriter, WrittenFilesReadBackThroughTheListing) {
  NexCase c;
  poke(c.memory, 0x8000, {0xC9});
  poke_bank(c.memory, 20, 0x01);
  c.settings.entry_bank = 20;
  // PC $C000 is looked up in the entry bank, 20, which is stored; with the default entry bank the
  // listing would gain a warning.
  c.input.pc = EvaluatedSetting{0xC000, "game.asm", 1};
  c.input.sp = EvaluatedSetting{0xFF40, "game.asm", 1};
  const Bytes file = c.write_ok();
  // The text has no WARN line, so the bank count, the file size and the bank of PC all agree with
  // the header.
  EXPECT_EQ(nex_test::nex_summary("game.nex", file),
            "== game.nex\n"
            "    V1.2 ram=1 numBanks=2 loadScr=0x00 border=7 SP=0xff40 PC=0xc000 entryBank=20 core=2.0.28 "
            "fileHandle=0x0000\n"
            "    banks present: 2,20\n");
}

// The sample files of the shared test data, read with the reader above, must give the
// listing that was made of them independently.
TEST(NexSamples, ReadBackAsTheirListingSays) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(MORVANE_TESTDATA_DIR) / "nex";
  const fs::path listing = folder / "nexcheck-output.txt";
  // The samples are optional: without the listing the test is skipped, not failed.
  if (!fs::exists(listing)) GTEST_SKIP() << "no NEX samples at " << folder.string();
  std::ifstream in(listing);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".nex") names.push_back(entry.path().filename().string());
  // A directory is read in no particular order, while the comparison is of one long text, so the
  // names must be sorted.
  std::sort(names.begin(), names.end());
  // A listing with no samples beside it is a broken setup and fails here with a clear cause.
  ASSERT_FALSE(names.empty());
  std::string actual;
  for (const std::string& name : names) {
    std::ifstream file(folder / name, std::ios::binary);
    // Opened in binary mode, since a changed line ending would shift every later offset.
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    actual += nex_test::nex_summary(name, bytes);
  }
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace morvane
