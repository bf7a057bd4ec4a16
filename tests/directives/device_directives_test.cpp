// DEVICE, FORMAT, BANK and PAGE as the rest of the assembly sees them: the slot table, the
// NEX bank list, the unfixed slots and the selected kind; and the message templates' clock.
#include <gtest/gtest.h>

#include <regex>

#include "assembler/assembler.hpp"
#include "assembler/message_template.hpp"
#include "directive_test_util.hpp"
#include "directives/directives.hpp"

namespace morvane {
namespace {

// Feeds single directive lines to one assembler and checks the state they leave for later lines.
// `ok` runs lines expected to succeed and `error_of` gives the message of a failing one. State
// carries over between the lines of a test, so the device has to be chosen before banks and pages
// are mapped. The last tests turn to message templates and to what `!message` records.
class DeviceDirectiveTest : public testing_support::DirectiveLineTest {
 protected:
  void SetUp() override { restart(3); }
};

TEST_F(DeviceDirectiveTest, DeviceIsLowerCasedAndTheNextTurnsOnZ80n) {
  ok("!device ZXNEXT");
  EXPECT_EQ(a.settings.device.kind(), Device::ZxNext);
  EXPECT_TRUE(a.ctx.session.z80n);
  ok("!device \"zx128\"");
  EXPECT_EQ(a.settings.device.kind(), Device::Zx128);
}

TEST_F(DeviceDirectiveTest, FormatNamesChooseTheKind) {
  const struct {
    const char* line;
    OutputKind kind;
  } cases[] = {{"!format hex", OutputKind::Hex}, {"!format NEX", OutputKind::Nex},  {"!format sna", OutputKind::Sna},
               {"!format obj", OutputKind::Obj}, {"!format binary", OutputKind::Bin}, {"!format tlx", OutputKind::Tlx}};
  for (const auto& c : cases) {
    ok(c.line);
    EXPECT_EQ(a.settings.output_kind, c.kind) << c.line;
  }
  EXPECT_EQ(error_of("!format elf"), "unknown output format `elf`");
  // The refused name leaves the last accepted format in force.
  EXPECT_EQ(a.settings.output_kind, OutputKind::Tlx);
}

TEST_F(DeviceDirectiveTest, BanksAreListedOnceInFirstMappedOrder) {
  ok("!device zxnext");
  ok("bank 20");
  EXPECT_EQ(a.ctx.session.bank, 20);
  // Bank n consists of pages 2n and 2n+1, so bank 20 is pages 40 and 41. With no slot given they
  // go into slots 6 and 7.
  EXPECT_EQ(a.ctx.session.slot_pages[6], 40);
  EXPECT_EQ(a.ctx.session.slot_pages[7], 41);
  EXPECT_TRUE(a.emitter.memory.banks.contains(20));
  ok("page 11, 0");  // bank 5
  ok("bank 20, 2");
  ok("page 41, 1");  // bank 20 again
  // Banks 20 and 5 were each mapped first in that order, and the later mappings of bank 20 add
  // nothing.
  EXPECT_EQ(a.image_header.banks, (std::vector<std::uint8_t>{20, 5}));
  const SlotPages expected{11, 41, 40, 41, 4, 5, 40, 41};
  EXPECT_EQ(a.ctx.session.slot_pages, expected);
  // The location follows the last mapping to the start of its slot: slot 1 times 0x2000 bytes.
  EXPECT_EQ(a.ctx.session.location, 0x2000);
}

TEST_F(DeviceDirectiveTest, FailingPageChangesNothingButABankKeepsItsMappingWhenItsSlotFails) {
  ok("!device zxnext");
  a.ctx.session.location = 0x8000;
  // There are eight slots, numbered 0 to 7, so slot 9 is refused before the page is mapped.
  EXPECT_EQ(error_of("page 12, 9"), "value 9 out of range");
  EXPECT_EQ(a.ctx.session.slot_pages, kDefaultSlotPages);
  EXPECT_TRUE(a.image_header.banks.empty());
  EXPECT_EQ(error_of("bank 30, 8"), "value 8 out of range");
  // Bank 30 is already in its default place, as page 60 shows, when slot 8 is refused. The
  // location does not move.
  EXPECT_EQ(a.ctx.session.slot_pages[6], 60);
  EXPECT_EQ(a.ctx.session.slot_pages[2], 10);
  EXPECT_EQ(a.ctx.session.location, 0x8000);
}

TEST_F(DeviceDirectiveTest, UnfixedPageMarksTheSlotOnly) {
  ok("!device zxnext");
  // An address in the middle of slot 4, so a jump to the slot's start at 0x8000 would be noticed.
  a.ctx.session.location = 0x8123;
  ok("page ?, 4");
  EXPECT_TRUE(a.ctx.session.unknown_page_slots[4]);
  EXPECT_EQ(a.ctx.session.location, 0x8123);
  EXPECT_EQ(a.ctx.session.slot_pages, kDefaultSlotPages);
  EXPECT_TRUE(a.image_header.banks.empty());
}

TEST_F(DeviceDirectiveTest, BankAndPageAreRefusedInsideASection) {
  ok("!device zx128");
  // Having a record in this list is what counts as being inside a section.
  a.sections.push_back(SectionRecord{.name = "code"});
  EXPECT_EQ(error_of("bank 1"), "`BANK` is not allowed inside a SECTION");
  EXPECT_EQ(error_of("page 1, 7"), "`PAGE` is not allowed inside a SECTION");
}

TEST_F(DeviceDirectiveTest, RamSizeSettingDecidesTheBankCount) {
  ok("!device zxnext");
  a.settings.device.set_ram_kb(1024);  // 128 pages, 64 banks
  // Bank numbers start at 0, so 63 is the highest of 64 and the next line fails by one.
  ok("bank 63");
  EXPECT_EQ(error_of("bank 64"), "invalid bank 64");
  EXPECT_EQ(error_of("page 128, 0"), "invalid page 128");
}

TEST_F(DeviceDirectiveTest, DateAndTimeFieldsUseTheLocalClockPatterns) {
  auto text = expand_message_template(a, "{_date} {_time}", "!message");
  ASSERT_TRUE(text.ok());
  // The clock moves between runs, so only the shape of the text can be checked.
  EXPECT_TRUE(std::regex_match(*text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << *text;
  std::tm when{};
  // `tm_year` counts from 1900 and `tm_mon` from 0, so 99 and 11 mean December 1999.
  when.tm_year = 99;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 23;
  EXPECT_EQ(datetime_format_to_string(when, "%Y-%m-%d %H"), "1999-12-31 23");
  EXPECT_EQ(datetime_format_to_string(when, ""), "");
}

TEST_F(DeviceDirectiveTest, MessagePrintsAndRecordsOnlyInTheFirstPass) {
  ok("!message \"once\"");
  ASSERT_EQ(a.warnings.size(), 1u);
  EXPECT_EQ(a.warnings.front().severity, Severity::Message);
  EXPECT_EQ(a.warnings.front().code, 1056u);
  // The same directive runs again in pass 2, and the count must stay at one or the message would
  // appear twice.
  a.ctx.session.pass = 2;
  ok("!message \"again\"");
  EXPECT_EQ(a.warnings.size(), 1u);
}

}  // namespace
}  // namespace morvane
