// From source text to the file on disk: assemble in memory, then run the output stage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "formats/output_stage.hpp"
#include "support/assemble_fixture.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class AssembleToFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("morvane_asm_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes the text as main.asm and runs the whole assembly on it, which must succeed.
  void assemble_into(Assembler& assembler, const std::string& text) {
    {
      std::ofstream out(path("main.asm"), std::ios::binary);
      out << text;
    }
    auto result = asm_first_pass_main(assembler, path("main.asm"));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  }
  AssemblyResult assemble(const std::string& text, OutputKind kind = OutputKind::Bin) {
    BuildSettings settings = testing_support::test_settings(path("main.asm"));
    settings.output_kind = kind;
    Assembler assembler = testing_support::test_assembly(settings);
    assemble_into(assembler, text);
    return take_assembly_result(assembler);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  static Bytes read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

TEST_F(AssembleToFileTest, BinaryImageIsTheCodeFromTheFirstOrg) {
  AssemblyResult assembly = assemble(
      "        org $8000\n"
      "start:  ld a, 5\n"
      "        jp start\n"
      "        db \"OK\", 0\n"
      "        rs 16\n");
  ASSERT_TRUE(write_all_outputs(assembly, path("game.bin")).ok());
  // A trailing RS reserves space only: it adds nothing to the file.
  EXPECT_EQ(read_file(path("game.bin")), (Bytes{0x3E, 0x05, 0xC3, 0x00, 0x80, 0x4F, 0x4B, 0x00}));
}

TEST_F(AssembleToFileTest, HexImageReadsBackWithSrecCat) {
  std::string source = "        org $C000\n";
  for (int i = 0; i < 40; ++i) source += "        db " + std::to_string(i * 7 % 256) + "\n";
  AssemblyResult assembly = assemble(source, OutputKind::Hex);
  ASSERT_TRUE(write_all_outputs(assembly, path("game.hex")).ok());
  const Bytes hex = read_file(path("game.hex"));
  const std::string text(hex.begin(), hex.end());
  EXPECT_EQ(text.substr(0, 9), ":10C00000");
  EXPECT_EQ(text.substr(text.size() - 12), ":00000001FF\n");

  if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat not installed";
  const std::string command = "srec_cat " + path("game.hex") + " -intel -offset -0xC000 -o " +
                              path("back.bin") + " -binary >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Bytes expected;
  for (int i = 0; i < 40; ++i) expected.push_back(static_cast<std::uint8_t>(i * 7 % 256));
  EXPECT_EQ(read_file(path("back.bin")), expected);
}

TEST_F(AssembleToFileTest, RelocationListOfAnAssembly) {
  BuildSettings settings = testing_support::test_settings(path("main.asm"));
  settings.reloc = path("game.reloc");
  Assembler assembler = testing_support::test_assembly(settings);
  assemble_into(assembler,
                "        org $8000\n"
                "start:  ld hl, start\n"
                "        ld a, 5\n"
                "        jp start + 2\n"
                "        dw 7, start\n"
                "        ld a, start & 255\n"
                "        ld b, start >> 8\n");
  AssemblyResult assembly = take_assembly_result(assembler);
  ASSERT_TRUE(write_all_outputs(assembly, path("game.bin")).ok());
  // Word references at image offsets 1, 6 and 10, a low byte at 13, a high byte at 15.
  EXPECT_EQ(read_file(path("game.reloc")), (Bytes{3, 0, 1, 0, 6, 0, 10, 0, 1, 0, 13, 0, 1, 0, 15, 0}));
}

TEST_F(AssembleToFileTest, ImagesThatAreNotOneRunAreRefused) {
  const struct {
    const char* what;
    const char* source;
    OutputKind kind;
    const char* message;
  } cases[] = {
      {"two ORG blocks with a gap", "  org $8000\n  db 1\n  org $8010\n  db 2\n", OutputKind::Bin,
       "output is not contiguous: $8000..$8010 spans 17 bytes but 2 were emitted"},
      {"RS between bytes leaves a gap", "  org $8000\n  db 1\n  rs 2\n  db 2\n", OutputKind::Bin,
       "output is not contiguous: $8000..$8003 spans 4 bytes but 2 were emitted"},
      {"a second block below the first", "  org $8002\n  db 3, 4\n  org $8000\n  db 1, 2\n", OutputKind::Hex,
       "output was not written in address order"},
  };
  for (const auto& c : cases) {
    AssemblyResult assembly = assemble(c.source, c.kind);
    const std::string target = path(c.kind == OutputKind::Hex ? "game.hex" : "game.bin");
    auto result = write_all_outputs(assembly, target);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().message, c.message) << c.what;
    EXPECT_FALSE(fs::exists(target)) << c.what;
  }
}

}  // namespace
}  // namespace morvane
