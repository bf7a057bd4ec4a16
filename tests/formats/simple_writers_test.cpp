// The raw binary and Intel HEX writers, the format list and the name/extension choices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/output_format.hpp"
#include "formats/output_paths.hpp"

namespace morvane {
namespace {

// Lets a writer run without an assembly: it owns the memory model and a FormatInput whose memory
// pointer refers to it. An Image must therefore stay where it was built, because a copy's input
// would still point at the first one's memory.
struct Image {
  MemoryModel memory;
  FormatInput input;
  Image(std::vector<std::uint8_t> code, std::uint64_t base, std::vector<std::uint8_t> trailing = {}) {
    memory.code = std::move(code);
    input.memory = &memory;
    input.base_address = base;
    input.trailing_bytes = std::move(trailing);
    // Only a name for the input to carry; the tests write to a memory sink, so no file called
    // `out` appears.
    input.output_path = "out";
  }
};

std::string hex_of(const Image& image) {
  MemorySink sink;
  // EXPECT and not ASSERT, because a GoogleTest ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(write_intel_hex(sink, image.input).ok());
  return std::string(sink.bytes().begin(), sink.bytes().end());
}

std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(n);
  // The cast wraps at 256, so counting(300, 0x40) reaches FF at index 191 and starts again from 00
  // at index 192.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

TEST(WriteBin, WritesCodeStreamThenTrailingBytes) {
  Image image({0x3E, 0x05, 0xC9}, 0x8000, {0xAA, 0xBB});
  MemorySink sink;
  ASSERT_TRUE(write_bin(sink, image.input).ok());
  EXPECT_EQ(sink.bytes(), (std::vector<std::uint8_t>{0x3E, 0x05, 0xC9, 0xAA, 0xBB}));

  // An image with no code and no trailing bytes is a success that writes nothing, not an error.
  Image empty({}, 0);
  MemorySink empty_sink;
  ASSERT_TRUE(write_bin(empty_sink, empty.input).ok());
  EXPECT_TRUE(empty_sink.bytes().empty());
}

TEST(WriteIntelHex, RecordLayout) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> code;
    std::uint64_t base;
    std::vector<std::uint8_t> trailing;
    std::string expected;
  };
  // A record holds up to 16 data bytes, and its last byte brings the sum of the record to zero
  // modulo 256. For 17 bytes the second record is 01+80+10+10 = A1, so its checksum is 5F. From
  // $FFF8 the first record still takes 16 bytes across the 64K end, and the next address, $10008,
  // is written as 0008. Base $12345 is written as 2345, with no extended address record.
  const std::vector<Case> cases = {
      {"empty image: only the end record", {}, 0x8000, {}, ":00000001FF\n"},
      {"one byte", {0x3E}, 0x8000, {}, ":018000003E41\n:00000001FF\n"},
      {"17 bytes: a full record then a one-byte record",
       counting(17),
       0x8000,
       {},
       ":10800000000102030405060708090A0B0C0D0E0FF8\n:01801000105F\n:00000001FF\n"},
      {"the address wraps at 16 bits and records do not realign",
       counting(20),
       0xFFF8,
       {},
       ":10FFF800000102030405060708090A0B0C0D0E0F81\n:0400080010111213AE\n:00000001FF\n"},
      {"only the low 16 bits of the base count", {0xC9}, 0x12345, {}, ":01234500C9CE\n:00000001FF\n"},
      {"trailing bytes follow the image in the data records",
       {0x01},
       0,
       {0x02},
       ":020000000102FB\n:00000001FF\n"},
  };
  for (const Case& c : cases) {
    Image image(c.code, c.base, c.trailing);
    EXPECT_EQ(hex_of(image), c.expected) << c.what;
  }
}

// srec_cat reads the file independently: checksums, record syntax and the placement of
// every byte must agree with what went in.
TEST(WriteIntelHex, ReadBackBySrecCat) {
  // A non-zero status means the shell cannot find the tool; the test is then skipped, not failed.
  if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat not installed";
  const auto folder = std::filesystem::temp_directory_path() / ("morvane_hex_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto hex_path = folder / "image.hex";
  const auto bin_path = folder / "image.bin";
  // 300 bytes make 18 full records and a last one of 12, so the tool sees a short record as well
  // as many full ones.
  const std::vector<std::uint8_t> code = counting(300, 0x40);
  Image image(code, 0x6000);
  {
    // The inner block closes the stream, so the whole file is on disk before srec_cat opens it.
    std::ofstream out(hex_path, std::ios::binary);
    out << hex_of(image);
  }
  // The offset moves the data down from $6000 to 0. A raw binary starts at address 0, so without
  // it the output would have $6000 bytes of filler before the image.
  const std::string command = "srec_cat " + hex_path.string() + " -intel -offset -0x6000 -o " +
                              bin_path.string() + " -binary >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(bin_path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> read_back((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
  EXPECT_EQ(read_back, code);
  std::filesystem::remove_all(folder);
}

TEST(OutputFormats, ListOrderAndLookupByKind) {
  const auto list = output_format_list();
  ASSERT_EQ(list.size(), 7u);
  const char* names[] = {"bin", "hex", "nex", "sna", "tlx", "obj", "sld"};
  const char* extensions[] = {"bin", "hex", "nex", "sna", "tlx", "o", "sld"};
  // Formats are compared by position, so the order of the list is part of what is checked. Name
  // and extension differ only for `obj`, whose files end in `.o`.
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]->name(), names[i]);
    EXPECT_EQ(list[i]->extension(), extensions[i]);
  }
  for (OutputKind kind : {OutputKind::Bin, OutputKind::Hex, OutputKind::Obj, OutputKind::Sna, OutputKind::Nex,
                          OutputKind::Tlx}) {
    const auto format = find_output_format(kind);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->kind(), kind);
  }
  // The seventh format, sld, has no place in the loop above: it is looked up with no kind at all.
  EXPECT_EQ(find_output_format(std::nullopt)->name(), "sld");
}

TEST(OutputFormats, ChoiceByNameAndExtension) {
  // Case does not matter, and long forms such as `Binary` and `IntelHex` are accepted beside the
  // short names.
  for (const char* name : {"BIN", "Binary", "IntelHex", "OBJECT", "hex", "sna", "nex", "tlx"})
    EXPECT_TRUE(parse_output_format(name).ok()) << name;
  auto bad = parse_output_format("IHex");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Unknown output format: IHex (feature not enabled?)");
  // Names and extensions are separate sets: `o` is an extension but no format name, and below
  // `OBJ` is not taken as an extension.
  EXPECT_FALSE(parse_output_format("o").ok());

  EXPECT_EQ(output_kind_from_extension("O"), OutputKind::Obj);
  EXPECT_EQ(output_kind_from_extension("OBJ"), std::nullopt);
  EXPECT_EQ(output_kind_from_extension("Hex"), OutputKind::Hex);

  // An extension is replaced only when it belongs to a known format, in either case: `.hex` and
  // `.BIN` change, `.out` stays. In `dir.v2/prog` the dot is in the folder name, so the file has
  // no extension and none is added.
  EXPECT_EQ(output_path_for_format("prog.hex", OutputKind::Bin), "prog.bin");
  EXPECT_EQ(output_path_for_format("prog.out", OutputKind::Bin), "prog.out");
  EXPECT_EQ(output_path_for_format("dir.v2/prog", OutputKind::Hex), "dir.v2/prog");
  EXPECT_EQ(output_path_for_format("a/prog.BIN", OutputKind::Nex), "a/prog.nex");
}

}  // namespace
}  // namespace morvane
