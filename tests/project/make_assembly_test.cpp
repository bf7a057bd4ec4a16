/*
 * Follows settings from one layer of options to an assembly that is ready to run. A layer is
 * merged over the defaults into build settings, which resolves the device and the memory size, and
 * `make_assembly` then spreads the result over the session, the emitter and the assembly's own
 * fields. The tests compare those fields directly and do not run an assembly.
 */
#include <gtest/gtest.h>

#include "assembler/assembler.hpp"
#include "project/build_settings.hpp"
#include "project/make_assembly.hpp"

namespace morvane {
namespace {

TEST(ParseRamSize, ReadsKilobytesAndMegabytes) {
  // The unit may be missing, in either case and set apart by spaces; megabytes count 1024 KB, so
  // `2mb` gives 2048. Text that cannot be read gives 0, which therefore also stands for "no size".
  // The last row is 2^54, and times 1024 that is 2^64, one more than 64 bits can hold.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"512", 512},      {"512k", 512},    {"512KB", 512},  {"  512 kb  ", 512}, {"+64", 64},
      {"2mb", 2048},     {"2 MB", 2048},   {"1.5mb", 0},    {"lots", 0},         {"-1", 0},
      {"", 0},           {"   ", 0},       {"k", 0},        {"12 34", 0},        {"99999999999999999999", 0},
      {"18014398509481984mb", 0},  // too large to count in KB
  };
  for (const auto& [text, kb] : cases) EXPECT_EQ(parse_ram_size_kb(text), kb) << '"' << text << '"';
}

// Resolves one command-line-like layer as the front end does.
BuildSettings resolved(AssemblerSettings layer) {
  BuildSettings s = default_build_settings();
  s.source = "main.asm";
  // A stream without a buffer drops whatever the merge prints.
  std::ostream discard(nullptr);
  // An ASSERT macro returns without a value and would not compile in this function, so a failed
  // merge is recorded and the settings are returned all the same.
  EXPECT_TRUE(merge_output_format_choice(s, layer, discard).ok());
  return s;
}

TEST(ResolveSettings, LooksTheDeviceUpAndReadsTheRamSize) {
  AssemblerSettings layer;
  layer.device = "ZX128";
  layer.ram = "2mb";
  const BuildSettings s = resolved(layer);
  EXPECT_EQ(s.device_kind, Device::Zx128);
  EXPECT_EQ(s.ram_kb, 2048u);
  layer.device = "zx49";
  // `resolved` takes the layer by value, so one layer can be changed and resolved again without
  // traces of the earlier merge.
  EXPECT_EQ(resolved(layer).device_kind, Device::Unknown);
  EXPECT_EQ(resolved(AssemblerSettings{}).device_kind, Device::Zx48);
}

TEST(MakeAssembly, DefaultsNameTheDefaultDevice) {
  const auto a = make_assembly(resolved(AssemblerSettings{}), AssemblyRequest{AssemblyUse::Analysis, {}, {}});
  EXPECT_EQ(a->settings.device.kind(), Device::Zx48);
  EXPECT_EQ(a->emitter.memory.device, "zx48");  // help texts name it
  EXPECT_FALSE(a->ctx.session.z80n);
  EXPECT_FALSE(a->settings.verbose);
  EXPECT_EQ(a->emitter.reloc_mode, 0);
  EXPECT_TRUE(a->warnings.empty());
}

TEST(MakeAssembly, CopiesEverySetting) {
  AssemblerSettings layer;
  layer.ram = "2mb";
  layer.origin = 0x8000;
  layer.cspect = true;
  layer.case_insensitive = true;
  layer.gc_modules = true;
  layer.gc_libraries = true;
  layer.verbose = true;
  layer.format = "hex";
  layer.max_code_size = 100;
  BuildSettings s = resolved(layer);
  // From here on the fields are set on the resolved settings themselves, past the merge, so they
  // test the copying alone.
  s.include_dirs = {"inc", "lib"};
  s.defines = {"DEBUG=1"};
  s.labels = "out.labels";
  s.sld = "out.sld";
  s.reloc = "out.reloc";
  s.report_discards = "out.discards";
  s.verbosity = 2;
  s.target_name = "game";
  s.lints.default_level = LintLevel::Deny;
  const auto a = make_assembly(s, AssemblyRequest{AssemblyUse::Build, {}, {TargetOutput{"lib.o", "lib"}}});

  EXPECT_EQ(a->include_dirs, (std::vector<std::string>{"inc", "lib"}));
  EXPECT_EQ(a->defines, std::vector<std::string>{"DEBUG=1"});
  EXPECT_EQ(a->labels_path, "out.labels");
  EXPECT_EQ(a->sld_path, "out.sld");
  EXPECT_EQ(a->reloc_path, "out.reloc");
  EXPECT_EQ(a->emitter.reloc_mode, 1);  // a relocation list keeps relocation records
  EXPECT_EQ(a->report_path, "out.discards");
  EXPECT_EQ(a->settings.device.ram_kb(), 2048u);
  // One origin has to arrive in four places: the assembly, the session's location, and the
  // emitter's emit address and origin. A copy left out would let them disagree about where the
  // code starts.
  EXPECT_EQ(a->origin, 0x8000u);
  EXPECT_EQ(a->ctx.session.location, 0x8000);
  EXPECT_EQ(a->emitter.memory.emit_address, 0x8000);
  EXPECT_EQ(a->emitter.memory.origin, 0x8000);
  EXPECT_EQ(a->settings.max_code_size, std::optional<std::uint64_t>(100));
  EXPECT_TRUE(a->cspect);
  EXPECT_TRUE(a->ctx.symbols.case_insensitive);
  EXPECT_TRUE(a->gc_modules);
  EXPECT_TRUE(a->gc_libraries);
  EXPECT_TRUE(a->settings.verbose);
  EXPECT_TRUE(a->very_verbose);
  EXPECT_EQ(a->target_name, "game");
  ASSERT_EQ(a->target_outputs.size(), 1u);
  EXPECT_EQ(a->target_outputs[0].target_name, "lib");
  EXPECT_EQ(a->settings.output_kind, OutputKind::Hex);
  EXPECT_EQ(a->lints, s.lints);

  // An analysis never prints progress.
  const auto quiet = make_assembly(s, AssemblyRequest{AssemblyUse::Analysis, {}, {}});
  // The settings are the ones that were verbose above; only the requested use differs, so the use
  // overrides them.
  EXPECT_FALSE(quiet->settings.verbose);
  EXPECT_FALSE(quiet->very_verbose);
}

TEST(MakeAssembly, ObjectOutputKeepsItsOwnRelocationRecords) {
  AssemblerSettings layer;
  layer.format = "obj";
  BuildSettings s = resolved(layer);
  s.reloc = "out.reloc";
  // Mode 2 for object output wins over mode 1, which the relocation path would select for another
  // format.
  EXPECT_EQ(make_assembly(s)->emitter.reloc_mode, 2);
}

TEST(MakeAssembly, SelectsTheDeviceAndWarnsOnceOfAnUnknownOne) {
  AssemblerSettings layer;
  layer.device = "zxnext";  // z80n left unset: the device turns it on
  // `make_assembly` can be called with the settings alone; the request has a default.
  const auto next = make_assembly(resolved(layer));
  EXPECT_EQ(next->settings.device.kind(), Device::ZxNext);
  EXPECT_TRUE(next->ctx.session.z80n);

  layer.device = "c64";
  const auto a = make_assembly(resolved(layer));
  ASSERT_EQ(a->warnings.size(), 1u);
  const AsmDiagnostic& w = a->warnings[0];
  EXPECT_EQ(w.severity, Severity::Warning);
  EXPECT_EQ(w.code, 1129u);
  EXPECT_EQ(w.message, "unknown device `c64`");
  EXPECT_EQ(w.help, std::optional<std::string>("the default device is used"));
  // The warning has no source position, so it names the source that `resolved` filled in.
  EXPECT_EQ(w.file, "main.asm");
  EXPECT_FALSE(w.has_line());  // kept by the first pass, which drops positioned warnings
}

}  // namespace
}  // namespace morvane
