// SLD annotations and module markers: the annotation text, the records they leave, the
// one warning without an SLD file, and the page an address shows.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "directives/sld_directives.hpp"
#include "support/assemble_fixture.hpp"

namespace morvane {
namespace {

TEST(SldAnnotationText, KeepsTheLineWithoutItsCommentUnderTheLowerCaseName) {
  struct Case {
    std::string line;
    std::string display;
    std::string text;
  };
  const Case cases[] = {
      {"        ASSERT a == 5 ; check", "!assert", "!assert a == 5"},
      {"  !assert   hl != 0  ", "!assert", "!assert   hl != 0"},
      {"  assert", "!assert", "!assert"},
      {"  !watch", "!watch", "!watch"},
      {"  !debug \"a;b\" ; note", "!debug", "!debug \"a;b\""},
      // af' opens no quotation: the comment is still cut.
      {"  !debug ex af,af' ; swap", "!debug", "!debug ex af,af'"},
      {"  !debug 'x;y' ; quoted", "!debug", "!debug 'x;y'"},
      {"  !debug", "!debug", "!debug"},
      {"  !dbg", "!debug", "!debug"},  // too short: the remainder is empty
  };
  for (const Case& c : cases) {
    const std::size_t start = c.line.find_first_not_of(' ');
    EXPECT_EQ(sld_annotation_text(c.line, start, c.display), c.text) << c.line;
  }
}

class SldDirectivesTest : public ::testing::Test {
 protected:
  Assembler assemble(const std::string& text, bool sld) {
    BuildSettings settings = testing_support::test_settings();
    if (sld) settings.sld = "game.sld";
    Assembler a = testing_support::test_assembly(settings);
    auto result = asm_assemble_in_memory(a, text, "main.asm");
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return a;
  }
  static std::vector<const LineRecord*> of_kind(const Assembler& a, SldRecordKind kind) {
    std::vector<const LineRecord*> out;
    for (const LineRecord& r : a.line_records)
      if (r.kind == kind) out.push_back(&r);
    return out;
  }
};

TEST_F(SldDirectivesTest, AnnotationsBecomeRecordsAtTheLocationCounter) {
  const Assembler a = assemble("\torg $8000\n\tnop\n\tASSERT a == 5 ; check\n\t!watch\n", true);
  const auto notes = of_kind(a, SldRecordKind::Annotation);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]->data, "!assert a == 5");
  EXPECT_EQ(notes[0]->line, 3);
  EXPECT_EQ(notes[0]->definition_line, 3);
  EXPECT_EQ(notes[0]->file, "main.asm");
  EXPECT_EQ(notes[0]->definition_file, "main.asm");
  EXPECT_EQ(notes[0]->address, 0x8001);
  EXPECT_EQ(notes[0]->page, 2);
  EXPECT_EQ(notes[0]->column_start, 0u);
  EXPECT_EQ(notes[1]->data, "!watch");
  EXPECT_TRUE(a.warnings.empty());
}

TEST_F(SldDirectivesTest, WithoutAnSldFileTheFirstAnnotationWarnsOnce) {
  const Assembler a = assemble("\torg $8000\n\t!assert a == 5\n\t!debug x\n\tnop\n", false);
  EXPECT_TRUE(a.line_records.empty());
  ASSERT_EQ(a.warnings.size(), 1u);
  EXPECT_EQ(a.warnings[0].message, "`!assert` is ignored without an SLD file");
  EXPECT_EQ(a.warnings[0].help, "name one with `--sld <file>`");
  EXPECT_EQ(a.warnings[0].line, 2);
}

TEST_F(SldDirectivesTest, ModuleMarkersOnlyWithAnSldFile) {
  Assembler a = testing_support::test_assembly();
  a.ctx.session.location = 0x8000;
  sld_module_marker(a, "+module");
  EXPECT_TRUE(a.line_records.empty());
  a.sld_path = "game.sld";
  sld_module_marker(a, "+endmod");
  ASSERT_EQ(a.line_records.size(), 1u);
  EXPECT_EQ(a.line_records[0].data, ",,,+endmod");
  EXPECT_EQ(a.line_records[0].kind, SldRecordKind::Label);
  EXPECT_EQ(a.line_records[0].address, 0x8000);
}

// Once the chunks are placed, each statement's record takes its code's new address and the
// page of the slot it now stands in: across a slot boundary with nothing moved, behind the
// main code for a MODULE body, and down over a swept body (--gc-modules).
TEST_F(SldDirectivesTest, StatementRecordsFollowTheirCodeAndTakeItsPage) {
  struct Placed {
    std::int64_t line;
    std::int64_t address;
    std::int64_t page;
  };
  struct Case {
    const char* text;
    bool gc_modules;
    std::vector<Placed> placed;
  };
  const Case cases[] = {
      {"\torg $9ffe\n\tnop\n\tnop\n\tnop\n\tnop\n", false, {{2, 0x9FFE, 4}, {3, 0x9FFF, 4}, {4, 0xA000, 5}, {5, 0xA001, 5}}},
      {"\torg $9ffe\n\tnop\n\tMODULE m\nbody:\tld a, 1\n\tENDMODULE\n\tnop\n\tnop\n\tnop\n",
       false,
       {{2, 0x9FFE, 4}, {4, 0xA002, 5}, {6, 0x9FFF, 4}, {7, 0xA000, 5}, {8, 0xA001, 5}}},
      {"\torg $8000\nmain:\tnop\n\tMODULE m\ndead:\tld a, 1\n\tENDMODULE\n\tnop\n\tnop\n",
       true,
       {{2, 0x8000, 4}, {4, 0x8001, 4}, {6, 0x8001, 4}, {7, 0x8002, 4}}},
  };
  for (const Case& c : cases) {
    BuildSettings settings = testing_support::test_settings();
    settings.device = "zxnext";
    settings.sld = "game.sld";
    settings.gc_modules = c.gc_modules;
    Assembler a = testing_support::test_assembly(settings);
    a.source_path = "main.asm";
    auto result = asm_assemble_in_memory(a, c.text, "main.asm");
    if (result) result = asm_pass_driver(a);
    ASSERT_TRUE(result.ok()) << c.text << (result.ok() ? "" : result.error().message);
    std::vector<std::string> got;
    std::vector<std::string> want;
    for (const LineRecord* r : of_kind(a, SldRecordKind::Statement))
      got.push_back(fmt::format("{} ${:04X} page {}", r->line, r->address, r->page));
    for (const Placed& p : c.placed) want.push_back(fmt::format("{} ${:04X} page {}", p.line, p.address, p.page));
    EXPECT_EQ(got, want) << c.text;
  }
}

TEST_F(SldDirectivesTest, PageOfAnAddress) {
  Assembler a = testing_support::test_assembly();
  // zx128 with bank 3 (8 KB pages 6 and 7) in the top slots.
  a.settings.device.choose(Device::Zx128);
  a.ctx.session.slot_pages[6] = 6;
  a.ctx.session.slot_pages[7] = 7;
  EXPECT_EQ(sld_page_of_address(a, 0xC123), 3);
  // The Next shows its 8 KB page.
  a.settings.device.choose(Device::ZxNext);
  a.ctx.session.slot_pages[6] = 9;
  EXPECT_EQ(sld_page_of_address(a, 0xC123), 9);
  // A slot whose page is only known at run time.
  a.ctx.session.unknown_page_slots[6] = true;
  EXPECT_EQ(sld_page_of_address(a, 0xC123), -1);
}

}  // namespace
}  // namespace morvane
