// The labels file: header writer and reader, body lines, the relative image path, the
// file digest and the whole file of an assembly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "assembler/assembler.hpp"
#include "formats/labels_file.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

TEST(LabelsFileHeader, WritesEveryLineAndLeavesOutTheMissingOnes) {
  EXPECT_EQ(labels_file_header("src/main.asm", std::string("game.bin"), std::string("abc"), "2026-01-02T03:04:05Z"),
            "; morvane-labels 1\n"
            "; source  src/main.asm\n"
            "; image   game.bin\n"
            "; blake3  abc\n"
            "; built   2026-01-02T03:04:05Z\n"
            "\n");
  EXPECT_EQ(labels_file_header("main.asm", std::nullopt, std::nullopt, "T"),
            "; morvane-labels 1\n; source  main.asm\n; built   T\n\n");
}

TEST(LabelsFileHeader, ReaderFindsKeysUpToTheFirstNonCommentLine) {
  const std::string text =
      ";morvane-labels 1\n"
      "; image   ../out/game.bin  \n"
      "; lonely\n"
      "; blake3\t\tdeadbeef\n"
      "\n"
      "; after   ignored\n";
  EXPECT_EQ(labels_file_header_value(text, "morvane-labels"), "1");
  EXPECT_EQ(labels_file_header_value(text, "image"), "../out/game.bin");
  EXPECT_EQ(labels_file_header_value(text, "blake3"), "deadbeef");
  EXPECT_EQ(labels_file_header_value(text, "lonely"), std::nullopt);
  EXPECT_EQ(labels_file_header_value(text, "after"), std::nullopt);
  EXPECT_EQ(labels_file_header_value(text, "Image"), std::nullopt);
  // The header written by the writer reads back.
  const std::string header = labels_file_header("a.asm", std::string("b.bin"), std::nullopt, "now");
  EXPECT_EQ(labels_file_header_value(header, "source"), "a.asm");
  EXPECT_EQ(labels_file_header_value(header, "built"), "now");
}

TEST(LabelsFileLine, PadsNumbersAndPrintsThemAsHex) {
  EXPECT_EQ(format_label_line("a", 15, ExprValue(0x8000)), "a" + std::string(14, ' ') + " = 0x8000\n");
  EXPECT_EQ(format_label_line("zero", 3, ExprValue(0)), "zero = 0x0\n");  // wider names are not cut
  // Negative numbers in a form the number reader takes back.
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(format_label_line("big", 4, ExprValue(largest)), "big  = 0x7fffffffffffffff\n");
  EXPECT_EQ(format_label_line("neg", 4, ExprValue(-1)), "neg  = -0x1\n");
  EXPECT_EQ(format_label_line("neg", 4, ExprValue(-largest)), "neg  = -0x7fffffffffffffff\n");
  EXPECT_EQ(format_label_line("min", 4, ExprValue(-largest - 1)), "min  = -0x7fffffffffffffff-1\n");
  // Wide characters take two columns, combining marks none.
  EXPECT_EQ(format_label_line("日本", 6, ExprValue(1)), "日本   = 0x1\n");
  EXPECT_EQ(format_label_line("e\xCC\x81", 3, ExprValue(1)), "e\xCC\x81   = 0x1\n");
}

TEST(LabelsFileLine, EscapesTextSoThatItReadsBack) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\rtab\t", "\"line\\nfeed\\rtab\\t\""},
      {std::string("nul\0end", 7), "\"nul\\0end\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_label_line("s", 2, ExprValue(c.text)), "s  = " + c.written + "\n") << c.written;
}

class LabelsFileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("morvane_labels_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "out" / "sub");
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

TEST_F(LabelsFileFolderTest, RelativeImagePath) {
  EXPECT_EQ(path_relative_to(path("out/game.labels"), path("out/game.bin")), "game.bin");
  EXPECT_EQ(path_relative_to(path("out/sub/game.labels"), path("out/game.bin")), "../game.bin");
  EXPECT_EQ(path_relative_to(path("game.labels"), path("out/sub/game.bin")), "out/sub/game.bin");
  // Dots and links in either path are resolved before comparing.
  fs::create_directory_symlink(folder_ / "out", folder_ / "link");
  EXPECT_EQ(path_relative_to(path("link/./sub/x.labels"), path("out/game.bin")), "../game.bin");
  // A labels path without any parent gives the image path as given.
  EXPECT_EQ(path_relative_to("", "some/game.bin"), "some/game.bin");
  EXPECT_EQ(path_relative_to("/", "some/game.bin"), "some/game.bin");
}

TEST_F(LabelsFileFolderTest, RelativeImagePathFromTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  const std::string bare = path_relative_to("game.labels", "out/game.bin");
  fs::current_path(before);
  EXPECT_EQ(bare, "out/game.bin");
}

TEST_F(LabelsFileFolderTest, FileDigest) {
  {
    std::ofstream out(path("empty.bin"), std::ios::binary);
  }
  // The BLAKE3 digest of no bytes, as b3sum prints it.
  const std::string empty = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
  EXPECT_EQ(file_blake3_hex(path("empty.bin")), empty);
  EXPECT_EQ(blake3_hex({}), empty);
  EXPECT_EQ(file_blake3_hex(path("missing.bin")), std::nullopt);
  EXPECT_EQ(file_blake3_hex(path("out")), std::nullopt);
  // A labels file may name any path as its image; a device is no image and never ends.
  EXPECT_EQ(file_blake3_hex("/dev/zero"), std::nullopt);
}

// The digest of an input spanning many BLAKE3 chunks agrees with the b3sum tool.
TEST_F(LabelsFileFolderTest, FileDigestAgreesWithB3sum) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  {
    std::ofstream out(path("big.bin"), std::ios::binary);
    for (int i = 0; i < 70000; ++i) out.put(static_cast<char>((i * 131 + 7) & 0xFF));
  }
  const std::string command = "b3sum --no-names '" + path("big.bin") + "' > '" + path("big.b3") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(path("big.b3"));
  std::string expected;
  in >> expected;
  EXPECT_EQ(file_blake3_hex(path("big.bin")), expected);
}

TEST(LabelsFileTime, IsUtcInTheHeaderPattern) {
  const std::string now = labels_build_time_now();
  ASSERT_EQ(now.size(), 20u) << now;
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now[19], 'Z');
}

TEST(AssemblyLabelsFile, WritesTheGlobalListInOrderWithTheWidthOfEveryLabel) {
  Assembler assembler = assembler_new();
  AssemblyResult a = take_assembly_result(assembler);
  a.source_path = "main.asm";
  a.labels_path = "game.labels";
  SymbolTables& t = a.symbols.symbols;
  t.labels()["a"] = 0x8000;
  t.labels()["fourteen_chars"] = 0x8001;  // not exported, but sets the column
  t.labels()["neg"] = -2;
  t.constants()["COUNT"] = ExprValue(12);
  t.constants()["NAME"] = ExprValue(std::string("say \"hi\"\\"));
  t.global_list = {"neg", "a", "missing", "NAME", "COUNT"};
  const std::string text = assembly_labels_file_text(a, "game.bin", std::string("d1"), "T");
  EXPECT_EQ(text,
            "; morvane-labels 1\n"
            "; source  main.asm\n"
            "; image   game.bin\n"
            "; blake3  d1\n"
            "; built   T\n"
            "\n"
            "neg             = -0x2\n"
            "a               = 0x8000\n"
            "NAME            = \"say \\\"hi\\\"\\\\\"\n"
            "COUNT           = 0xc\n");
}

TEST(AssemblyLabelsFile, WithoutGlobalsHoldsOnlyTheHeader) {
  Assembler assembler = assembler_new();
  AssemblyResult a = take_assembly_result(assembler);
  a.source_path = "main.asm";
  a.labels_path = "game.labels";
  a.symbols.symbols.labels()["start"] = 0x8000;
  EXPECT_EQ(assembly_labels_file_text(a, "game.bin", std::nullopt, "T"),
            "; morvane-labels 1\n; source  main.asm\n; image   game.bin\n; built   T\n\n");
}

}  // namespace
}  // namespace morvane
