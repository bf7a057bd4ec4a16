// Relocation: every kind's value formula and range, the region kinds and the region table,
// differences, the reasons a target does not resolve, source positions, and sections that
// hold no bytes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "link/relocate.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;

// A placement at a load (and run) address of a 48K machine.
SectionPlacement at(std::size_t o, std::size_t s, std::uint16_t load, std::uint32_t size,
                    std::optional<std::uint16_t> run = std::nullopt) {
  SectionPlacement p = placement_record(o, s, size, load, 16384);
  // placement_record sets the run address to the load address; region sections replace it, so that
  // a mix-up of the two shows in the results.
  if (run) p.run_address = run;
  return p;
}

// The link every case relocates in. Section 0 of a.o, "code", runs at $8000 and holds the
// relocation under test; the targets lie around it:
//   data  at $C000          far  in page 3, no window     top  at $FFF0
//   gone  never placed      bss  a zero section at $A000  r1/r2 region "fast"
//   lib (b.o) at $9000, which defines the Global label ext at offset 4
struct RelocLink {
  ObjectBuilder a;
  // Symbol ids by name, so that cases can name their targets. The names of most labels spell the
  // address they resolve to.
  std::map<std::string, std::uint32_t> symbols;
  std::uint16_t code = 0, data = 0, far = 0, top = 0, gone = 0, bss = 0;

  // The order of the section calls fixes the indices: code is 0, bss is 5, and r1 and r2 are 6 and
  // 7, which link() writes as plain numbers. A section added before them would shift those.
  RelocLink() {
    code = a.section({.name = "code", .size = 16});
    data = a.section({.name = "data", .size = 0x40});
    far = a.section({.name = "far", .size = 0x10, .placement = PlacementKind::FixedPage, .page = 3});
    top = a.section({.name = "top", .size = 0x10});
    gone = a.section({.name = "gone", .size = 4});
    bss = a.section({.name = "bss", .size = 4, .flags = section_flag::kZero});
    a.section({.name = "r1", .size = 0x100, .placement = PlacementKind::Region, .region = "fast"});
    a.section({.name = "r2", .size = 0x80, .placement = PlacementKind::Region, .region = "fast"});
    const auto local = SymbolBinding::Local;
    // Several labels lie beyond the size of their section, such as offset $123 in the $40 bytes of
    // `data`. Their value is the section's address plus the offset, which lets cases reach the
    // edges of a range. The 77 given to c5 is its size, read by Size16.
    symbols = {
        {"l8000", a.label("l8000", code, 0, local)},
        {"l8081", a.label("l8081", code, 0x81, local)},
        {"l8082", a.label("l8082", code, 0x82, local)},
        {"lC123", a.label("lC123", data, 0x123, local)},
        {"start", a.label("start", data, 0x10, local)},
        {"stop", a.label("stop", data, 0x34, local)},
        {"far2100", a.label("far2100", far, 0x2100, local)},
        {"top20", a.label("top20", top, 0x20, local)},
        {"gone0", a.label("gone0", gone, 0, local)},
        {"c5", a.constant("c5", 5, local, 77)},
        {"c255", a.constant("c255", 255, local)},
        {"c256", a.constant("c256", 256, local)},
        {"neg", a.constant("neg", -1, local)},
        {"ext", a.undefined("ext")},
        {"missing", a.undefined("missing")},
        {"data", a.section_symbol(data)},
        {"far", a.section_symbol(far)},
    };
  }

  struct Linked {
    LinkSet link_set;
    std::vector<SectionPlacement> placements;
  };
  // Serializes the object as it is now, so relocations have to be added before this call. Tests
  // pick placements by position: 0 code, 1 data, 2 far, 3 top, 4 bss, 5 r1, 6 r2, 7 lib. `gone` is
  // left out on purpose to give an unplaced target.
  Linked link() const {
    ObjectBuilder b;
    b.section({.name = "lib", .size = 8});
    b.label("ext", 0, 4);
    Linked linked{test::merged({{"a.o", a.bytes()}, {"b.o", b.bytes()}}), {}};
    // Built by hand because placement_record needs an address. With a page but no load or run
    // address, the page and offset kinds resolve while Slot8 and Window16 fail.
    SectionPlacement far_placement;
    far_placement.section_index = far;
    far_placement.size = 0x10;
    far_placement.page = 3;
    far_placement.in_fixed_page = true;
    // r1 and r2 leave a gap in both load and run space, which makes the region's span larger than
    // the sum of its sections.
    linked.placements = {
        at(0, code, 0x8000, 16),        at(0, data, 0xC000, 0x40), far_placement,
        at(0, top, 0xFFF0, 0x10),       at(0, bss, 0xA000, 4),     at(0, 6, 0xC000, 0x100, 0x8000),
        at(0, 7, 0xC200, 0x80, 0x8400), at(1, 0, 0x9000, 8)};
    return linked;
  }
};

// Section `code` after relocation with one relocation at offset 1: its bytes 1 and 2 as
// "xx yy", or the error's message.
std::string relocated(RelocKind kind, std::string_view target, std::int32_t addend = 0) {
  RelocLink setup;
  // Region kinds take the id of the region's name instead of a symbol's, so `fast` and `slow` go
  // through the string table; no section is in `slow`. 999 is beyond the symbol table. A misspelt
  // target throws in at().
  const std::uint32_t id = target == "fast" || target == "slow" ? setup.a.id(target)
                           : target == "out of range"           ? 999
                                                                : setup.symbols.at(std::string(target));
  setup.a.reloc(setup.code, kind, 1, id, addend);
  const auto linked = setup.link();
  const RelocationContext context(linked.link_set, linked.placements, 16384);
  auto bytes = relocate(context, linked.placements[0]);
  if (!bytes) return bytes.error().message;
  // Printing both bytes shows that the 8-bit kinds leave the second one at 00.
  return fmt::format("{:02X} {:02X}", (*bytes)[1], (*bytes)[2]);
}

TEST(Relocate, EachKindsValueAndRange) {
  struct Case {
    RelocKind kind;
    const char* target;
    std::int32_t addend;
    std::string expected;
  };
  // Range checks apply after the addend: -1 + $10000 gives $FFFF, which fits Abs16. Rel8 counts
  // from the byte after the field, $8002, so $8081 gives 127 and $8082 gives 128, one too many.
  // Page8 counts 8 KB pages: 16 KB page 3 starts at 6, and offset $2100 lies in its second half,
  // giving 7. Size16 ignores the addend and takes the section's size for a label, but a constant's
  // own size. Even None resolves its target, so `missing` fails there too.
  const std::vector<Case> cases = {
      {RelocKind::None, "l8000", 0, "00 00"},
      {RelocKind::Abs8, "c255", 0, "FF 00"},
      {RelocKind::Abs8, "c255", 1, "relocation `Abs8` against `c255` out of range: 256"},
      {RelocKind::Abs8, "neg", 0, "relocation `Abs8` against `neg` out of range: -1"},
      {RelocKind::Abs16, "ext", 0, "04 90"},
      {RelocKind::Abs16, "neg", 0x10000, "FF FF"},
      {RelocKind::Abs16, "top20", 0, "relocation `Abs16` against `top20` out of range: 65552"},
      {RelocKind::Abs16, "neg", 0, "relocation `Abs16` against `neg` out of range: -1"},
      {RelocKind::Lo8, "l8000", 0x1234, "34 00"},
      {RelocKind::Hi8, "l8000", 0x1234, "92 00"},
      {RelocKind::Hi8, "neg", 0, "FF 00"},
      {RelocKind::Rel8, "l8081", 0, "7F 00"},
      {RelocKind::Rel8, "l8082", 0, "relocation `Rel8` against `l8082` out of range: 128"},
      {RelocKind::Rel8, "l8000", -127, "relocation `Rel8` against `l8000` out of range: -129"},
      {RelocKind::Rel8, "l8000", -126, "80 00"},
      {RelocKind::Disp8, "c5", 0, "05 00"},
      {RelocKind::Disp8, "l8000", 0, "relocation `Disp8` against `l8000` out of range: 32768"},
      {RelocKind::Page8, "far2100", 9, "07 00"},
      {RelocKind::Page8, "c5", 0, "00 00"},
      {RelocKind::Bank8, "far2100", 0, "03 00"},
      {RelocKind::Slot8, "lC123", 0, "06 00"},
      {RelocKind::Slot8, "far2100", 0,
       "cannot resolve relocation `Slot8` against `far2100`: its section has no window"},
      {RelocKind::Window16, "lC123", 2, "25 C1"},
      {RelocKind::Window16, "far2100", 0,
       "cannot resolve relocation `Window16` against `far2100`: its section has no window"},
      {RelocKind::PageOff16, "far2100", 1, "01 21"},
      {RelocKind::PageOff16, "c5", -1, "relocation `PageOff16` against `c5` out of range: -1"},
      {RelocKind::Size16, "far2100", 100, "10 00"},
      {RelocKind::Size16, "data", 0, "40 00"},
      {RelocKind::Size16, "c5", 0, "4D 00"},
      {RelocKind::Run16, "fast", 1, "01 80"},
      {RelocKind::Load16, "fast", 0, "00 C0"},
      {RelocKind::RegionSize16, "fast", 0, "80 02"},
      {RelocKind::RegionSize16, "fast", 0xFFFF,
       "relocation `RegionSize16` against `fast` out of range: 66175"},
      {RelocKind::Load16, "slow", 0, "`slow` names no region the link map declares"},
      {RelocKind::Abs16, "out of range", 0,
       "cannot resolve relocation `Abs16` against ``: symbol index out of range"},
      {RelocKind::None, "missing", 0,
       "cannot resolve relocation `None` against `missing`: undefined reference"},
      {RelocKind::Abs16, "gone0", 0,
       "cannot resolve relocation `Abs16` against `gone0`: its section was not placed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relocated(c.kind, c.target, c.addend), c.expected)
        << reloc_kind_name(c.kind) << " " << c.target << " + " << c.addend;
}

// A difference subtracts the second symbol's address from the first's before the addend and the
// kind's range apply, so both need a window, even when the result would be small.
TEST(Relocate, DifferencesTakeBothWindows) {
  struct Case {
    RelocKind kind;
    const char* a;
    const char* b;
    std::int32_t addend;
    std::string expected;
  };
  // stop - start is $34 - $10 = $24. The reverse is -36, which Disp8 accepts as signed and Lo8
  // cuts to its low byte, both $DC, while Abs16 refuses it. Symbols of two objects work as well:
  // $C034 - $9004 = $3030. A range error names both symbols, a failed target just the one that did
  // not resolve.
  const std::vector<Case> cases = {
      {RelocKind::Abs8, "stop", "start", 0, "24 00"},
      {RelocKind::Abs16, "stop", "start", 0x200, "24 02"},
      {RelocKind::Hi8, "stop", "start", 0x100, "01 00"},
      {RelocKind::Lo8, "start", "stop", 0, "DC 00"},
      {RelocKind::Disp8, "start", "stop", 0, "DC 00"},
      {RelocKind::Abs16, "start", "stop", 0, "relocation `Abs16` against `start - stop` out of range: -36"},
      {RelocKind::Abs16, "stop", "ext", 0, "30 30"},
      {RelocKind::Abs8, "far", "data", 0,
       "cannot resolve relocation `Abs8` against `far`: its section has no window"},
      {RelocKind::Abs16, "stop", "out of range", 0,
       "cannot resolve relocation `Abs16` against ``: symbol index out of range"},
  };
  for (const Case& c : cases) {
    RelocLink setup;
    const auto symbol = [&](std::string_view name) {
      return name == "out of range" ? 999u : setup.symbols.at(std::string(name));
    };
    setup.a.diff(setup.code, c.kind, 1, symbol(c.a), symbol(c.b), c.addend);
    const auto linked = setup.link();
    const RelocationContext context(linked.link_set, linked.placements, 16384);
    auto bytes = relocate(context, linked.placements[0]);
    const std::string got =
        bytes ? fmt::format("{:02X} {:02X}", (*bytes)[1], (*bytes)[2]) : bytes.error().message;
    EXPECT_EQ(got, c.expected) << c.a << " - " << c.b;
  }
}

TEST(Relocate, ErrorsCarryTheSourcePosition) {
  RelocLink setup;
  const auto file = setup.a.id("main.asm");
  setup.a.model().sections[setup.code].lines = {{0, file, 10, 4, 9}, {8, file, 12, 2, 5}};
  // Offset 9 lies inside the second entry rather than at its start, so the lookup has to find the
  // last entry at or before it.
  setup.a.reloc(setup.code, RelocKind::Abs8, 9, setup.symbols.at("c256"));
  // `data` has no line entries, so the same fault is reported there without a position.
  setup.a.reloc(setup.data, RelocKind::Abs8, 0, setup.symbols.at("c256"));
  const auto linked = setup.link();
  const RelocationContext context(linked.link_set, linked.placements, 16384);

  auto with_lines = relocate(context, linked.placements[0]);
  ASSERT_FALSE(with_lines.ok());
  EXPECT_EQ(with_lines.error().file, "main.asm");
  EXPECT_EQ(with_lines.error().line, 12);
  EXPECT_EQ(with_lines.error().column, 2u);
  EXPECT_EQ(with_lines.error().code, 1176u);
  EXPECT_EQ(with_lines.error().severity, Severity::Error);

  auto without_lines = relocate(context, linked.placements[1]);
  ASSERT_FALSE(without_lines.ok());
  EXPECT_EQ(without_lines.error().file, "");
  EXPECT_FALSE(without_lines.error().has_line());

  const LinkedObject& object = linked.link_set.objects[0];
  // Offsets 7 and 8 are the two sides of the boundary between the entries.
  EXPECT_EQ(source_line_at_offset(object, setup.code, 7), (DiagLocation{"main.asm", 10, 4}));
  EXPECT_EQ(source_line_at_offset(object, setup.code, 8), (DiagLocation{"main.asm", 12, 2}));
  EXPECT_EQ(source_line_at_offset(object, setup.data, 0), std::nullopt);
  // A section index that the object does not have gives no position instead of an error.
  EXPECT_EQ(source_line_at_offset(object, 99, 0), std::nullopt);
}

TEST(Relocate, SectionsWithoutBytes) {
  RelocLink setup;
  setup.a.reloc(setup.bss, RelocKind::Abs16, 0, setup.symbols.at("l8000"));
  auto linked = setup.link();
  const RelocationContext context(linked.link_set, linked.placements, 16384);
  // Position 4 is bss. It succeeds with an empty result although it has a size of 4 and a
  // relocation, as a zero section has no bytes to patch.
  auto bss = relocate(context, linked.placements[4]);
  ASSERT_TRUE(bss.ok());
  EXPECT_TRUE(bss->empty());

  // A zero section's relocations are still resolved and checked.
  RelocLink failing;
  failing.a.reloc(failing.bss, RelocKind::Abs8, 0, failing.symbols.at("c256"));
  const auto failing_link = failing.link();
  const RelocationContext failing_context(failing_link.link_set, failing_link.placements, 16384);
  EXPECT_EQ(test::error_message(relocate(failing_context, failing_link.placements[4])),
            "relocation `Abs8` against `c256` out of range: 256");

  // A placement naming a section or object the link does not have relocates nothing.
  SectionPlacement stray = linked.placements[0];
  // The first call has a valid object and a bad section index; the second has a bad object index
  // as well. Both give an empty success, not an error.
  stray.section_index = 99;
  EXPECT_TRUE(relocate(context, stray).value().empty());
  stray.object_index = 7;
  EXPECT_TRUE(relocate(context, stray).value().empty());

  ByteVector two = {1, 2};
  // Two bytes at offset 1 would end one past the buffer. The patch is dropped as a whole, so not
  // even the byte that would fit is changed.
  patch_relocation_bytes(two, 1, RelocKind::Abs16, 0x1234);
  EXPECT_EQ(two, (ByteVector{1, 2}));
  // Patching does not check the range itself: -2 is stored as its low 16 bits, $FFFE, low byte
  // first.
  patch_relocation_bytes(two, 0, RelocKind::Abs16, -2);
  EXPECT_EQ(two, (ByteVector{0xFE, 0xFF}));
}

TEST(Relocate, RegionTableSpansItsSections) {
  RelocLink setup;
  const auto linked = setup.link();
  const RegionTable table = build_region_table(linked.link_set, linked.placements);
  ASSERT_EQ(table.size(), 1u);
  // The members are run start, load start, load end and size. The size is load end minus load
  // start, $C280 - $C000 = $280, so it includes the gap between r1 and r2, whose own sizes add up
  // to $180.
  EXPECT_EQ(table.at("fast"), (RegionExtent{0x8000, 0xC000, 0xC280, 0x280}));

  // Later sections without addresses leave the first one's; the size never goes negative.
  SectionPlacement no_window = linked.placements[5];
  no_window.load_address.reset();
  no_window.run_address.reset();
  no_window.size = 0x10;
  // The first placement of a region sets its starts, and missing addresses count as 0. r2 then
  // raises the end to $C280, so the size is measured from 0.
  const std::vector<SectionPlacement> first_without = {no_window, linked.placements[6]};
  EXPECT_EQ(build_region_table(linked.link_set, first_without).at("fast"),
            (RegionExtent{0, 0, 0xC280, 0xC280}));
  // Here r2 comes first and sets the starts. The section without addresses would end at $10, but
  // the end is a maximum and stays at $C280, which keeps the size at $80.
  const std::vector<SectionPlacement> second_without = {linked.placements[6], no_window};
  EXPECT_EQ(build_region_table(linked.link_set, second_without).at("fast"),
            (RegionExtent{0x8400, 0xC200, 0xC280, 0x80}));
}

}  // namespace
}  // namespace morvane
