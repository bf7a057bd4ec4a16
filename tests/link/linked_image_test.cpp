// Linked images: the flat run and its gaps, fixed pages written into their banks, the NEX
// header completed from the link, `append` bytes, and image files written whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "link/build_linked_image.hpp"
#include "link/link_objects.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;
using test::SectionSpec;

// The failure is recorded with EXPECT because ASSERT returns without a value and so cannot be used
// in a function that returns a link. Objects are merged in the order given, which the `append`
// test depends on.
SettledLink link_of(const std::vector<std::pair<std::string, ByteVector>>& objects,
                    LinkSettings settings = {}) {
  std::vector<LinkInput> inputs;
  for (const auto& [name, bytes] : objects) inputs.push_back({name, bytes});
  auto linked = link_objects(inputs, settings);
  EXPECT_TRUE(linked.ok()) << test::error_message(linked);
  return std::move(linked).value();
}

// The size is taken from the content before the content is moved. Braced initialisers run from
// left to right, so `.size` has to stay ahead of `.content`.
SectionSpec at(std::string name, std::uint16_t address, ByteVector content, std::uint32_t flags = 0) {
  return {.name = std::move(name),
          .size = static_cast<std::uint32_t>(content.size()),
          .placement = PlacementKind::FixedAddress,
          .flags = flags,
          .address = address,
          .content = std::move(content)};
}

// The filler $AA differs from the zeros of an untouched bank, so a test can tell that the section
// really was copied there. A size of 0 gives a section with no content at all.
SectionSpec in_page(std::string name, std::uint16_t page, std::uint32_t size, std::uint32_t flags = 0) {
  return {.name = std::move(name),
          .size = size,
          .placement = PlacementKind::FixedPage,
          .flags = flags,
          .page = page,
          .content = ByteVector(size, 0xAA)};
}

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened reads as an empty string, so callers compare the size or the content.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LinkedImage, TheFlatRunFillsGapsWithWrittenZeros) {
  // Three sections leave two gaps: $8004 to $800F and $8012 to $801F. The run starts at the lowest
  // address and ends after `bss`, so its length is $8024 - $8000 = $24 bytes, including the zero
  // section at the end.
  ObjectBuilder o;
  o.section(at("a", 0x8000, {1, 2, 3, 4}));
  o.section(at("b", 0x8010, {5, 6}));
  o.section({.name = "bss",
             .size = 4,
             .placement = PlacementKind::FixedAddress,
             .flags = section_flag::kZero,
             .address = 0x8020});
  const SettledLink link = link_of({{"o.o", o.bytes()}});
  auto image = build_linked_image(link, "out.bin", false);
  ASSERT_TRUE(image.ok()) << test::error_message(image);
  ByteVector expected(0x24, 0);
  std::copy_n(ByteVector{1, 2, 3, 4}.begin(), 4, expected.begin());
  expected[0x10] = 5;
  expected[0x11] = 6;
  EXPECT_EQ(image->emitter.memory.code, expected);
  // Offset 8 in the bank is address $8008, inside the first gap. Its mark shows that gap bytes
  // count as written and are not merely zero by default.
  const auto* marks = image->emitter.memory.written.find(2);  // $8000 is bank 2
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ((*marks)[0x0008], 1);
  EXPECT_EQ(image->lowest_load, 0x8000);
  EXPECT_EQ(image->lowest_run, 0x8000);
  // A Bin file is the flat run with nothing before or after it, so its bytes equal the expected
  // run.
  auto bin = linked_image_file_bytes(*image, OutputKind::Bin, "out.bin", std::nullopt, std::nullopt);
  ASSERT_TRUE(bin.ok()) << test::error_message(bin);
  EXPECT_EQ(*bin, expected);
}

TEST(LinkedImage, FixedPagesGoStraightIntoTheirBanks) {
  const struct {
    const char* machine;
    std::uint32_t page_size;
    std::uint16_t page_count;
    std::uint8_t bank;
    std::size_t offset;
  } cases[] = {{"zx128", 16384, 8, 5, 0x100}, {"zxnext", 8192, 224, 2, 0x2100}};
  // Banks hold 16 KB whatever the page size is. On zx128, page 5 is bank 5. On zxnext, two 8 KB
  // pages share a bank, so page 5 is the upper half of bank 5 / 2 = 2, and offset $100 in the page
  // becomes $2000 + $100 = $2100.
  for (const auto& c : cases) {
    ObjectBuilder o(c.machine, c.page_size, c.page_count);
    SectionSpec spec = in_page("paged", 5, 4);
    // The alignment is an exponent, so 8 means 2^8 = 256 bytes. `first` takes the byte at offset
    // 0, which pushes this section to the next multiple, $100.
    spec.align = 8;  // offset $100 in the page
    o.section(in_page("first", 5, 1));
    o.section(spec);
    const SettledLink link = link_of({{"o.o", o.bytes()}});
    auto image = build_linked_image(link, "out.nex", false);
    ASSERT_TRUE(image.ok()) << c.machine << ": " << test::error_message(image);
    const BankArray* bank = image->emitter.memory.banks.find(c.bank);
    ASSERT_NE(bank, nullptr) << c.machine;
    EXPECT_EQ((*bank)[c.offset], 0xAA) << c.machine;
    // Offset + 3 is the last of the four bytes, so the whole section must be marked and not just
    // its start.
    EXPECT_EQ((*image->emitter.memory.written.find(c.bank))[c.offset + 3], 1) << c.machine;
    // Sections in fixed pages take no part in the flat run. With nothing else in the link the run
    // is empty and the lowest load address stays 0.
    EXPECT_TRUE(image->emitter.memory.code.empty()) << c.machine;
    EXPECT_EQ(image->lowest_load, 0) << c.machine;
  }
}

TEST(LinkedImage, TheNexHeaderIsCompletedFromThePlacement) {
  ObjectBuilder o("zx128", 16384, 8);
  // The section covers $7F00 to $80FF and so crosses $8000: its first half lies in bank 5 and its
  // second half in bank 2. Both have to reach the bank list. `far` in page 6 and `high` in page 0
  // lack the keep flag and do not.
  const auto kept = o.section({.name = "kept",
                               .size = 0x200,
                               .placement = PlacementKind::FixedAddress,
                               .flags = section_flag::kKeep | section_flag::kStraddle,
                               .address = 0x7F00});
  const auto high = o.section(at("high", 0xC000, ByteVector(0x20, 0)));
  o.label("go", high, 0x10);
  o.label("cfg_here", kept, 2);
  const auto far = o.section(in_page("far", 6, 2));
  o.label("paged_entry", far, 0);
  // Options 40 and 41 hold label names as bytes, which are looked up in the finished link. The 9
  // in option 28 is an entry bank given by the object. Here it must give way to the bank worked
  // out from the address of `go`.
  o.model().build_options = {{17, {7}},
                             {28, {9}},
                             {40, ByteVector{'g', 'o'}},
                             {41, ByteVector{'c', 'f', 'g', '_', 'h', 'e', 'r', 'e'}}};
  auto image = build_linked_image(link_of({{"o.o", o.bytes()}}), "out.nex", false);
  ASSERT_TRUE(image.ok()) << test::error_message(image);
  // The objects' bank first, then the banks of slots 3 and 4 that `kept` covers.
  EXPECT_EQ(image->header.nex.banks, (std::vector<std::uint8_t>{7, 5, 2}));
  EXPECT_EQ(image->header.nex.entry_bank, 0);  // `go` at $C010: slot 6 holds page 0
  // `cfg_here` is 2 bytes into `kept`, so the handle address is $7F00 + 2.
  EXPECT_EQ(image->header.nex.file_handle, 0x7F02);

  // The same two options, but now the entry label lies in a page without a window. It has no run
  // address to derive a bank from, so the 9 from option 28 must remain.
  ObjectBuilder p("zx128", 16384, 8);
  p.label("paged_entry", p.section(in_page("far", 6, 2)), 0);
  p.model().build_options = {{28, {9}},
                             {40, ByteVector{'p', 'a', 'g', 'e', 'd', '_', 'e', 'n', 't', 'r', 'y'}}};
  auto unplaced = build_linked_image(link_of({{"p.o", p.bytes()}}), "out.nex", false);
  ASSERT_TRUE(unplaced.ok()) << test::error_message(unplaced);
  EXPECT_EQ(unplaced->header.nex.entry_bank, 9);  // no run address: the objects' value stays
}

TEST(LinkedImage, AppendSectionsFollowTheImageInLinkSetOrder) {
  // The `append` sections are in two objects so that the order across objects shows. They have no
  // address, and their bytes follow the single placed byte: first 1, 2 from a.o, then 3 from b.o.
  ObjectBuilder a;
  a.section(at("code", 0x8000, {0xC9}));
  a.section({.name = "tail_a", .size = 2, .flags = section_flag::kAppend, .content = ByteVector{1, 2}});
  ObjectBuilder b;
  b.section({.name = "tail_b", .size = 1, .flags = section_flag::kAppend, .content = ByteVector{3}});
  const SettledLink link = link_of({{"a.o", a.bytes()}, {"b.o", b.bytes()}});
  auto image = build_linked_image(link, "out.bin", false);
  ASSERT_TRUE(image.ok()) << test::error_message(image);
  auto bin = linked_image_file_bytes(*image, OutputKind::Bin, "out.bin", std::nullopt, std::nullopt);
  ASSERT_TRUE(bin.ok()) << test::error_message(bin);
  EXPECT_EQ(*bin, (ByteVector{0xC9, 1, 2, 3}));
}

TEST(LinkedImage, PagesPastTheNexBitmapOrPastMemoryAreRefused) {
  // The bitmap has places for banks 0 to 111, and page 224 / 2 = 112 is the first bank past it.
  // Building the image still works, because the limit belongs to the NEX file and is applied when
  // its bytes are made.
  ObjectBuilder next("zxnext", 8192, 224);
  next.section(in_page("high", 224, 4));  // 8 KB page 224 is bank 112
  auto bank_112 = build_linked_image(link_of({{"n.o", next.bytes()}}), "out.nex", false);
  ASSERT_TRUE(bank_112.ok()) << test::error_message(bank_112);
  auto nex = linked_image_file_bytes(*bank_112, OutputKind::Nex, "out.nex", std::nullopt, std::nullopt);
  ASSERT_FALSE(nex.ok());
  EXPECT_EQ(nex.error().code, 1222u);
  EXPECT_EQ(nex.error().message, "bank 112 has no place in the NEX header's 112-bank bitmap");

  // Page 600 would be bank 300, which does not fit the one-byte bank list. It is stored as 255,
  // still outside the bitmap, so the NEX step refuses it. Plain truncation would give 300 - 256 =
  // 44, a valid bank, and the fault would pass unseen.
  ObjectBuilder kept("zxnext", 8192, 224);
  kept.section(in_page("kept", 600, 0, section_flag::kKeep | section_flag::kZero));
  auto listed = build_linked_image(link_of({{"k.o", kept.bytes()}}), "out.nex", false);
  ASSERT_TRUE(listed.ok()) << test::error_message(listed);
  EXPECT_EQ(listed->header.nex.banks, std::vector<std::uint8_t>{255});
  EXPECT_FALSE(linked_image_file_bytes(*listed, OutputKind::Nex, "out.nex", std::nullopt, std::nullopt).ok());

  // This section has bytes to store, unlike the empty one above, so a bank that does not exist has
  // to stop the build itself. The diagnostic names the output file.
  ObjectBuilder huge("zx128", 16384, 8);
  huge.section(in_page("huge", 300, 4));
  auto past = build_linked_image(link_of({{"h.o", huge.bytes()}}), "out.nex", false);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().code, 1111u);
  EXPECT_EQ(past.error().file, "out.nex");
}

TEST(LinkedImage, HeaderAddressesComeFromTheCommandOrTheObjects) {
  ObjectBuilder o;
  const auto code = o.section(at("code", 0x8000, ByteVector(4, 0)));
  o.label("entry", code, 1);
  o.label("stack", code, 3);
  // The options carry label names, which resolve to $8001 for the start and $8003 for the stack.
  // They apply when the command passes no addresses of its own.
  o.model().build_options = {{38, ByteVector{'e', 'n', 't', 'r', 'y'}},
                             {39, ByteVector{'s', 't', 'a', 'c', 'k'}}};
  const SettledLink link = link_of({{"o.o", o.bytes()}});
  const auto dir = std::filesystem::path(::testing::TempDir()) / "linked_image_header";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.sna").string();

  ASSERT_TRUE(write_linked_image(link, OutputKind::Sna, path, std::nullopt, std::nullopt).ok());
  std::string sna = read_file(path);
  // A 48K snapshot is a 27-byte header followed by the RAM from $4000 up. Header bytes 23 and 24
  // hold SP, low byte first, and an address A is found in the file at 27 + A - $4000.
  ASSERT_EQ(sna.size(), 27u + 49152u);
  EXPECT_EQ(static_cast<std::uint8_t>(sna[23]) | static_cast<std::uint8_t>(sna[24]) << 8, 0x8003);
  EXPECT_EQ(static_cast<std::uint8_t>(sna[27 + 0x4003]), 0x01);  // the entry $8001 pushed at SP
  EXPECT_EQ(static_cast<std::uint8_t>(sna[27 + 0x4004]), 0x80);

  // Addresses from the command win over the objects' labels. SP becomes $A000, so the high byte of
  // the start $9000 is at $A001, which is RAM offset $6001.
  ASSERT_TRUE(write_linked_image(link, OutputKind::Sna, path, 0x9000, 0xA000).ok());
  sna = read_file(path);
  EXPECT_EQ(static_cast<std::uint8_t>(sna[23]) | static_cast<std::uint8_t>(sna[24]) << 8, 0xA000);
  EXPECT_EQ(static_cast<std::uint8_t>(sna[27 + 0x6001]), 0x90);
}

TEST(LinkedImage, AFailedWriteLeavesTheEarlierFile) {
  ObjectBuilder o;
  o.section(at("code", 0x8000, {0xC9}));
  const SettledLink link = link_of({{"o.o", o.bytes()}});
  const auto dir = std::filesystem::path(::testing::TempDir()) / "linked_image_failure";
  // The directory is emptied first because the test counts its entries later, and a file left by
  // an earlier run would spoil the count.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.sna").string();
  // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before the link tries to write there.
  std::ofstream(path) << "earlier";

  auto written = write_linked_image(link, OutputKind::Sna, path, 0x1000, std::nullopt);  // a start in ROM
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "invalid address $1000");
  EXPECT_EQ(read_file(path), "earlier");
  // An exact count of one entry shows that the failed write left neither a partial image nor a
  // temporary file beside the earlier one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left

  // The parent directory `no` does not exist, so the file cannot be created at all. Unlike the bad
  // address above, this is a fatal error, and it carries the path as its file and the system's
  // reason in its message.
  const std::string missing = (dir / "no" / "out.bin").string();
  auto uncreated = write_linked_image(link, OutputKind::Bin, missing, std::nullopt, std::nullopt);
  ASSERT_FALSE(uncreated.ok());
  EXPECT_EQ(uncreated.error().severity, Severity::FatalError);
  EXPECT_EQ(uncreated.error().file, missing);
  EXPECT_EQ(uncreated.error().message, "cannot create `" + missing + "`: No such file or directory");
}

}  // namespace
}  // namespace morvane
