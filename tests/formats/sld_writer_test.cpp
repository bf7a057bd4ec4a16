// The SLD writer: version and device lines, label and constant lines with their pages,
// order and flags, and the statement, marker and annotation records.
#include <gtest/gtest.h>

#include <string>

#include "context/assembler_context.hpp"
#include "formats/sld_writer.hpp"

namespace morvane {
namespace {

// Each test fills the symbol tables in `ctx_`, the slot map or the line records, then calls
// `write()`, which hands them to `write_sld` and returns the sink's bytes as text. Setup has to be
// finished before that call, since the text is a snapshot of the fixture at that moment; a test
// may call it again with another device. Most checks search for a whole line with its newline, so
// an extra trailing column would make them fail.
class SldWriterTest : public ::testing::Test {
 protected:
  // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value;
  // a failed write is recorded and whatever reached the sink is still returned.
  std::string write(Device device = Device::Zx48) {
    FormatInput input;
    input.symbols = &ctx_;
    input.device = device;
    input.source_path = "main.asm";
    input.output_path = "game.sld";
    input.slot_pages = slot_pages_;
    input.line_records = &records_;
    MemorySink sink;
    EXPECT_TRUE(write_sld(sink, input).ok());
    return std::string(sink.bytes().begin(), sink.bytes().end());
  }
  // Stores the value and the definition site under one name, as the writer needs both for a line.
  // `used` ends up as the site's flag, which shows as `+used`. Without a scope record the name is
  // written as the middle part alone, as in `,top,`.
  void label(const std::string& name, std::int64_t value, std::int64_t line, bool used = false) {
    ctx_.symbols.labels()[name] = value;
    ctx_.symbols.definition_sites()[name] = DefinitionSite{"main.asm", line, static_cast<std::uint8_t>(used)};
  }

  AssemblerContext ctx_;
  // One entry per 8 KB of address space, so index 4 covers $8000 and indexes 6 and 7 cover $C000
  // to $FFFF.
  SlotPages slot_pages_ = kDefaultSlotPages;
  std::vector<LineRecord> records_;
};

TEST_F(SldWriterTest, EmptyAssemblyGivesTheVersionAndDeviceLines) {
  // Compares the whole text, so any additional line for an assembly without symbols fails here.
  EXPECT_EQ(write(), "|SLD.data.version|1\nmain.asm|1||0|-1|-1|Z|"
                     "pages.size:16384,pages.count:8,slots.count:4,slots.adr:0,16384,32768,49152\n");
}

TEST_F(SldWriterTest, DeviceDescriptions) {
  EXPECT_EQ(
      sld_device_description(Device::ZxNext),
      "pages.size:8192,pages.count:224,slots.count:8,slots.adr:0,8192,16384,24576,32768,40960,49152,57344");
  // The 128K text equals the one the 48K device gives in the test above: both count 16 KB pages.
  EXPECT_EQ(sld_device_description(Device::Zx128),
            "pages.size:16384,pages.count:8,slots.count:4,slots.adr:0,16384,32768,49152");
}

TEST_F(SldWriterTest, LabelLinesCarryPagePartsAndUse) {
  // $8000 is 32768, in the third 16 KB slot, hence page 2 under the default map.
  label("start", 0x8000, 12, true);
  ctx_.symbols.scope_records().set("start", ScopeRecord{"", "start", ""});
  label("game.loop", 0x8003, 14);
  ctx_.symbols.scope_records().set("game.loop", ScopeRecord{"game", "loop", ""});
  label("game.loop.again", 0x8005, 15);
  ctx_.symbols.scope_records().set("game.loop.again", ScopeRecord{"game", "loop", "again"});
  const std::string text = write();
  EXPECT_NE(text.find("main.asm|12||0|2|32768|L|,start,,+used\n"), std::string::npos) << text;
  EXPECT_NE(text.find("main.asm|14||0|2|32771|L|game,loop,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("main.asm|15||0|2|32773|L|game,loop,again\n"), std::string::npos) << text;
}

TEST_F(SldWriterTest, LabelPagesFollowTheBankMapOrTheSlots) {
  // zx128 with bank 7 (8 KB pages 14 and 15) in the top slots.
  slot_pages_[6] = 14;
  slot_pages_[7] = 15;
  label("top", 0xC000, 1);
  label("fixed", 0x8000, 2);
  // The bank entry wins over the slot map: 8 KB page 9 is 16 KB page 9 / 2 = 4, where the slot at
  // $8000 would have given 2.
  ctx_.symbols.banks()["fixed"] = BankEntry{BankKind::Page, 9};
  label("later", 0x8000, 3);
  // A bank known only at run time has no page to show, so the column holds -1.
  ctx_.symbols.banks()["later"] = BankEntry{BankKind::Runtime, 0};
  std::string text = write(Device::Zx128);
  EXPECT_NE(text.find("main.asm|1||0|7|49152|L|,top,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("main.asm|2||0|4|32768|L|,fixed,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("main.asm|3||0|-1|32768|L|,later,\n"), std::string::npos) << text;
  // On the Next the 8 KB page itself is shown; a page of 510 or more as bank 255 elsewhere.
  EXPECT_NE(write(Device::ZxNext).find("main.asm|1||0|14|49152|L|,top,\n"), std::string::npos);
  // Two 8 KB pages make one 16 KB page, so 509 / 2 = 254 is the last value below the limit.
  EXPECT_EQ(sld_shown_page(16384, 509), 254);
  EXPECT_EQ(sld_shown_page(16384, 510), 255);
}

TEST_F(SldWriterTest, LinesAreSortedByFileLineValueThenParts) {
  // Stored out of order on purpose. `a` and `b` tie on file, line and value, so only the name
  // parts separate them; `c` goes ahead of both by its smaller value.
  label("b", 2, 5);
  label("a", 2, 5);
  label("c", 1, 5);
  // Has the largest value but the smallest line in main.asm, which shows that the line is compared
  // before the value.
  label("first", 9, 4);
  // The highest line number of all, yet it comes first because its file name sorts before
  // main.asm.
  ctx_.symbols.definition_sites()["z_other"] = DefinitionSite{"a_inc.asm", 50, 0};
  ctx_.symbols.labels()["z_other"] = 0;
  const std::string text = write();
  // The commas in the searched parts keep a short name such as `a` from matching inside a file
  // name.
  const auto at = [&](const std::string& part) { return text.find(part); };
  EXPECT_LT(at("a_inc.asm|50"), at(",first,"));
  EXPECT_LT(at(",first,"), at(",c,"));
  EXPECT_LT(at(",c,"), at(",a,"));
  EXPECT_LT(at(",a,"), at(",b,"));
}

TEST_F(SldWriterTest, NumberConstantsFollowTheLabelsAndTextConstantsAreLeftOut) {
  label("start", 0x8000, 3);
  // A negative constant is written signed, as -16, not wrapped to 16 bits.
  ctx_.symbols.constants()["SIZE"] = ExprValue(-16);
  ctx_.symbols.definition_sites()["SIZE"] = DefinitionSite{"main.asm", 1, 0};
  ctx_.symbols.constants()["NOWHERE"] = ExprValue(5);  // no definition site: source, line 0
  ctx_.symbols.constants()["TITLE"] = ExprValue(std::string("text"));
  const std::string text = write();
  const auto label_at = text.find("|L|,start,\n");
  const auto size_at = text.find("main.asm|1||0|-1|-16|L|,SIZE,,+equ\n");
  // Both positions must exist before they are compared, because `npos` is the largest value and
  // would make the order meaningless.
  ASSERT_NE(label_at, std::string::npos) << text;
  ASSERT_NE(size_at, std::string::npos) << text;
  EXPECT_LT(label_at, size_at);
  EXPECT_NE(text.find("main.asm|0||0|-1|5|L|,NOWHERE,,+equ\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("TITLE"), std::string::npos);
}

TEST_F(SldWriterTest, RecordsInStoredOrderWithOptionalColumns) {
  LineRecord statement;
  statement.file = "main.asm";
  statement.definition_file = "macros.asm";
  statement.line = 12;
  // With columns set the line field becomes `12:5:9`; the marker below leaves them at their
  // defaults and gets a plain `20`.
  statement.column_start = 5;
  statement.column_end = 9;
  statement.definition_line = 3;
  statement.address = 0x8000;
  statement.page = 2;
  LineRecord marker;
  marker.file = marker.definition_file = "main.asm";
  marker.line = marker.definition_line = 20;
  marker.address = 0x8010;
  marker.page = -1;
  marker.kind = SldRecordKind::Label;
  marker.data = ",,,+module";
  // Copies the marker, so the two lines differ only in their kind letter and data.
  LineRecord note = marker;
  note.kind = SldRecordKind::Annotation;
  note.data = "!assert a == 5";
  records_ = {statement, marker, note};
  const std::string text = write();
  // One search string spans all three lines, which proves that they are adjacent and in stored
  // order.
  EXPECT_NE(text.find("main.asm|12:5:9|macros.asm|3|2|32768|T|\n"
                      "main.asm|20|main.asm|20|-1|32784|L|,,,+module\n"
                      "main.asm|20|main.asm|20|-1|32784|K|!assert a == 5\n"),
            std::string::npos)
      << text;
}

TEST_F(SldWriterTest, AFailingSinkIsAFatalErrorAtTheSldPath) {
  // Overrides both write calls, so the test holds whichever of them the writer uses first.
  class FailingSink final : public ByteSink {
   public:
    std::error_code write_bytes(std::span<const std::uint8_t>) override { return fail(); }
    std::error_code write_text(std::string_view) override { return fail(); }

   private:
    static std::error_code fail() { return std::make_error_code(std::errc::no_space_on_device); }
  };
  FormatInput input;
  input.output_path = "game.sld";
  FailingSink sink;
  auto result = write_sld(sink, input);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().severity, Severity::FatalError);
  // `rfind` with position 0 is a starts-with test; the text after the colon is left out of the
  // comparison.
  EXPECT_EQ(result.error().message.rfind("cannot write `game.sld`: ", 0), 0u) << result.error().message;
}

}  // namespace
}  // namespace morvane
