// The link pipeline: archive members pulled only when something needs them and in which
// order, the checks between the stages (undefined names, the entry, `append` sections, calls
// into pages without a window), and a whole link from objects to relocated bytes.
#include <gtest/gtest.h>

#include "link/link_objects.hpp"
#include "link_fixture.hpp"
#include "objfile/archive.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;

// The name matters to the tests: diagnostics print it, and a member pulled from an archive is
// reported as `archive(member)`, for example `lib.qvlib(b.o)`.
LinkInput input(std::string name, ByteVector bytes) { return LinkInput{std::move(name), std::move(bytes)}; }

// An object with one 2-byte section `name` that defines `defines` and refers to `needs`.
ByteVector object_defining(const std::string& name, const std::vector<std::string>& defines,
                           const std::vector<std::string>& needs = {}) {
  // Labels and relocations alike sit at offset 0, so several needs overlap on the same two bytes.
  // That is enough here because the callers look at which names resolve and which objects are
  // pulled, not at the bytes. The size of 2 is the smallest that holds an Abs16 field, so a
  // smaller section would be refused at merge once `needs` is not empty.
  ObjectBuilder b;
  const auto section = b.section({.name = name, .size = 2});
  for (const std::string& label : defines) b.label(label, section, 0);
  for (const std::string& label : needs) b.reloc(section, RelocKind::Abs16, 0, b.undefined(label));
  return b.bytes();
}

ByteVector archive_of(std::vector<ArchiveMember> members) { return archive_build(members).value(); }

// The same archive without its Index record, so that the members' own names are searched.
ByteVector archive_without_index(const std::vector<ArchiveMember>& members) {
  // The member names are interned first because the string table is part of the head, and the
  // member table refers to names by their ids.
  StringTable strings = string_table_new();
  std::vector<std::uint32_t> ids;
  for (const ArchiveMember& member : members) ids.push_back(string_table_intern(strings, member.name));
  // The member offsets depend on the length of the head, and the head contains the member table.
  // So the head is written once with a base of 0 just to measure it, then again with its real
  // length as the base. This relies on both heads having the same length whatever offsets they
  // hold.
  const ByteVector head_for_size =
      archive_write(members, strings.bytes, archive_member_table(members, ids, 0), {}).value();
  const auto table = archive_member_table(members, ids, head_for_size.size());
  ByteVector file = archive_write(members, strings.bytes, table, {}).value();
  // The member bytes follow the head directly and in the order of the table, which is what makes
  // the offsets computed above point at them.
  for (const ArchiveMember& member : members)
    file.insert(file.end(), member.bytes.begin(), member.bytes.end());
  return file;
}

// The names come in link set order, so comparing this list checks both which members were pulled
// and when each was merged.
std::vector<std::string> object_names(const SettledLink& link) {
  std::vector<std::string> names;
  for (const LinkedObject& object : link.link_set.objects) names.push_back(object.name);
  return names;
}

Result<SettledLink, AsmDiagnostic> link(const std::vector<LinkInput>& inputs, LinkSettings settings = {}) {
  return link_objects(inputs, settings);
}

// No object means no device to take over, so the machine is an empty string, and the link succeeds
// instead of reporting missing input.
TEST(LinkObjects, NoInputsGiveAnEmptyLink) {
  auto linked = link({});
  ASSERT_TRUE(linked.ok()) << test::error_message(linked);
  EXPECT_TRUE(linked->link_set.objects.empty());
  EXPECT_TRUE(linked->placements.empty());
  EXPECT_EQ(linked->machine(), "");
}

TEST(LinkObjects, MembersArePulledOnlyWhenNeededAndInOrder) {
  // lib1 comes first but is searched after the objects; `print` pulls `fmt`, which lives in
  // lib1 too and is pulled in the next pass; `unused` is never pulled; `dup` in lib2 loses to
  // the copy in lib1, which was pulled first.
  const ByteVector lib1 = archive_of({{"print.o", object_defining("print", {"print"}, {"fmt"}), 0},
                                      {"unused.o", object_defining("unused", {"unused"}), 0},
                                      {"fmt.o", object_defining("fmt", {"fmt", "dup"}), 0}});
  // In the first pass `print` brings in print.o and `mul` brings in math.o, which leaves `fmt` and
  // `dup` open. The second pass reaches lib1 first, where fmt.o settles both names. If lib2 were
  // searched again as soon as math.o asked for `dup`, dup.o would be pulled too and its Global
  // `dup` would clash with the one in fmt.o.
  const ByteVector lib2 = archive_of({{"dup.o", object_defining("dup", {"dup"}), 0},
                                      {"math.o", object_defining("math", {"mul"}, {"dup"}), 0}});
  auto linked = link({input("libs/io.qvlib", lib1),
                      input("main.o", object_defining("main", {"main"}, {"print", "mul"})),
                      input("libs/m.qvlib", lib2)});
  ASSERT_TRUE(linked.ok()) << test::error_message(linked);
  // main.o leads although lib1 was given before it, and fmt.o is last although it shares an
  // archive with print.o: the list follows the passes, not the input order.
  EXPECT_EQ(object_names(*linked),
            (std::vector<std::string>{"main.o", "libs/io.qvlib(print.o)", "libs/m.qvlib(math.o)",
                                      "libs/io.qvlib(fmt.o)"}));
}

TEST(LinkObjects, AnArchiveWithoutIndexIsSearchedThroughItsMembers) {
  // Nothing refers to `alpha`, so a.o has to stay out. A search that fell back to taking every
  // member of an archive without an index would fail the comparison below.
  const ByteVector lib = archive_without_index(
      {{"a.o", object_defining("a", {"alpha"}), 0}, {"b.o", object_defining("b", {"beta"}), 0}});
  auto linked = link({input("main.o", object_defining("main", {}, {"beta"})), input("lib.qvlib", lib)});
  ASSERT_TRUE(linked.ok()) << test::error_message(linked);
  EXPECT_EQ(object_names(*linked), (std::vector<std::string>{"main.o", "lib.qvlib(b.o)"}));
}

TEST(LinkObjects, ErrorsBetweenTheStages) {
  // The relocation points at the section's own symbol, so no name is left undefined and the link
  // gets past that check to the one on `append` sections.
  ObjectBuilder appended;
  const auto tail = appended.section({.name = "tail", .size = 2, .flags = section_flag::kAppend});
  appended.label("in_tail", tail, 0);
  appended.reloc(tail, RelocKind::Abs16, 0, appended.section_symbol(tail));

  // Here the difference lies in an ordinary section and just one operand leads to an `append`
  // section. That operand is a Local label, so the check cannot depend on the table of Global
  // names to find where it is defined.
  ObjectBuilder uses_tail;
  const auto code = uses_tail.section({.name = "code", .size = 2});
  const auto tail2 = uses_tail.section({.name = "tail2", .size = 2, .flags = section_flag::kAppend});
  const auto in_tail2 = uses_tail.label("in_tail2", tail2, 0, SymbolBinding::Local);
  uses_tail.diff(code, RelocKind::Abs16, 0, uses_tail.section_symbol(code), in_tail2);

  // The jump flag marks the relocation as a call, and offset 1 is the operand of a three-byte
  // instruction. The caller's page in the message comes from its address: $8000 / $4000 = 2.
  ObjectBuilder caller;  // calls into page 12, which has no window
  const auto from = caller.section(
      {.name = "from", .size = 3, .placement = PlacementKind::FixedAddress, .address = 0x8000});
  caller.reloc(from, RelocKind::Abs16, 1, caller.undefined("far_routine"), 0, kRelocJumpFlag);
  // The page is fixed but no slot is given, so the routine has a place in memory and yet no window
  // through which another page could call it.
  ObjectBuilder far;
  const auto paged =
      far.section({.name = "paged", .size = 4, .placement = PlacementKind::FixedPage, .page = 12});
  far.label("far_routine", paged, 0);

  // Each case must fail at exactly the stage it names, so its inputs have to pass the checks that
  // come earlier. In the first case both `alpha` and `zeta` are undefined, and the one diagnostic
  // names `alpha`, the smaller, with a.o and b.o in link order.
  const struct {
    const char* what;
    std::vector<LinkInput> inputs;
    LinkSettings settings;
    std::uint32_t code;
    std::string message;
  } cases[] = {
      {"only the smallest undefined name, with every object that needs it",
       {input("a.o", object_defining("a", {}, {"zeta", "alpha"})),
        input("b.o", object_defining("b", {"x"}, {"alpha"}))},
       {},
       1165,
       "undefined reference to `alpha` in a.o, b.o"},
      {"an entry nothing defines",
       {input("a.o", object_defining("a", {"start"}))},
       {.entry = "begin"},
       1253,
       "entry point `begin` names nothing the link defines"},
      {"an append section with a relocation",
       {input("t.o", appended.bytes())},
       {},
       1207,
       "section `tail` is `append` and cannot carry a relocation"},
      {"a difference against a symbol of an append section",
       {input("u.o", uses_tail.bytes())},
       {},
       1208,
       "`in_tail2` is defined in append section `tail2`, which is never placed"},
      {"a call into a page without a window",
       {input("c.o", caller.bytes()), input("f.o", far.bytes())},
       {},
       1179,
       "`far_routine` in page 12 has no window and cannot be called from page 2"},
  };
  for (const auto& c : cases) {
    auto linked = link(c.inputs, c.settings);
    ASSERT_FALSE(linked.ok()) << c.what;
    EXPECT_EQ(linked.error().code, c.code) << c.what;
    EXPECT_EQ(linked.error().message, c.message) << c.what;
    // These faults belong to the link as a whole and not to a place in a source, so the diagnostic
    // carries no file and a line of -1.
    EXPECT_EQ(linked.error().file, "") << c.what;
    EXPECT_EQ(linked.error().line, -1) << c.what;
  }
}

TEST(LinkObjects, ACallIntoAPageWithAWindowOrTheSamePagePasses) {
  const struct {
    std::uint16_t target_page;
    std::uint8_t target_slot;
    PlacementKind caller;
  } cases[] = {
      {12, 3, PlacementKind::FixedAddress},     // another page, but the target has a window
      {0, kAnySlot, PlacementKind::FixedPage},  // no window, but the caller is in page 0 too
  };
  for (const auto& c : cases) {
    // The relocation has kind None, which writes no bytes, so the jump flag alone brings the
    // window check into play. The FixedPage caller sets no page of its own, which puts it in page
    // 0 beside the target of the second case.
    ObjectBuilder o;
    const auto paged = o.section({.name = "paged",
                                  .size = 8,
                                  .placement = PlacementKind::FixedPage,
                                  .page = c.target_page,
                                  .slot = c.target_slot});
    const auto routine = o.label("routine", paged, 4);
    const auto from = o.section({.name = "from", .size = 3, .placement = c.caller, .address = 0x8000});
    o.reloc(from, RelocKind::None, 1, routine, 0, kRelocJumpFlag);
    auto linked = link({input("o.o", o.bytes())});
    EXPECT_TRUE(linked.ok()) << test::error_message(linked);
  }
}

TEST(LinkObjects, AWholeLinkRelocatesAcrossObjects) {
  ObjectBuilder main;
  // The bytes are `call nn`, `jr e` and `ret`, with the operands at offsets 1 and 4 left as zero
  // for the relocations to fill.
  const auto code = main.section({.name = "code",
                                  .size = 6,
                                  .placement = PlacementKind::FixedAddress,
                                  .address = 0x8000,
                                  .content = ByteVector{0xCD, 0, 0, 0x18, 0, 0xC9}});
  main.label("start", code, 0);
  const auto print = main.undefined("print");
  main.reloc(code, RelocKind::Abs16, 1, print);
  // A relative jump counts from the byte after its operand, so the displacement is 5 - (4 + 1) =
  // 0.
  main.reloc(code, RelocKind::Rel8, 4, main.section_symbol(code), 5);  // jr to offset 5
  ObjectBuilder lib;
  const auto text = lib.section({.name = "text", .size = 3, .content = ByteVector{0x3E, 1, 0xC9}});
  lib.label("print", text, 0);
  lib.section({.name = "spare", .size = 1, .flags = section_flag::kTest});

  auto linked = link({input("main.o", main.bytes()), input("lib.o", lib.bytes())}, {.entry = "start"});
  ASSERT_TRUE(linked.ok()) << test::error_message(linked);
  const SettledLink& settled = *linked;
  // Sections are listed by address here: `text` at $4000 comes before `code` at $8000, although
  // main.o was merged first. The test section is missing from the discarded list as well, since
  // that list reports what the sweep removed.
  ASSERT_EQ(settled.relocated_sections.size(), 2u);  // the test section is never placed
  EXPECT_TRUE(settled.discarded_sections.empty());
  const RelocatedSection& placed_text = settled.relocated_sections[0];  // first fit from $4000
  EXPECT_EQ(placed_text.placement.load_address, 0x4000);
  // `print` lands at $4000, so the call operand reads 00 40, low byte first.
  EXPECT_EQ(settled.relocated_sections[1].data, (ByteVector{0xCD, 0x00, 0x40, 0x18, 0x00, 0xC9}));
  EXPECT_EQ(settled_symbol_location(settled, "print"), 0x4000);
  EXPECT_EQ(settled_symbol_location(settled, "start"), 0x8000);
}

TEST(LinkObjects, TheSweepDiscardsAndReportsWhatNothingReaches) {
  ObjectBuilder main;
  // `code` is kept because it holds the entry, and its relocation to `used` keeps `helpers` in
  // turn. Those two are the placements counted at the end. `also` has no user but shares the
  // section, so it survives with it.
  const auto code = main.section({.name = "code", .size = 2});
  main.label("start", code, 0);
  main.reloc(code, RelocKind::Abs16, 0, main.undefined("used"));
  // `dead` is the one section to be reported. `check` is not placed either, but as a test section
  // it is left out of the report, so a sweep that listed it would fail here.
  main.section({.name = "dead", .size = 2});
  main.section({.name = "check", .size = 1, .flags = section_flag::kTest});
  const ByteVector lib = archive_of({{"u.o", object_defining("helpers", {"used", "also"}), 0}});
  auto linked =
      link({input("main.o", main.bytes()), input("l.qvlib", lib)}, {.entry = "start", .gc_sections = true});
  ASSERT_TRUE(linked.ok()) << test::error_message(linked);
  EXPECT_EQ(linked->discarded_sections, std::vector<std::string>{"main.o(dead)"});
  EXPECT_EQ(linked->placements.size(), 2u);
}

}  // namespace
}  // namespace morvane
