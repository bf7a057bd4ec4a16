// Test bodies in a link: the one test address above the program, bodies that do not fit,
// bodies that refer to their own labels, symbol operands, and symbols the sweep removed.
#include <gtest/gtest.h>

#include "link/link_objects.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;

SectionPlacement ran_at(std::optional<std::uint16_t> run, std::uint32_t size) {
  SectionPlacement p;
  p.size = size;
  p.run_address = run;
  p.load_address = run;
  return p;
}

TEST(TestBodies, TheTestAddressFollowsTheProgram) {
  EXPECT_EQ(link_test_address(std::vector{ran_at(0x8000, 0x123)}), 0x8200u);
  EXPECT_EQ(link_test_address(std::vector{ran_at(0x8000, 0x100), ran_at(0x6000, 0x10)}), 0x8100u);
  EXPECT_EQ(link_test_address(std::vector{ran_at(std::nullopt, 0x100)}), 0u);
  EXPECT_EQ(link_test_address({}), 0u);
  EXPECT_EQ(link_test_address(std::vector{ran_at(0xFF00, 0x100)}), 0x10000u);
}

// A program of `program_size` bytes at $8000 that defines the Global `target` at offset 2 in
// a section `lib` (kept only through the sweep's roots), and one test block whose section
// holds `body`, calls its own label `inner` and `target`, and whose steps name `target`.
struct TestLink {
  ObjectBuilder program;
  ObjectBuilder tests;
  std::uint16_t body_section = 0;

  explicit TestLink(std::uint32_t program_size, ByteVector body, std::uint32_t lib_flags = 0) {
    program.section({.name = "main",
                     .size = program_size,
                     .placement = PlacementKind::FixedAddress,
                     .flags = section_flag::kStraddle,
                     .address = 0x8000});
    const auto lib = program.section({.name = "lib", .size = 4, .flags = lib_flags});
    program.label("target", lib, 2);

    body_section = tests.section({.name = "t",
                                  .size = static_cast<std::uint32_t>(body.size()),
                                  .flags = section_flag::kTest,
                                  .content = body});
    const auto inner = tests.label("inner", body_section, 3, SymbolBinding::Local);
    const auto target = tests.undefined("target");
    tests.reloc(body_section, RelocKind::Abs16, 1, inner);
    tests.model().sections[body_section].annotations.push_back(
        {2, tests.id("ok"), tests.id("t.asm"), 12, AnnotationKind::Debug});
    TestRecord record;
    record.section = body_section;
    record.name = tests.id("adds");
    record.file = tests.id("t.asm");
    record.line = 10;
    record.steps = {{TestStepKind::InitReg, {TestString{tests.id("hl")}, TestSymbol{target, -1}}},
                    {TestStepKind::AssertMem, {TestPhysical{0x4000}, TestNumber{2}, TestBytes{{1, 2}}}}};
    tests.model().tests.push_back(record);
  }

  Result<SettledLink, AsmDiagnostic> link(bool gc_sections = false) const {
    const std::vector<LinkInput> inputs = {{"p.o", program.bytes()}, {"t.o", tests.bytes()}};
    return link_objects(inputs, LinkSettings{.gc_sections = gc_sections});
  }
};

TEST(TestBodies, ABodyLinksAtTheTestAddressAndReachesItsOwnLabels) {
  auto linked = TestLink(0x123, {0xCD, 0, 0, 0xC9, 0}).link();
  ASSERT_TRUE(linked.ok()) << test::error_message(linked);
  // main ends at $8123 and lib follows it; the tests start on the next 256-byte boundary.
  ASSERT_EQ(linked->tests.size(), 1u);
  const LinkedTest& t = linked->tests[0];
  EXPECT_EQ(t.name, "adds");
  EXPECT_EQ(t.file, "t.asm");
  EXPECT_EQ(t.line, 10u);
  EXPECT_TRUE(t.body_fits);
  EXPECT_EQ(t.body_address, 0x8200);
  EXPECT_EQ(t.body, (ByteVector{0xCD, 0x03, 0x82, 0xC9, 0}));  // `inner` at $8200 + 3
  const std::uint16_t target = settled_symbol_location(*linked, "target").value();
  ASSERT_EQ(t.steps.size(), 2u);
  EXPECT_EQ(t.steps[0].operands, (std::vector<ResolvedOperand>{std::string("hl"), std::int64_t{target} - 1}));
  EXPECT_EQ(t.steps[1].operands,
            (std::vector<ResolvedOperand>{TestPhysical{0x4000}, std::int64_t{2}, ByteVector{1, 2}}));
  EXPECT_EQ(t.annotations, (std::vector<LinkedTestAnnotation>{{"ok", "t.asm", 2, 12}}));
  EXPECT_TRUE(linked->placements.size() == 2);  // the body is not among the program's placements
}

TEST(TestBodies, ABodyThatWouldCrossTheTopIsLinkedAtZero) {
  auto linked = TestLink(0x7F00, ByteVector(0x200, 0)).link();
  ASSERT_TRUE(linked.ok()) << test::error_message(linked);
  const LinkedTest& t = linked->tests.at(0);
  EXPECT_FALSE(t.body_fits);
  EXPECT_EQ(t.body[1], 0x03);  // `inner` at $0000 + 3
  EXPECT_EQ(t.body[2], 0x00);
}

TEST(TestBodies, ATestMayNotNameWhatTheSweepRemoved) {
  auto swept = TestLink(0x10, ByteVector(5, 0)).link(true);
  ASSERT_FALSE(swept.ok());
  const AsmDiagnostic& error = swept.error();
  EXPECT_EQ(error.code, 1224u);
  EXPECT_EQ(error.message, "test `adds` names `target`, which `--gc-sections` removed");
  EXPECT_EQ(error.help, std::optional<std::string>("pin it with `KEEP target`"));
  EXPECT_EQ(error.file, "t.asm");
  EXPECT_EQ(error.line, 10);
  EXPECT_EQ(error.column, 0u);

  auto rooted = TestLink(0x10, ByteVector(5, 0), section_flag::kGcRoot).link(true);
  EXPECT_TRUE(rooted.ok()) << test::error_message(rooted);

  // A local label of another section comes as that section's own symbol, which has no name.
  TestLink by_section(0x10, ByteVector(5, 0));
  ObjectBuilder& t = by_section.tests;
  const auto helpers = t.section({.name = "helpers", .size = 1});
  t.reloc(by_section.body_section, RelocKind::Abs16, 1, t.section_symbol(helpers));
  auto unnamed = by_section.link(true);
  ASSERT_FALSE(unnamed.ok());
  EXPECT_EQ(unnamed.error().message, "test `adds` names `helpers`, which `--gc-sections` removed");
  EXPECT_EQ(unnamed.error().help, std::nullopt);
}

TEST(TestBodies, AnUnresolvedSymbolOperandFailsAsAnAbs16Would) {
  TestLink bad(0x10, ByteVector(5, 0));
  bad.tests.model().tests[0].steps[0].operands[1] = TestSymbol{999, 0};
  auto linked = bad.link();
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message,
            "cannot resolve relocation `Abs16` against ``: symbol index out of range");
}

TEST(TestBodies, ABlockWhoseSectionDoesNotExistHasAnEmptyBody) {
  TestLink odd(0x10, ByteVector(5, 0));
  odd.tests.model().tests[0].section = 77;
  auto linked = odd.link();
  ASSERT_TRUE(linked.ok()) << test::error_message(linked);
  EXPECT_TRUE(linked->tests.at(0).body.empty());
  EXPECT_TRUE(linked->tests.at(0).annotations.empty());
}

}  // namespace
}  // namespace morvane
