// The discard report, byte for byte: from a real sweep over a small source, and from
// hand-made tables for the cases a source cannot easily give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assembler/assemble.hpp"
#include "formats/discard_report.hpp"
#include "support/assemble_fixture.hpp"

namespace morvane {
namespace {

class DiscardReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-discard-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  AssemblyResult assemble(const std::string& text, bool gc_modules, bool gc_libraries) {
    const std::string main = (folder_ / "main.asm").string();
    BuildSettings settings = testing_support::test_settings(main);
    settings.gc_modules = gc_modules;
    settings.gc_libraries = gc_libraries;
    Assembler assembler = testing_support::test_assembly(settings);
    std::ofstream(main) << text;
    auto result = asm_first_pass_main(assembler, main);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return take_assembly_result(assembler);
  }

  std::filesystem::path folder_;
};

constexpr const char* kProgram = R"(    org $8000
main:
    call util.used
    call maths.sin
    ret
    MODULE util
used:
    ret
spare:
    ld a, 1
    ld b, 2
    ret
one:
    nop
    ENDMODULE
    MODULE dead
fn:
    ret
    ENDMODULE
    LIBRARY maths
sin:
    ret
cos:
    db 1, 2, 3
)";

TEST_F(DiscardReportTest, ModuleSweepGroupsByModuleWithSizes) {
  const AssemblyResult a = assemble(kProgram, true, false);
  EXPECT_EQ(discard_report_text(a),
            "# Discarded by --gc-modules\n"
            "\n"
            "dead: 1 byte, entirely\n"
            "    dead.fn 1 byte\n"
            "maths: 3 bytes\n"
            "    maths.cos 3 bytes\n"
            "util: 6 bytes\n"
            "    util.one 1 byte\n"
            "    util.spare 5 bytes\n"
            "\n"
            "Total: 10 bytes\n");
}

TEST_F(DiscardReportTest, LibrarySweepLeavesModulesAlone) {
  const AssemblyResult a = assemble(kProgram, false, true);
  EXPECT_EQ(discard_report_text(a),
            "# Discarded by --gc-libraries\n"
            "\n"
            "maths: 3 bytes\n"
            "    maths.cos 3 bytes\n"
            "\n"
            "Total: 3 bytes\n");
}

TEST_F(DiscardReportTest, WithoutSweepOrDiscardsTheReportSaysSo) {
  EXPECT_EQ(discard_report_text(assemble(kProgram, false, false)),
            "# Discarded by nothing \xE2\x80\x94 no sweep ran\n\nNothing was discarded.\n");
  EXPECT_EQ(discard_report_text(assemble("    org $8000\n    ret\n", true, true)),
            "# Discarded by --gc-modules and --gc-libraries\n\nNothing was discarded.\n");
}

TEST_F(DiscardReportTest, NamesWithoutExtentOrOwner) {
  Assembler assembler = testing_support::test_assembly();
  AssemblyResult a = take_assembly_result(assembler);
  a.gc_modules = true;
  a.symbols.swept_names = {"lost", "m.b", "m.a"};
  for (const char* name : {"m.a", "m.b", "m.kept"}) a.symbols.symbols.owners()[name] = "m";
  a.symbols.symbols.extents()["m.a"] = {0x8000, 0x8003};
  a.symbols.symbols.extents()["m.b"] = {0x8003, 0x8003};
  a.symbols.symbols.extents()["m.kept"] = {0x8003, 0x8004};
  EXPECT_EQ(discard_report_text(a),
            "# Discarded by --gc-modules\n"
            "\n"
            "(no module): 0 bytes\n"
            "    lost 0 bytes\n"
            "m: 3 bytes\n"
            "    m.a 3 bytes\n"
            "    m.b 0 bytes\n"
            "\n"
            "Total: 3 bytes\n");
}

}  // namespace
}  // namespace morvane
