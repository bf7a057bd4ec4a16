// Section placement: each placement rule, alignment, regions with their run addresses,
// alignment and optional flag, the order of the result, and every error of the stage.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "link/load_ranges.hpp"
#include "link/placement.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;
using test::SectionSpec;

// The input of one case. Cases fill in the fields they need by name, so the defaults give a 48K
// machine without constants. An unset map means a link without a link map, which differs from a
// map that lacks the region: a region section gets error 1169 in the first case and 1201 in the
// second.
struct Layout {
  std::string machine = "zx48";
  std::vector<SectionSpec> sections;
  std::optional<std::vector<LinkMapRegion>> map;
  std::vector<std::pair<std::string, std::int64_t>> constants;  // Global constants
};

// Machines other than zxnext, the generic one included, count in 16 KB pages, so the same address
// gives other page numbers and offsets there.
std::uint32_t page_size_of(std::string_view machine) { return machine == "zxnext" ? 8192 : 16384; }

// One object of the layout's sections, every section kept, placed.
Result<std::vector<SectionPlacement>, AsmDiagnostic> place(const Layout& layout, LinkSet& link_set) {
  ObjectBuilder b(layout.machine, page_size_of(layout.machine), layout.machine == "zxnext" ? 224 : 8);
  for (const SectionSpec& spec : layout.sections) b.section(spec);
  for (const auto& [name, value] : layout.constants) b.constant(name, value);
  // The label sits on section 0, so the layouts here hold at least one section. One fault case
  // names `start` as a run address to show that a label is refused where a constant is needed.
  b.label("start", 0, 0);
  // The link set is handed back to the caller because a placement refers to its section by object
  // and section index, and placed() needs the set to turn these into a name.
  link_set = test::merged({{"a.o", b.bytes()}});
  return place_sections(link_set, keep_all_sections(link_set).kept_sections,
                        link_device_geometry(layout.machine), layout.map);
}

// Each placement as "name load run page:offset", in the returned order; or the error's message.
std::vector<std::string> placed(const Layout& layout) {
  LinkSet link_set;
  auto result = place(layout, link_set);
  if (!result) return {"error: " + result.error().message};
  std::vector<std::string> lines;
  // A missing address prints as "-", which keeps a section without a window apart from one placed
  // at $0000.
  const auto address = [](const std::optional<std::uint16_t>& a) {
    return a ? fmt::format("${:04X}", *a) : "-";
  };
  for (const SectionPlacement& p : *result)
    lines.push_back(fmt::format("{} {} {} {}:{}",
                                section_name_of(link_set.objects[p.object_index], p.section_index),
                                address(p.load_address), address(p.run_address), p.page, p.offset));
  return lines;
}

// The address fits 16 bits but address plus size need not: $FFF0 with size $20 ends 16 bytes past
// the map, which a fault case uses.
SectionSpec fixed(std::string name, std::uint16_t address, std::uint32_t size, std::uint32_t flags = 0) {
  return {.name = std::move(name),
          .size = size,
          .placement = PlacementKind::FixedAddress,
          .flags = flags,
          .address = address};
}
// Leaves the placement field at its default, which the cases expect to be the anywhere rule.
// `align` is an exponent of two, not a byte count: 3 moves a section from $4005 up to $4008.
SectionSpec anywhere(std::string name, std::uint32_t size, std::uint8_t align = 0, std::uint32_t flags = 0) {
  return {.name = std::move(name), .size = size, .flags = flags, .align = align};
}
// The region is matched by name against the link map. A name that the map lacks is an error, not a
// fallback to free placement.
SectionSpec in_region(std::string name, std::string region, std::uint32_t size, std::uint8_t align = 0,
                      std::uint32_t flags = 0) {
  return {.name = std::move(name),
          .size = size,
          .placement = PlacementKind::Region,
          .flags = flags,
          .align = align,
          .region = std::move(region)};
}
// With kAnySlot the section gets a page and an offset but no address. A slot number adds the
// address of its window: slot 3 of 8 KB pages starts at 3 * $2000 = $6000. Note that the slot
// comes before the flags and the alignment in the argument order.
SectionSpec in_page(std::string name, std::uint16_t page, std::uint32_t size, std::uint8_t slot = kAnySlot,
                    std::uint32_t flags = 0, std::uint8_t align = 0) {
  return {.name = std::move(name),
          .size = size,
          .placement = PlacementKind::FixedPage,
          .flags = flags,
          .align = align,
          .page = page,
          .slot = slot};
}
// For rules that need no address, page or region of their own; the slot narrows an anywhere
// section to one window.
SectionSpec with_rule(PlacementKind rule, std::string name, std::uint32_t size,
                      std::uint8_t slot = kAnySlot) {
  return {.name = std::move(name), .size = size, .placement = rule, .slot = slot};
}
// The run address is a list of tokens so that cases can pass a number, a name, two tokens or an
// empty list. An unset one makes the sections run where they load. Unlike a section's `align`,
// this alignment is in bytes, so 256 starts the block on a multiple of $100.
LinkMapRegion region(std::string name, std::optional<std::vector<Token>> run = std::nullopt,
                     std::optional<std::int64_t> align = std::nullopt, bool optional = false) {
  return {std::move(name), std::move(run), align, optional};
}

TEST(Placement, PlacesEachRule) {
  struct Case {
    const char* what;
    Layout layout;
    // Compared in the order place_sections returns, so a change in sorting fails a case even if
    // the addresses stay right.
    std::vector<std::string> expected;
  };
  // With 16 KB pages, $4000 shows page 5, $8000 page 2 and $C000 page 0. In the 128K case w1 takes
  // $3000 of the window at $8000; the $1000 left is too small for w2, which moves to $C000. In the
  // fixed page case p12a and p13 share $6000 because they lie in different pages, while p12b
  // continues page 12 at offset 100. The last rule starts from the highest end, $9000 + $101 =
  // $9101, and rounds up to $9108, offset 4360.
  const std::vector<Case> cases = {
      {"fixed addresses go first, whatever the input order",
       {.sections = {anywhere("any", 4), fixed("fix", 0x4000, 2)}},
       {"fix $4000 $4000 5:0", "any $4002 $4002 5:2"}},
      {"anywhere starts above the ROM of a 48K machine",
       {.sections = {anywhere("code", 3)}},
       {"code $4000 $4000 5:0"}},
      {"anywhere starts at 0 on the generic machine",
       {.machine = "generic", .sections = {anywhere("code", 3)}},
       {"code $0000 $0000 10:0"}},
      {"anywhere aligned after a section",
       {.sections = {fixed("first", 0x4000, 5), anywhere("aligned", 100, 3)}},
       {"first $4000 $4000 5:0", "aligned $4008 $4008 5:8"}},
      {"a page-aligned section moves to the next page",
       {.sections = {fixed("first", 0x4000, 5), anywhere("paged", 16, 0, section_flag::kPageAlign)}},
       {"first $4000 $4000 5:0", "paged $8000 $8000 2:0"}},
      {"anywhere in slot 3 of 8 KB pages",
       {.machine = "zxnext",
        .sections = {fixed("low", 0x6000, 16), with_rule(PlacementKind::Anywhere, "w", 32, 3)}},
       {"low $6000 $6000 11:0", "w $6010 $6010 11:16"}},
      {"fixed pages: a cursor per page, shared slots do not overlap, no slot sorts first",
       {.machine = "zxnext",
        .sections = {in_page("p12a", 12, 100, 3), in_page("p12b", 12, 50, 3, 0, 2), in_page("p13", 13, 10, 3),
                     in_page("noslot", 40, 10)}},
       {"noslot - - 40:0", "p12a $6000 $6000 12:0", "p13 $6000 $6000 13:0", "p12b $6064 $6064 12:100"}},
      {"fixed page: a straddling section may pass the page",
       {.machine = "zxnext",
        .sections = {in_page("one", 12, 6000), in_page("two", 12, 6000, kAnySlot, section_flag::kStraddle)}},
       {"one - - 12:0", "two - - 12:6000"}},
      {"last goes after the highest end, past gaps, aligned",
       {.sections = {anywhere("code", 16),
                     fixed("high", 0x9000, 0x101),
                     {.name = "tail", .size = 4, .placement = PlacementKind::Last, .align = 3}}},
       {"code $4000 $4000 5:0", "high $9000 $9000 2:4096", "tail $9108 $9108 2:4360"}},
      {"default windows of the 128K machine in slot order",
       {.machine = "zx128",
        .sections = {fixed("slot1", 0x4000, 0x4000), with_rule(PlacementKind::DefaultWindow, "w1", 0x3000),
                     with_rule(PlacementKind::DefaultWindow, "w2", 0x2000)}},
       {"slot1 $4000 $4000 5:0", "w1 $8000 $8000 2:0", "w2 $C000 $C000 0:0"}},
      {"default windows of the generic machine start at slot 0",
       {.machine = "generic", .sections = {with_rule(PlacementKind::DefaultWindow, "w", 8)}},
       {"w $0000 $0000 10:0"}},
      {"an empty section never crosses a window",
       {.sections = {fixed("edge", 0x8000, 0), fixed("before", 0x7FF0, 0x10)}},
       {"before $7FF0 $7FF0 5:16368", "edge $8000 $8000 2:0"}},
  };
  // EXPECT_EQ goes on after a mismatch, so one run shows every failing case, named by its `what`
  // text.
  for (const Case& c : cases) EXPECT_EQ(placed(c.layout), c.expected) << c.what;
}

// These cases tell load space from run space: a region's sections are stored in one block at the
// load address, but take their run addresses from the map.
TEST(Placement, PlacesRegionsFromTheLinkMap) {
  const auto number = [](std::int64_t n) { return std::vector<Token>{Token::num(n)}; };
  struct Case {
    const char* what;
    Layout layout;
    std::vector<std::string> expected;
  };
  // In the first case the region needs 10 + 20 = 30 bytes, exactly the gap from $4010 to $402E, so
  // it fits before `wall`. In the second, $1C003 keeps its low 16 bits, $C003. After r1 the run
  // cursor is $C00D; aligning r2 to 8 there gives $C010, and the same 3 bytes of padding move its
  // load address from $410A to $410D. In the fourth, `spare` must be optional, because dropping
  // its lone header leaves it empty.
  const std::vector<Case> cases = {
      {"one block of the region's size, sections following in load and run space",
       {.sections = {fixed("low", 0x4000, 0x10), fixed("wall", 0x402E, 2), in_region("r1", "fast", 10),
                     in_region("r2", "fast", 20)},
        .map = std::vector{region("fast", number(0xC000))}},
       {"low $4000 $4000 5:0", "r1 $4010 $C000 5:16", "r2 $401A $C00A 5:26", "wall $402E $402E 5:46"}},
      {"padding follows the run cursor; the region's alignment starts the block",
       {.sections = {fixed("low", 0x4000, 5), in_region("r1", "fast", 10), in_region("r2", "fast", 20, 3)},
        .map = std::vector{region("fast", number(0x1C003), 256)}},
       {"low $4000 $4000 5:0", "r1 $4100 $C003 5:256", "r2 $410D $C010 5:269"}},
      {"the run address from a global constant; without run the load address",
       {.sections = {in_region("r1", "fast", 4), in_region("s1", "slow", 4)},
        .map = std::vector{region("fast", std::vector{Token::identifier("RUNAT")}), region("slow")},
        .constants = {{"RUNAT", 0x8000}}},
       {"r1 $4000 $8000 5:0", "s1 $4004 $4004 5:4"}},
      {"regions in map order; a header first; a lone header is dropped; an optional region may stay empty",
       {.sections = {in_region("f1", "fast", 4), in_region("lone", "spare", 2, 0, section_flag::kHeader),
                     in_region("s1", "slow", 4), in_region("fh", "fast", 2, 0, section_flag::kHeader)},
        .map = std::vector{region("slow"), region("fast"), region("spare", {}, {}, true),
                           region("unused", {}, {}, true)}},
       {"s1 $4000 $4000 5:0", "fh $4004 $4004 5:4", "f1 $4006 $4006 5:6"}},
  };
  for (const Case& c : cases) EXPECT_EQ(placed(c.layout), c.expected) << c.what;
}

TEST(Placement, ReportsEachFault) {
  struct Case {
    Layout layout;
    std::string message;
    std::uint32_t code;
  };
  // Neighbouring cases show which check answers. 49153 bytes are one more than the RAM from $4000
  // up, so the search fails with 1170; 16385 bytes find room but exceed a page, giving 1172. Slot
  // 9 of 8 KB pages would start at 73728, so 16 bytes there end 8208 past the map. In the
  // `straddle` message the pages are address / 16384, 1 and 2, not the page numbers of a
  // placement. Section `fixed` has no address, so its clash with `code` shows in page 5 at offset
  // 0.
  const std::vector<Case> cases = {
      {{.sections = {fixed("a", 0x8000, 16), fixed("b", 0x8008, 4)}},
       "section `b` loads at $8008, overlapping a section that loads at $8000",
       1174},
      {{.sections = {anywhere("huge", 0xC001)}}, "no space for section `huge` (49153 bytes)", 1170},
      {{.machine = "zxnext", .sections = {with_rule(PlacementKind::Anywhere, "w", 8193, 3)}},
       "no space for section `w` (8193 bytes)",
       1170},
      // A window past the 64 KB map holds nothing, and a slot there gives no address.
      {{.machine = "zxnext", .sections = {with_rule(PlacementKind::Anywhere, "w", 16, 9)}},
       "no space for section `w` (16 bytes)",
       1170},
      {{.machine = "zxnext", .sections = {in_page("p", 12, 16, 9)}},
       "section `p` extends 8208 bytes past $FFFF",
       1171},
      {{.sections = {fixed("top", 0xFFF0, 0x20)}}, "section `top` extends 16 bytes past $FFFF", 1171},
      {{.machine = "zxnext", .sections = {in_page("one", 12, 6000), in_page("two", 12, 6000)}},
       "section `two` is 3808 bytes larger than a page",
       1172},
      {{.sections = {anywhere("big", 16385)}}, "section `big` is 1 bytes larger than a page", 1172},
      {{.sections = {fixed("x", 0x7FF0, 0x20)}},
       "section `x` crosses from page 1 into page 2 without `straddle`",
       1173},
      {{.sections = {fixed("boot", 0x1000, 4)}}, "section `boot` at $1000 is in ROM", 1175},
      {{.sections = {in_page("fixed", 5, 4), anywhere("code", 8)}},
       "section `fixed` in page 5 overwrites section `code` at $4000",
       1252},
      {{.sections = {in_region("r", "fast", 4)}},
       "section `r` uses placement rule `a named region`, which is not supported",
       1169},
      {{.sections = {in_region("r", "fast", 4)}, .map = std::vector{region("slow", {}, {}, true)}},
       "section `r` names region `fast`, which the link map does not",
       1201},
      {{.sections = {in_region("r", "fast", 4)},
        .map = std::vector{region("fast", std::vector{Token::identifier("nowhere")})}},
       "region `fast`'s run address `nowhere` is not a defined global",
       1202},
      {{.sections = {in_region("r", "fast", 4)},
        .map = std::vector{region("fast", std::vector{Token::num(1), Token::num(2)})}},
       "region `fast`'s run address `not a number or a name` is not a defined global",
       1202},
      {{.sections = {in_region("r", "fast", 4)}, .map = std::vector{region("fast", std::vector<Token>{})}},
       "region `fast`'s run address `not a number or a name` is not a defined global",
       1202},
      {{.sections = {in_region("r", "fast", 4)},
        .map = std::vector{region("fast", std::vector{Token::identifier("start")})}},
       "region `fast`'s run address `start` is a label, not a constant",
       1205},
      {{.sections = {in_region("r", "fast", 4)}, .map = std::vector{region("fast"), region("spare")}},
       "region `spare` has no sections, and is not optional",
       1203},
      {{.sections = {in_region("h1", "fast", 4, 0, section_flag::kHeader),
                     in_region("h2", "fast", 4, 0, section_flag::kHeader)},
        .map = std::vector{region("fast")}},
       "region `fast` has more than one header",
       1206},
  };
  for (const Case& c : cases) {
    LinkSet link_set;
    auto result = place(c.layout, link_set);
    // The checks below read the error, so a placement that succeeds must end the test here.
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().code, c.code) << c.message;
    // Placement errors carry no source position, neither file nor line.
    EXPECT_EQ(result.error().file, "");
    EXPECT_FALSE(result.error().has_line());
  }
}

// The key's members are the rule's rank, the region's index in the map, false for a header, then
// the object and section index. Since false orders before true, a header comes ahead of its
// region's other sections.
TEST(Placement, SortKeyOrdersByRuleRegionAndHeader) {
  ObjectBuilder b;
  b.section({.name = "a", .placement = PlacementKind::Last});
  b.section({.name = "r", .placement = PlacementKind::Region, .region = "slow"});
  b.section(
      {.name = "h", .placement = PlacementKind::Region, .flags = section_flag::kHeader, .region = "lost"});
  const LinkSet link_set = test::merged({{"a.o", b.bytes()}});
  const LinkedObject& object = link_set.objects[0];
  const std::optional<std::vector<LinkMapRegion>> map = std::vector{region("fast"), region("slow")};
  // Without a map the region index is 0. The object index 3 is copied from the argument, not
  // looked up, so it need not match the link set, which has one object.
  EXPECT_EQ(section_sort_key(object, 3, 0, std::nullopt), (SectionSortKey{5, 0, true, 3, 0}));
  EXPECT_EQ(section_sort_key(object, 3, 1, map), (SectionSortKey{2, 1, true, 3, 1}));
  // The map lacks `lost`, so it gets the largest index and sorts after the declared regions. The
  // key itself reports no error.
  EXPECT_EQ(section_sort_key(object, 3, 2, map), (SectionSortKey{2, SIZE_MAX, false, 3, 2}));
}

TEST(Placement, FreeSpaceSearchesAreFirstFit) {
  const DeviceGeometry zx48 = link_device_geometry("zx48");
  // Leaves a hole of $10 bytes from $4010 to $4020; the next free byte after that is $4030.
  const std::vector<SectionPlacement> taken = {placement_record(0, 0, 0x10, 0x4000, 16384),
                                               placement_record(0, 1, 0x10, 0x4020, 16384)};
  // A size of $10 fills the hole exactly, since range ends are exclusive; one byte more has to go
  // behind the second section.
  EXPECT_EQ(find_free_address(0, 0, 0x10, 1, taken, zx48), 0x4010);
  EXPECT_EQ(find_free_address(0, 0, 0x11, 1, taken, zx48), 0x4030);
  EXPECT_EQ(find_free_address(0, 0, 0x10, 0x100, taken, zx48), 0x4100);
  // $4030 + $BFD0 = $10000, the end of the map, which is still allowed; one more byte leaves no
  // place.
  EXPECT_EQ(find_free_address(0, 0, 0xBFD0, 1, taken, zx48), 0x4030);
  EXPECT_EQ(find_free_address(0, 0, 0xBFD1, 1, taken, zx48), std::nullopt);
  // An empty section fits at the top of the map but never at $10000.
  const std::vector<SectionPlacement> full = {placement_record(0, 0, 0xC000, 0x4000, 16384)};
  // A range of no bytes overlaps nothing at the start of a taken range, so $4000 is returned
  // although `full` covers everything from there to $FFFF. A single byte finds no room.
  EXPECT_EQ(find_free_address(0, 0, 0, 1, full, zx48), 0x4000);
  EXPECT_EQ(find_free_address(0, 0, 1, 1, full, zx48), std::nullopt);

  SectionEntry section;
  section.size = 0x10;
  // Each window runs from its first address up to, but not including, its second. The search takes
  // them in this order, and the last one lies past the 64 KB map.
  const std::vector<AddressRange> windows = {{0x4000, 0x4030}, {0xC000, 0x10000}, {0x10000, 0x14000}};
  EXPECT_EQ(find_free_address_in_page(windows, section, taken, 16384), 0x4010);
  section.size = 0x11;
  // $11 bytes do not fit the hole, and the next candidate, $4030, is already the end of the first
  // window, so the second window is used from its start.
  EXPECT_EQ(find_free_address_in_page(windows, section, taken, 16384), 0xC000);
  section.size = 0x4001;
  // One byte more than the largest window. Windows are not joined to make room.
  EXPECT_EQ(find_free_address_in_page(windows, section, taken, 16384), std::nullopt);

  // The offset is the address modulo the page size, $C123 mod $2000 = $0123. The run address
  // starts out equal to the load address, and the record is not marked as fixed to a page.
  EXPECT_EQ(placement_record(2, 3, 7, 0xC123, 8192),
            (SectionPlacement{2, 3, 0x0123, 7, 0, std::uint16_t{0xC123}, std::uint16_t{0xC123}, false}));
  EXPECT_EQ(placement_record(0, 0, 1, 0x2001, 16384).page, 10);  // page 21 of 8 KB is bank 10
  EXPECT_EQ(placement_record(0, 0, 1, 0x2001, 16384).offset, 0x2001u);
}

// The search as the placement rules describe it: scan the placed load ranges in order and move
// past the first that overlaps, until none does.
std::optional<std::uint16_t> scanned_first_fit(std::uint64_t start, std::uint64_t limit, std::uint64_t alignment,
                                               std::uint64_t size, const std::vector<SectionPlacement>& placed) {
  // Callers pass limits beyond the map. Without the clamp a range could end past $10000 and still
  // count as free.
  limit = std::min<std::uint64_t>(limit, 0x10000);
  for (;;) {
    // Repeated after every move, because the end of an overlapped range need not be aligned. The
    // remainder works for alignments that are no power of two, which the random test also uses.
    if (start % alignment != 0) start += alignment - start % alignment;
    const std::uint64_t end = start + size;
    // The second test is for empty sections: at $10000 with size 0 the end does not exceed the
    // limit, and the cast below would turn the address into 0.
    if (end > limit || start >= 0x10000) return std::nullopt;
    // Ends are exclusive. An empty placement still blocks a range that holds its address strictly
    // inside: one at $5000 stops $4FF0 to $5010, but not a range starting at $5000.
    const auto hit = std::find_if(placed.begin(), placed.end(), [&](const SectionPlacement& p) {
      return p.load_address && *p.load_address < end && start < std::uint64_t{*p.load_address} + p.size;
    });
    if (hit == placed.end()) return static_cast<std::uint16_t>(start);
    // The hit ends after `start`, so each round moves forward and the loop ends. Any start before
    // that end would overlap the same placement, so skipping there loses no address and the order
    // of `placed` does not change the result.
    start = std::uint64_t{*hit->load_address} + hit->size;
  }
}

TEST(Placement, IndexedSearchFindsWhatAScanFinds) {
  // The fixed seed repeats the same layouts and queries on each run, so a failure can be
  // reproduced with the same standard library.
  std::mt19937 random(12345);
  // Gives 0 to n - 1. n must not be 0, or n - 1 would wrap to the largest value.
  const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
  for (int round = 0; round < 200; ++round) {
    std::vector<SectionPlacement> placed;
    // Holds the same placements as `placed`, as the index under test; both must be filled
    // together.
    LoadRanges ranges;
    const std::uint32_t count = below(40);
    for (std::uint32_t i = 0; i < count; ++i) {
      SectionPlacement p;
      p.size = below(4) == 0 ? 0 : below(0x800);
      // Choosing below $10000 - size keeps the end of the range inside the map.
      p.load_address = static_cast<std::uint16_t>(below(0x10000 - p.size));
      p.in_fixed_page = below(3) == 0;  // may overlap anything
      placed.push_back(p);
      ranges.add(p);
    }
    for (int query = 0; query < 20; ++query) {
      const std::uint64_t start = below(0x10000);
      // The limit may pass $10000, so the index has to clamp it just as the scan does.
      const std::uint64_t limit = start + below(0x12000);
      // About a third of the queries use 1 to 300, mostly no powers of two; the others use powers
      // from 1 to 2048.
      const std::uint64_t alignment = below(3) == 0 ? below(300) + 1 : std::uint64_t{1} << below(12);
      const std::uint64_t size = below(5) == 0 ? 0 : below(0x400);
      // Both searches see the placements in fixed pages too, so free placement has to avoid them.
      ASSERT_EQ(first_fit(start, limit, alignment, size, ranges),
                scanned_first_fit(start, limit, alignment, size, placed))
          << "round " << round << " start " << start << " size " << size << " alignment " << alignment;
      // overlapping_end is called with false to leave out placements in fixed pages, so the scan
      // compares against a list without them.
      std::vector<SectionPlacement> outside;
      std::copy_if(placed.begin(), placed.end(), std::back_inserter(outside),
                   [](const SectionPlacement& p) { return !p.in_fixed_page; });
      const std::uint64_t end = start + size;
      const bool scanned_overlap = std::any_of(outside.begin(), outside.end(), [&](const SectionPlacement& p) {
        return *p.load_address < end && start < std::uint64_t{*p.load_address} + p.size;
      });
      // Checks whether an overlap is found, not which end is returned, as several ranges may
      // overlap the query.
      ASSERT_EQ(ranges.overlapping_end(start, end, false).has_value(), scanned_overlap) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace morvane
