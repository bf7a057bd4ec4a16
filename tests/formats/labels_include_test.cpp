// A labels file is assembly source: a second program INCLUDEs it and sees the same
// values, text constants with control characters included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "formats/output_stage.hpp"
#include "support/assemble_fixture.hpp"
#include "support/labels_header.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class LabelsIncludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("morvane_lblinc_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream out(path(name), std::ios::binary);
    out << text;
  }
  static Bytes read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path folder_;
};

TEST_F(LabelsIncludeTest, TheLabelsFileAssemblesBackToTheSameValues) {
  write("game.asm",
        "        org $8000\n"
        "        GLOBAL start\n"
        "        GLOBAL TEXT\n"
        "TEXT    EQU \"q\\\"b\\\\n\\nr\\rt\\tz\\0!\"\n"
        "start:  ret\n");
  BuildSettings game_settings = testing_support::test_settings(path("game.asm"));
  game_settings.labels = path("game.labels");
  Assembler game = testing_support::test_assembly(game_settings);
  auto assembled = asm_first_pass_main(game, path("game.asm"));
  ASSERT_TRUE(assembled.ok()) << assembled.error().message;
  AssemblyResult game_result = take_assembly_result(game);
  auto written = write_all_outputs(game_result, path("game.bin"));
  ASSERT_TRUE(written.ok()) << written.error().message;

  write("use.asm",
        "        INCLUDE \"game.labels\"\n"
        "        org $9000\n"
        "        dw start\n"
        "        db TEXT\n");
  Assembler use = testing_support::test_assembly(testing_support::test_settings(path("use.asm")));
  auto reused = asm_first_pass_main(use, path("use.asm"));
  ASSERT_TRUE(reused.ok()) << reused.error().message;
  for (const auto& e : use.errors) ADD_FAILURE() << e.message;
  AssemblyResult use_result = take_assembly_result(use);
  ASSERT_TRUE(write_all_outputs(use_result, path("use.bin")).ok());
  const std::string text("q\"b\\n\nr\rt\tz\0!", 13);
  Bytes expected{0x00, 0x80};
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(read(path("use.bin")), expected);

  const Bytes labels = read(path("game.labels"));
  EXPECT_EQ(labels_file_header_value(std::string(labels.begin(), labels.end()), "blake3"),
            file_blake3_hex(path("game.bin")));
}

}  // namespace
}  // namespace morvane
