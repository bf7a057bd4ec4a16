/*
 * Checks how a chosen device and output format shape the rest of the assembler. select_device
 * turns a name into a Device, stores it in the settings and passes its memory top, code size limit
 * and Z80N state on to the emitter and the session; select_output_format does the same for
 * relocations and the bank filter. DeviceRig holds the settings, context, emitter and message
 * lists that both work on, so a test can read the effects afterwards. The last tests cover
 * alignment padding and the register pair check.
 */
#include "context/device.hpp"

#include <gtest/gtest.h>

#include "context/align_padding.hpp"
#include "context/operand_form_check.hpp"
#include "context_fixture.hpp"

namespace morvane {
namespace {

using testing_support::codes_of;
using testing_support::context_in_file;

// Owns everything a DeviceTarget refers to. The info sink captures this, so a rig must stay where
// it was built: a copy would still write its messages into the first rig's list.
struct DeviceRig {
  DeviceSettings settings;
  AssemblerContext context = context_in_file();
  Emitter emitter = emitter_new();
  std::vector<AsmDiagnostic> warnings;
  std::vector<std::string> info;

  DeviceRig() {
    settings.info_sink = [this](const std::string& line) { info.push_back(line); };
  }
  // Built anew for each call from the rig's own members, so what a selection changes is seen in
  // the rig. The target must not outlive it.
  DeviceTarget target() { return DeviceTarget{settings, context, emitter, warnings}; }
};

TEST(Device, NameTableRoundTrip) {
  const std::pair<const char*, Device> known[] = {
      {"zx16", Device::Zx16},     {"zx48", Device::Zx48},       {"zx128", Device::Zx128},
      {"zxnext", Device::ZxNext}, {"generic", Device::Generic},
  };
  for (const auto& [name, device] : known) {
    EXPECT_EQ(device_from_name(name), device) << name;
    EXPECT_EQ(device_name(device), name);
  }
  // Names are compared exactly; select_device lower-cases before it asks.
  for (const char* stranger : {"ZXNext", "zx 48", "zx", "", "pentagon"})
    EXPECT_EQ(device_from_name(stranger), std::nullopt) << stranger;
  // The way back is not symmetric here: Unknown has an empty name, but the empty name gives no
  // device at all.
  EXPECT_EQ(device_name(Device::Unknown), "");
}

TEST(Device, GeometryTable) {
  struct Case {
    Device device;
    // Zero stands for the device's own memory size. Any other size sets the page count, as in 1024
    // KB / 8 KB = 128 pages or 512 KB / 16 KB = 32, and leaves the usable pages alone.
    std::uint32_t ram_kb;
    std::uint32_t page_size, page_count, usable;
    std::array<bool, 4> pageable;
    bool rom;
    // Expected default bank of slot 1. Slot 0 has none on any device in the table.
    std::optional<std::uint8_t> bank1;
  };
  const Case cases[] = {
      {Device::ZxNext, 0, 8192, 256, 224, {true, true, true, true}, true, 5},
      {Device::ZxNext, 1024, 8192, 128, 224, {true, true, true, true}, true, 5},
      {Device::Zx128, 0, 16384, 8, 8, {false, false, false, true}, true, 5},
      {Device::Zx128, 512, 16384, 32, 8, {false, false, false, true}, true, 5},
      {Device::Generic, 0, 16384, 4, 4, {}, false, std::nullopt},
      {Device::Zx48, 0, 16384, 8, 8, {}, true, std::nullopt},
      {Device::Zx16, 0, 16384, 8, 8, {}, true, std::nullopt},
      {Device::Unknown, 0, 16384, 8, 8, {}, true, std::nullopt},  // the 48K layout
  };
  for (const Case& c : cases) {
    const DeviceGeometry g = device_geometry_sized(c.device, c.ram_kb);
    const std::string_view name = device_name(c.device);
    EXPECT_EQ(g.page_size, c.page_size) << name;
    EXPECT_EQ(g.page_count, c.page_count) << name << " " << c.ram_kb;
    EXPECT_EQ(g.usable_pages, c.usable) << name;
    EXPECT_EQ(g.pageable_slots, c.pageable) << name;
    EXPECT_EQ(g.has_rom, c.rom) << name;
    EXPECT_EQ(g.default_banks[0], std::nullopt) << name;
    EXPECT_EQ(g.default_banks[1], c.bank1) << name;
  }
  EXPECT_EQ(device_geometry(Device::Zx48), device_geometry_sized(Device::Zx48, 0));
}

TEST(Device, SelectedGeometryFollowsDeviceAndRamInEitherOrder) {
  SelectedDevice device;
  EXPECT_EQ(device.geometry(), device_geometry(Device::Zx48));
  device.set_ram_kb(1024);
  // The device is still the initial Zx48 with 16 KB pages, so 1024 KB makes 64 of them.
  EXPECT_EQ(device.geometry().page_count, 64u);
  device.choose(Device::ZxNext);  // the RAM size set before still counts
  EXPECT_EQ(device.geometry(), device_geometry_sized(Device::ZxNext, 1024));
  device.set_ram_kb(0);
  EXPECT_EQ(device.geometry(), device_geometry(Device::ZxNext));
  // The second argument becomes the stored name, since an unknown device has none of its own to
  // show.
  device.choose(Device::Unknown, "pentagon");
  EXPECT_EQ(device.name(), "pentagon");
  device.choose(Device::Zx128, "pentagon");  // only an unknown device keeps the given name
  EXPECT_EQ(device.name(), "zx128");
}

// The code size limit is the smaller of the device's top and the configured maximum: on zx16,
// 0x9000 is cut to 0x8000 while 0x1000 stands, and with no maximum the top itself is the limit.
// Names are stored in lower case. An unrecognised name warns with 1129, but an empty one selects
// the unknown device silently.
TEST(Device, SelectionSetsTopLimitAndZ80n) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> max_code_size;
    Device device;
    const char* stored;
    std::int64_t top;
    std::uint64_t limit;
    bool z80n;
    std::vector<std::uint32_t> warnings;
  };
  const Case cases[] = {
      {"ZXNext", std::nullopt, Device::ZxNext, "zxnext", 0x10000, 0x10000, true, {}},
      {"zx16", std::nullopt, Device::Zx16, "zx16", 0x8000, 0x8000, false, {}},
      {"zx16", 0x9000, Device::Zx16, "zx16", 0x8000, 0x8000, false, {}},
      {"zx16", 0x1000, Device::Zx16, "zx16", 0x8000, 0x1000, false, {}},
      {"zx48", std::nullopt, Device::Zx48, "zx48", 0x10000, 0x10000, false, {}},
      {"zx128", std::nullopt, Device::Zx128, "zx128", 0x10000, 0x10000, false, {}},
      {"generic", std::nullopt, Device::Generic, "generic", 0x10000, 0x10000, false, {}},
      {"Spectrum", std::nullopt, Device::Unknown, "spectrum", 0x10000, 0x10000, false, {1129}},
      {"", std::nullopt, Device::Unknown, "", 0x10000, 0x10000, false, {}},
  };
  for (const Case& c : cases) {
    // Warnings pile up in the rig and the limit depends on its settings, so no case may reuse
    // another's.
    DeviceRig rig;
    rig.settings.max_code_size = c.max_code_size;
    select_device(rig.target(), c.name);
    EXPECT_EQ(rig.settings.device.kind(), c.device) << c.name;
    EXPECT_EQ(rig.settings.device.name(), c.stored) << c.name;
    EXPECT_EQ(rig.emitter.memory.top, c.top) << c.name;
    EXPECT_EQ(rig.emitter.memory.code_size_limit, c.limit) << c.name;
    EXPECT_EQ(rig.emitter.memory.device, c.stored) << c.name;
    EXPECT_EQ(rig.context.session.z80n, c.z80n) << c.name;
    EXPECT_EQ(codes_of(rig.warnings), c.warnings) << c.name;
  }
}

TEST(Device, UnknownDeviceWarnsOnlyBeforeTheEmitPass) {
  DeviceRig rig;
  select_device(rig.target(), "Pentagon");
  ASSERT_EQ(rig.warnings.size(), 1u);
  EXPECT_EQ(rig.warnings[0].message, "unknown device `Pentagon`");
  EXPECT_EQ(rig.warnings[0].help, std::optional<std::string>("the default device is used"));
  EXPECT_EQ(rig.warnings[0].severity, Severity::Warning);
  // The same selection is met again in the second pass. Holding the warning back there keeps it to
  // one report for each source statement.
  rig.context.session.pass = 2;
  select_device(rig.target(), "Pentagon");
  EXPECT_EQ(rig.warnings.size(), 1u);
}

TEST(Device, Z80nMessageOnlyWhenVerboseAndNotNext) {
  DeviceRig rig;
  rig.settings.verbose = true;
  select_device(rig.target(), "ZXNext");
  EXPECT_TRUE(rig.info.empty());
  select_device(rig.target(), "ZX48");
  ASSERT_EQ(rig.info.size(), 1u);
  // The message quotes the name as it was typed, not the lower-case form that is stored.
  EXPECT_EQ(rig.info[0], "Z80N instructions are enabled for device `ZX48`");
  rig.settings.verbose = false;
  select_device(rig.target(), "zx48");
  EXPECT_EQ(rig.info.size(), 1u);
}

TEST(Device, OutputFormatSetsRelocationsAndBankFilter) {
  DeviceRig rig;
  ASSERT_TRUE(select_output_format(rig.target(), "NEX").ok());
  EXPECT_EQ(rig.settings.output_kind, OutputKind::Nex);
  EXPECT_EQ(rig.emitter.memory.bank_filter.flag, 1);
  EXPECT_EQ(rig.emitter.memory.bank_filter.banks, (std::array<std::uint8_t, 3>{5, 2, 0}));
  // Leaving NEX switches the filter off through its flag alone; the bank numbers stay in place, so
  // code that reads them has to look at the flag first.
  ASSERT_TRUE(select_output_format(rig.target(), "bin").ok());
  EXPECT_EQ(rig.emitter.memory.bank_filter.flag, 0);
  EXPECT_EQ(rig.emitter.memory.bank_filter.banks, (std::array<std::uint8_t, 3>{5, 2, 0}));
  EXPECT_EQ(rig.emitter.reloc_mode, 0);
  ASSERT_TRUE(select_output_format(rig.target(), "object").ok());
  EXPECT_EQ(rig.emitter.reloc_mode, 2);

  auto bad = select_output_format(rig.target(), "elf");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, 1135u);
  EXPECT_EQ(bad.error().message, "unknown output format `elf`");
  // A refused format leaves the last accepted one, Obj, in force.
  EXPECT_EQ(rig.settings.output_kind, OutputKind::Obj);
}

TEST(Device, ParseOutputFormatNames) {
  const std::pair<const char*, OutputKind> known[] = {
      {"bin", OutputKind::Bin},      {"Binary", OutputKind::Bin}, {"HEX", OutputKind::Hex},
      {"intelhex", OutputKind::Hex}, {"obj", OutputKind::Obj},    {"object", OutputKind::Obj},
      {"sna", OutputKind::Sna},      {"nex", OutputKind::Nex},    {"TLX", OutputKind::Tlx},
  };
  for (const auto& [name, kind] : known) {
    auto r = parse_output_format(name);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(r.value(), kind) << name;
  }
  // The parser's error is a plain string that keeps the spelling given. select_output_format
  // reports the same failure as error 1135 with wording of its own.
  auto bad = parse_output_format("Tap");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Unknown output format: Tap (feature not enabled?)");
}

TEST(Device, OrgRangeWarning) {
  DeviceRig rig;
  EXPECT_EQ(org_range_warning(rig.target(), 0xFFFF), 0xFFFF);
  EXPECT_EQ(org_range_warning(rig.target(), -1), -1);
  EXPECT_TRUE(rig.warnings.empty());
  // The low 16 bits are kept, so 0x12345 becomes 0x2345, and the warning shows both. A negative
  // address comes back unchanged and without a warning.
  EXPECT_EQ(org_range_warning(rig.target(), 0x12345), 0x2345);
  ASSERT_EQ(rig.warnings.size(), 1u);
  EXPECT_EQ(rig.warnings[0].message, "address $12345 truncated to $2345");
}

TEST(Device, SpectrumOutputRefusedForGeneric) {
  EXPECT_TRUE(check_output_device_spectrum("nex", Device::ZxNext, "main.asm").ok());
  EXPECT_TRUE(check_output_device_spectrum("sna", Device::Unknown, "main.asm").ok());
  auto r = check_output_device_spectrum("sna", Device::Generic, "main.asm");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, 1235u);
  EXPECT_EQ(r.error().message, "`sna` output describes a Spectrum, and the device is `generic`");
  EXPECT_EQ(r.error().file, "main.asm");
  EXPECT_EQ(r.error().line, 0);
}

// The padding is what must be added to reach the next multiple of n: 0x8001 + 0xFF = 0x8100. A
// value already on a multiple gets 0, never a whole n. Negative values also go upwards, so -1 with
// n = 4 needs 1 to reach 0.
TEST(NeighbourHelpers, AlignPadding) {
  struct Case {
    std::int64_t value, n, pad;
  };
  const Case cases[] = {{0, 256, 0},        {1, 256, 255}, {0x8001, 0x100, 0xFF},
                        {0x8100, 0x100, 0}, {-1, 4, 1},    {-4, 4, 0},
                        {5, 1, 0},          {3, 8, 5}};
  for (const Case& c : cases) EXPECT_EQ(align_padding(c.value, c.n), c.pad) << c.value << " " << c.n;
}

// The field is 0 for BC, 1 for DE, 3 for SP, and 2 when the source is the destination itself. That
// makes 2 mean HL, IX or IY depending on the destination, so mixing two of them, such as HL into
// IX, has no encoding and gives error 1007.
TEST(NeighbourHelpers, OperandFormCheck) {
  struct Case {
    RegPair source, destination;
    int field;  // -1: invalid register pair
  };
  const Case cases[] = {
      {RegPair::BC, RegPair::HL, 0},     {RegPair::DE, RegPair::IX, 1},  {RegPair::SP, RegPair::IY, 3},
      {RegPair::HL, RegPair::HL, 2},     {RegPair::IX, RegPair::IX, 2},  {RegPair::IY, RegPair::IY, 2},
      {RegPair::HL, RegPair::IX, -1},    {RegPair::IX, RegPair::HL, -1}, {RegPair::AF, RegPair::HL, -1},
      {RegPair::AFAlt, RegPair::HL, -1},
  };
  for (const Case& c : cases) {
    auto r = operand_form_check(c.source, c.destination);
    if (c.field < 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(asm_error_code(r.error()), 1007u);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.value(), c.field);
    }
  }
}

}  // namespace
}  // namespace morvane
