/*
 * Pins how a RAM size text becomes a number of kilobytes and how an AssemblySetup is carried onto
 * an Assembler. The apply tests start from assembler_new, fill a setup made by new_assembly_setup,
 * call apply_assembly_setup and read the assembler's fields back. Nothing is assembled, so these
 * tests cover where a setting lands and not its effect on the code produced.
 */
#include <gtest/gtest.h>

#include "assembler/assembler.hpp"
#include "project/assembly_setup.hpp"

namespace morvane {
namespace {

TEST(ParseRamSize, ReadsKilobytesAndMegabytes) {
  // Zero doubles as the answer for a text that is refused, such as a fraction, a minus sign, a
  // unit with no digits or two numbers. 99999999999999999999 does not fit 64 bits by itself.
  // 18014398509481984 is 2^54 and does fit, but 2^54 MB times 1024 is 2^64 KB, one past the
  // largest value.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"512", 512},      {"512k", 512},    {"512KB", 512},  {"  512 kb  ", 512}, {"+64", 64},
      {"2mb", 2048},     {"2 MB", 2048},   {"1.5mb", 0},    {"lots", 0},         {"-1", 0},
      {"", 0},           {"   ", 0},       {"k", 0},        {"12 34", 0},        {"99999999999999999999", 0},
      {"18014398509481984mb", 0},  // too large to count in KB
  };
  for (const auto& [text, kb] : cases) EXPECT_EQ(parse_ram_size_kb(text), kb) << '"' << text << '"';
}

TEST(ApplyAssemblySetup, UnsetFieldsLeaveTheAssemblersDefaults) {
  Assembler a = assembler_new();
  // These three values differ from a new assembler's, so an unset field that still overwrote its
  // target would show up below.
  a.include_dirs = {"kept"};
  a.settings.device.set_ram_kb(7);
  a.lints.entries[1049] = LintLevel::Deny;
  apply_assembly_setup(new_assembly_setup(), a);
  EXPECT_EQ(a.include_dirs, std::vector<std::string>{"kept"});
  EXPECT_EQ(a.settings.device.ram_kb(), 7u);
  EXPECT_EQ(a.lints.entries.at(1049), LintLevel::Deny);  // the default table replaces nothing
  EXPECT_EQ(a.settings.device.kind(), Device::Zx48);
  EXPECT_FALSE(a.ctx.session.z80n);
  EXPECT_FALSE(a.settings.verbose);
  EXPECT_EQ(a.emitter.reloc_mode, 0);
  EXPECT_TRUE(a.warnings.empty());
}

TEST(ApplyAssemblySetup, CopiesEverySetField) {
  Assembler a = assembler_new();
  AssemblySetup s = new_assembly_setup();
  setup_set_include_dirs(s, {"inc", "lib"});
  setup_set_defines(s, {"DEBUG=1"});
  s.labels = "out.labels";
  s.sld = "out.sld";
  s.reloc = "out.reloc";
  s.report_discards = "out.discards";
  // The size is stored as text and converted only on applying: 2 MB times 1024 gives the 2048
  // checked below.
  s.ram = "2mb";
  // One origin has to reach four places: the assembler itself, the session's location, and the
  // memory's emit address and origin. They must agree before the first byte is emitted.
  s.origin = 0x8000;
  s.cspect = true;
  s.case_insensitive = true;
  s.gc_modules = true;
  s.gc_libraries = true;
  s.very_verbose = true;
  s.target_name = "game";
  s.other_target_outputs = {TargetOutput{"lib.o", "lib"}};
  s.output_kind = OutputKind::Hex;
  LintTable deny;
  deny.default_level = LintLevel::Deny;
  setup_set_lints(s, deny);
  apply_assembly_setup(s, a);

  EXPECT_EQ(a.include_dirs, (std::vector<std::string>{"inc", "lib"}));
  EXPECT_EQ(a.defines, std::vector<std::string>{"DEBUG=1"});
  EXPECT_EQ(a.labels_path, "out.labels");
  EXPECT_EQ(a.sld_path, "out.sld");
  EXPECT_EQ(a.reloc_path, "out.reloc");
  EXPECT_EQ(a.emitter.reloc_mode, 1);  // a relocation list keeps relocation records
  EXPECT_EQ(a.report_path, "out.discards");
  EXPECT_EQ(a.settings.device.ram_kb(), 2048u);
  EXPECT_EQ(a.origin, 0x8000u);
  EXPECT_EQ(a.ctx.session.location, 0x8000);
  EXPECT_EQ(a.emitter.memory.emit_address, 0x8000);
  EXPECT_EQ(a.emitter.memory.origin, 0x8000);
  EXPECT_TRUE(a.cspect);
  EXPECT_TRUE(a.ctx.symbols.case_insensitive);
  EXPECT_TRUE(a.gc_modules);
  EXPECT_TRUE(a.gc_libraries);
  EXPECT_TRUE(a.very_verbose);
  EXPECT_EQ(a.target_name, "game");
  ASSERT_EQ(a.target_outputs.size(), 1u);
  EXPECT_EQ(a.target_outputs[0].target_name, "lib");
  EXPECT_EQ(a.settings.output_kind, OutputKind::Hex);
  EXPECT_EQ(a.lints, deny);  // a deny default is not the default table
}

// The relocation path alone would select mode 1, as in the test above. Object output selects mode
// 2, and that choice must win when both are set.
TEST(ApplyAssemblySetup, ObjectOutputKeepsItsOwnRelocationRecords) {
  Assembler a = assembler_new();
  AssemblySetup s = new_assembly_setup();
  s.output_kind = OutputKind::Obj;
  s.reloc = "out.reloc";
  apply_assembly_setup(s, a);
  EXPECT_EQ(a.emitter.reloc_mode, 2);
}

TEST(ApplyAssemblySetup, SelectsTheDevice) {
  {
    Assembler a = assembler_new();
    AssemblySetup s = new_assembly_setup();
    setup_set_device(s, "zxnext");  // z80n left false: the device turns it on
    apply_assembly_setup(s, a);
    EXPECT_EQ(a.settings.device.kind(), Device::ZxNext);
    EXPECT_TRUE(a.ctx.session.z80n);
  }
  {
    Assembler a = assembler_new();
    AssemblySetup s = new_assembly_setup();
    // Upper case here and lower case in the block above: both spellings find their device.
    setup_set_device(s, "ZX128");
    apply_assembly_setup(s, a);
    EXPECT_EQ(a.settings.device.kind(), Device::Zx128);
    EXPECT_TRUE(a.warnings.empty());
  }
  {
    // An unknown device name is not an error. It leaves one warning that quotes the name, and
    // assembly can go on with the default device.
    Assembler a = assembler_new();
    AssemblySetup s = new_assembly_setup();
    setup_set_device(s, "c64");
    apply_assembly_setup(s, a);
    ASSERT_EQ(a.warnings.size(), 1u);
    EXPECT_EQ(a.warnings[0].severity, Severity::Warning);
    EXPECT_NE(a.warnings[0].message.find("c64"), std::string::npos);
    EXPECT_EQ(a.warnings[0].help, std::optional<std::string>("the default device is used"));
  }
}

TEST(ApplyAssemblySetup, ZeroOriginAndLimitKeepTheDeviceDefaults) {
  // An untouched assembler supplies the reference limit, so the test need not repeat the default
  // as a number.
  Assembler plain = assembler_new();
  Assembler a = assembler_new();
  AssemblySetup s = new_assembly_setup();
  s.origin = 0;
  s.max_code_size = 0;
  apply_assembly_setup(s, a);
  EXPECT_EQ(a.origin, 0u);
  EXPECT_EQ(a.emitter.memory.code_size_limit, plain.emitter.memory.code_size_limit);
  EXPECT_FALSE(a.settings.max_code_size.has_value());

  AssemblySetup limited = new_assembly_setup();
  limited.max_code_size = 100;
  apply_assembly_setup(limited, a);
  EXPECT_EQ(a.settings.max_code_size, std::optional<std::uint64_t>(100));
}

}  // namespace
}  // namespace morvane
