// Conditional assembly and file inclusion through whole assemblies held in memory: the
// help texts the golden files cannot show, the include depth limit, open documents and
// files that other targets write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "assembler/include_file.hpp"
#include "support/assemble_fixture.hpp"
#include "support/path_util.hpp"

namespace morvane {
namespace {

// Runs the first pass over documents held in memory and leaves the outcome in the assembler `a`
// for the test to inspect. `assemble` stores the main text and the further documents under
// canonical paths, then starts at /virtual/main.asm, so relative includes resolve inside /virtual.
// Anything set on `a` beforehand, such as target names, has to be in place before that call. The
// pass result is dropped because the tests read errors, memory and session state directly.
class AssemblyTest : public ::testing::Test {
 protected:
  // Assembles `main` as /virtual/main.asm with the given further documents.
  void assemble(const std::string& main, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    a.documents[path_try_canonical("/virtual/main.asm")] = main;
    for (const auto& [name, text] : files) a.documents[path_try_canonical("/virtual/" + name)] = text;
    (void)asm_first_pass_main(a, "/virtual/main.asm");
  }
  // Puts place, message and help on one line, so a single comparison covers their order as well as
  // their content.
  std::vector<std::string> error_lines() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : a.errors)
      out.push_back(d.file + ":" + std::to_string(d.line) + ": " + d.message + " | " + d.help.value_or(""));
    return out;
  }

  Assembler a = testing_support::test_assembly();
};

TEST_F(AssemblyTest, ConditionErrorsCarryTheirHelp) {
  assemble("  IF later\n  ENDIF\nlater:\n  IF 1 2\n  ENDIF\n");
  ASSERT_EQ(a.errors.size(), 2u);
  EXPECT_EQ(a.errors[0].help,
            "IF is evaluated where it is written. A name defined further down is not yet known");
  EXPECT_EQ(a.errors[1].message, "invalid IF condition `1 2`");
  EXPECT_EQ(a.errors[1].help,
            "operators: == != <= >= << >> && || < > ! = + - * / & | ^. A comparison yields 1 or 0");
}

TEST_F(AssemblyTest, OpenLevelsAreReportedInnermostFirstAtTheEndOfTheirFile) {
  assemble("  INCLUDE \"inc.asm\"\n  nop\n", {{"inc.asm", "  IF 1\n  nop\n  IF 0 {\n  nop\n"}});
  const std::vector<std::string> expected = {
      "/virtual/inc.asm:4: unterminated IF | opened at /virtual/inc.asm:3. Close it with `ENDIF` or a "
      "closing brace",
      "/virtual/inc.asm:4: unterminated IF | opened at /virtual/inc.asm:1. Close it with `ENDIF`",
  };
  EXPECT_EQ(error_lines(), expected);
  EXPECT_TRUE(a.conditional_levels.empty());
}

TEST_F(AssemblyTest, IncludeChainsStopAtTheDepthLimitWithoutCrashing) {
  // Each file includes the next one under a new name, so no file is circular.
  std::vector<std::pair<std::string, std::string>> files;
  // The chain runs ten files past the limit, so the limit stops it and not a missing file.
  for (std::size_t i = 0; i < kMaxIncludeDepth + 10; ++i)
    files.emplace_back(fmt::format("f{}.asm", i), fmt::format("  INCLUDE \"f{}.asm\"\n", i + 1));
  assemble("  INCLUDE \"f0.asm\"\n  db 1\n", files);
  ASSERT_EQ(a.errors.size(), 1u);
  EXPECT_EQ(a.errors[0].message,
            fmt::format("General error: INCLUDE nests deeper than {} files", kMaxIncludeDepth));
  // The main file counts as the first level and f0 as the second. With a limit of 10, f8 would be
  // the tenth open file, and its INCLUDE is the one refused.
  EXPECT_EQ(a.errors[0].file, fmt::format("/virtual/f{}.asm", kMaxIncludeDepth - 2));
  EXPECT_EQ(a.ctx.session.file_names.size(), 0u);  // every level was closed again
}

TEST_F(AssemblyTest, OpenDocumentsAreFoundAndIncludedFromMemory) {
  assemble("  org $8000\n  INCLUDE \"only_open.asm\"\n  INCBIN \"data.bin\"\n",
           {{"only_open.asm", "  db 7\n"}, {"data.bin", std::string("\x01\x00\xFF", 3)}});
  EXPECT_TRUE(a.errors.empty()) << (a.errors.empty() ? "" : a.errors[0].message);
  const BankArray* bank = a.emitter.memory.banks.find(mem_map_address(0x8000, a.ctx.session.slot_pages).bank);
  ASSERT_NE(bank, nullptr);
  const std::size_t offset = mem_map_address(0x8000, a.ctx.session.slot_pages).offset;
  // The included `db 7` comes first and the three INCBIN bytes follow directly after it.
  EXPECT_EQ((*bank)[offset], 7);
  EXPECT_EQ((*bank)[offset + 1], 1);
  EXPECT_EQ((*bank)[offset + 2], 0);
  EXPECT_EQ((*bank)[offset + 3], 0xFF);
}

TEST_F(AssemblyTest, AFileAnotherTargetWritesNamesThatTarget) {
  a.target_name = "game";
  // The INCBIN path is relative, so it must be resolved against the folder of main.asm before it
  // can match this output.
  a.target_outputs.push_back(TargetOutput{"/virtual/build/tiles.bin", "tiles"});
  assemble("  INCBIN \"build/tiles.bin\"\n  INCBIN \"absent.bin\"\n");
  ASSERT_EQ(a.errors.size(), 2u);
  EXPECT_EQ(a.errors[0].message,
            "`build/tiles.bin` not found: it is written by target `tiles`, which `game` does not depend on");
  // A file that no target writes gets the plain message.
  EXPECT_EQ(a.errors[1].message, "file not found: `absent.bin`");
}

}  // namespace
}  // namespace morvane
