// Whole small programs through the first pass, the pass driver and the emit pass: labels,
// constants, chunks, forward references, statement dispatch and where errors land.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assembler/assemble.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"
#include "core_fixture.hpp"

namespace morvane {
namespace {

using core_test::assemble_text;
using core_test::diag_line;
using core_test::first_pass_only;
using ::testing::ElementsAre;

// Gives one text per diagnostic in the order of the list, so the tests below compare the order of
// reports as well as their wording.
std::vector<std::string> lines_of(const std::vector<AsmDiagnostic>& diags) {
  std::vector<std::string> out;
  for (const AsmDiagnostic& d : diags) out.push_back(diag_line(d));
  return out;
}

// The other tests lean on these defaults: a run without a prepare function assembles for zx48,
// which decides, for one, whether low addresses bring a ROM warning.
TEST(AssemblyRun, NewAssemblerDefaults) {
  Assembler a = assembler_new();
  EXPECT_EQ(a.settings.device.kind(), Device::Zx48);
  EXPECT_EQ(a.settings.device.name(), "zx48");
  EXPECT_EQ(a.settings.output_kind, OutputKind::Bin);
  EXPECT_FALSE(a.settings.max_code_size);
  EXPECT_TRUE(a.errors.empty());
  EXPECT_TRUE(a.warnings.empty());
}

// A relative jump counts from the address after its two bytes. The first `jr` stands at $8000 and
// jumps to itself: $8000 - $8002 = -2, written $FE. The second stands at $8002 and jumps to $8004,
// so its displacement is 0. The last `.loop` needs its full name first.loop to reach the earlier
// one.
TEST(AssemblyRun, GlobalAndLocalLabels) {
  auto run = assemble_text(
      "  org $8000\n"
      "first:\n"
      ".loop  jr .loop\n"
      "second: jr .loop\n"
      ".loop  jp first.loop\n");
  // The text after << is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(run.result) << diag_line(run.result.error());
  const auto& labels = run.assembler.ctx.symbols.labels();
  EXPECT_EQ(labels.at("first"), 0x8000);
  EXPECT_EQ(labels.at("first.loop"), 0x8000);
  EXPECT_EQ(labels.at("second.loop"), 0x8004);
  // `.loop` after `second` is second's own, defined on the next line.
  EXPECT_EQ(run.bytes, (std::vector<std::uint8_t>{0x18, 0xFE, 0x18, 0x00, 0xC3, 0x00, 0x80}));
  // The first label's extent ends where the second begins.
  EXPECT_EQ(run.assembler.ctx.symbols.extents().at("first").end, 0x8002);
}

// A label line with no code makes no chunk of its own. Both names wait in pending_labels until
// `nop` makes the single chunk, which takes them in source order and leaves the waiting list
// empty.
TEST(AssemblyRun, PendingLabelsTravelWithTheNextChunkWithoutColons) {
  Assembler a = first_pass_only(
      "  org $8000\n"
      "one:\n"
      "two\n"
      "  nop\n");
  ASSERT_EQ(a.chunks.size(), 1u);
  EXPECT_THAT(a.chunk_sources.labels_of(a.chunks[0].labels), ElementsAre("one", "two"));
  EXPECT_TRUE(a.pending_labels.empty());
}

// Placing the chunks gives each label the page its chunk was assembled under: none for a
// slot paged at run time, the slot's page elsewhere.
TEST(AssemblyRun, PlacedLabelsInASlotPagedAtRunTimeHaveNoFixedPage) {
  auto run = assemble_text(
      "  org $8000\n"
      "here: nop\n"
      "  org $a000\n"
      "there: nop\n",
      [](Assembler& a) {
        // The device has to be chosen before the text is assembled. Its slots are 8 KiB, so $8000
        // / $2000 puts `here` in slot 4 and $a000 / $2000 puts `there` in slot 5, which keeps its
        // default page.
        a.settings.device.choose(Device::ZxNext);
        a.ctx.session.unknown_page_slots[4] = true;  // as `page ?, 4` leaves it
        a.sld_path = "main.sld";  // line records and label pages are kept for it
      });
  ASSERT_TRUE(run.result) << diag_line(run.result.error());
  const auto& banks = run.assembler.ctx.symbols.banks();
  // Both names are checked against end() first, because the expectations below dereference the
  // iterators.
  ASSERT_NE(banks.find("here"), banks.end());
  ASSERT_NE(banks.find("there"), banks.end());
  EXPECT_EQ(banks.find("here")->second.kind, BankKind::Runtime);
  EXPECT_EQ(banks.find("there")->second.kind, BankKind::Page);
  EXPECT_EQ(banks.find("there")->second.number, kDefaultSlotPages[5]);
}

// A chunk drops its source position only when several conditions hold together. The first row
// meets them; each later row breaks at least one and keeps the position. The last row has no ORG
// and so also lies below $4000.
TEST(AssemblyRun, LiteralCodeAfterOrgAboveTheScreenHasNoSourcePosition) {
  struct Case {
    const char* text;
    bool has_source;
  };
  const Case cases[] = {
      {"  org $8000\n  nop\n", false},
      {"  org $8000\n  ld hl, $\n", true},  // reads `$`
      {"  org $3000\n  nop\n", true},       // below $4000
      {"  nop\n", true},                    // before any ORG
  };
  for (const Case& c : cases) {
    Assembler a = first_pass_only(c.text);
    // The chunk must exist before chunks[0] is read. A failed ASSERT leaves the whole test, so the
    // rows after it are not run.
    ASSERT_EQ(a.chunks.size(), 1u) << c.text;
    EXPECT_EQ(a.chunks[0].has_source(), c.has_source) << c.text;
  }
}

// `ld a, later` takes two bytes, which puts `later` at $8002; the byte operand keeps the low half,
// $02.
TEST(AssemblyRun, TheEmitPassTakesTheChunksAndASecondRunWritesNothing) {
  auto run = assemble_text("  org $8000\n  ld a, later\nlater: nop\n");
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.bytes, (std::vector<std::uint8_t>{0x3E, 0x02, 0x00}));
  EXPECT_TRUE(run.assembler.chunks.empty());
  // The first run left a written range, as the bytes above show. With no chunks left, a second
  // pass must end with that range unset rather than repeat the old one.
  ASSERT_TRUE(asm_emit_pass(run.assembler));
  EXPECT_FALSE(run.assembler.emitter.memory.written_range);
}

TEST(AssemblyRun, EveryErrorIsKeptAndTheFirstFailsTheBuild) {
  auto run = assemble_text(
      "  org $8000\n"
      "  ld a, nowhere\n"
      "  jmp 1\n"
      "  nop\n"
      "x = later\n"
      "later:\n");
  ASSERT_FALSE(run.result);
  EXPECT_THAT(lines_of(run.assembler.errors),
              ElementsAre("3:3 1093 unknown instruction, directive or macro `jmp`",
                          "5:5 1003 undefined symbol `later`", "2:9 1003 undefined symbol `nowhere`"));
  EXPECT_EQ(diag_line(run.result.error()), "3:3 1093 unknown instruction, directive or macro `jmp`");
  EXPECT_EQ(run.assembler.errors[0].help, std::optional<std::string>("did you mean `jp`?"));
}

// Of the names equally near an undefined one, the hint names the one defined first,
// whether it is a label or a constant.
TEST(AssemblyRun, UndefinedNameHintNamesTheFirstDefinedOfEquallyNearNames) {
  struct Case {
    const char* source;
    const char* help;
  };
  // From `sprite`, `sprites` is one added letter away and `sprit` one removed letter, so the two
  // tie and the order of definition decides. `spritexx` is two letters away and loses although it
  // comes first.
  const Case cases[] = {
      {"sprites equ 1\nsprit:\n  ld a, sprite\n", "did you mean `sprites`?"},
      {"sprit:\nsprites equ 1\n  ld a, sprite\n", "did you mean `sprit`?"},
      // A farther constant defined before them is passed over.
      {"spritexx = 1\nsprit:\nsprites equ 2\n  ld a, sprite\n", "did you mean `sprit`?"},
  };
  for (const Case& c : cases) {
    auto run = assemble_text(std::string("  org $8000\n") + c.source);
    ASSERT_FALSE(run.result) << c.source;
    ASSERT_EQ(run.assembler.errors.size(), 1u) << c.source;
    EXPECT_EQ(run.assembler.errors[0].code, 1003u) << c.source;
    EXPECT_EQ(run.assembler.errors[0].help, std::optional<std::string>(c.help)) << c.source;
  }
}

TEST(AssemblyRun, UnknownNamesOnIndentedLinesAndTheirHelp) {
  struct Case {
    const char* line;
    const char* help;
  };
  // The code is the same for each row and only the help differs: a trailing colon brings the
  // advice on columns, a name close to an instruction brings that instruction, and `mov`, with no
  // near match, brings the advice on labels and macros.
  const Case cases[] = {
      {"  start:", "`start` is a label and must start at column 0"},
      {"  ldy", "did you mean `ld`?"},
      {"  lddrr", "did you mean `lddr`?"},
      {"  mov a, b", "move `mov` to column 0 to define a label, or define the macro above this line"},
  };
  for (const Case& c : cases) {
    auto run = assemble_text(c.line);
    ASSERT_EQ(run.assembler.errors.size(), 1u) << c.line;
    EXPECT_EQ(run.assembler.errors[0].code, 1093u) << c.line;
    EXPECT_EQ(run.assembler.errors[0].help, std::optional<std::string>(c.help)) << c.line;
  }
}

TEST(AssemblyRun, StatementsOfOneLine) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };
  // A bad statement costs only its own part. `nop 5` still writes $00 before the error at the
  // operand, and `!bogus` is skipped with its operands while the next line assembles. A repeated
  // label loses the `nop` behind it, so one byte remains. `org` at column 0 is a constant, yet the
  // indented `org` is still the directive. For `db 300`, 300 - 256 = 44 = $2C.
  const Case cases[] = {
      {"  org $9000\nlabel: ld a, b\n  nop nop\n", {0x78, 0x00, 0x00}, {}, {}},
      {"  org $9000\n  nop 5\n", {0x00}, {"2:7 1005 syntax error"}, {}},
      {"org = 5\n  org $9000\n  db org\n", {0x05}, {}, {}},
      {"  org $9000\n  , 1\n", {}, {"2:3 1005 syntax error"}, {}},
      {"  org $9000\n  !bogus 1, 2\n  nop\n", {0x00}, {}, {"2:3 1050 unknown directive `!bogus`"}},
      {"  org $9000\n}\n", {}, {"2:1 1220 unmatched `}`"}, {}},
      {"  org $9000\n  align 4\n", {}, {"2:3 0 directive `ALIGN` is not supported yet"}, {}},
      {"  org $9000\n.x: nop\n.x: nop\n", {0x00}, {"3:1 1013 `.x:` is already defined"}, {}},
      {"  org $9000\n  db 300\n", {0x2C}, {}, {"2:6 1011 value 300 truncated to 8 bits ($2C)"}},
  };
  for (const Case& c : cases) {
    auto run = assemble_text(c.text);
    EXPECT_EQ(run.bytes, c.bytes) << c.text;
    EXPECT_EQ(lines_of(run.assembler.errors), c.errors) << c.text;
    EXPECT_EQ(lines_of(run.assembler.warnings), c.warnings) << c.text;
  }
}

TEST(AssemblyRun, ConstantsAndTheirSettledValueRecords) {
  Assembler a = first_pass_only(
      "  org $8000\n"
      "base: nop\n"
      "next = base + 1\n"
      "square = 4 * 4\n"
      "text = \"hi\"\n");
  // errors[0] is read only if the list is not empty, since the message is built only on failure.
  ASSERT_TRUE(a.errors.empty()) << diag_line(a.errors[0]);
  EXPECT_EQ(a.ctx.symbols.constants().at("next"), ExprValue(std::int64_t{0x8001}));
  EXPECT_EQ(a.ctx.symbols.constants().at("text"), ExprValue(std::string("hi")));
  // Only `next` is recorded: it depends on a label, base + 1 = $8001. `square` is built from plain
  // numbers and `text` is a string, so neither gets a record.
  ASSERT_EQ(a.settled_values.size(), 1u);
  EXPECT_EQ(a.settled_values[0].name, "next");
  EXPECT_EQ(a.settled_values[0].value, 0x8001);
  EXPECT_EQ(a.ctx.symbols.symbolic_values().at("next"), (SymbolicValue{"base", 1}));
  EXPECT_FALSE(a.ctx.symbols.symbolic_values().count("square"));
}

TEST(AssemblyRun, LabelNamesLoseTheirColonsWhereverTheyStand) {
  struct Case {
    std::string written;
    std::string defined;
  };
  const Case cases[] = {
      {"plain", "plain"}, {"end:", "end"}, {"twice::", "twice"}, {"in:ner:", "inner"}, {":lead", "lead"},
  };
  for (const Case& c : cases) {
    // A new assembler for each row keeps the count of labels at one.
    Assembler a = first_pass_only("");
    a.ctx.session.pass = 1;
    (void)ctx_apply_definitions(a.ctx, "main.asm", {});
    // With no tokens after the name there is no `=`, so the name is defined as a label and not as
    // a constant.
    stmt_begin_tokens(a, std::vector<Token>{});
    ASSERT_TRUE(stmt_define_label(a, c.written)) << c.written;
    EXPECT_EQ(a.ctx.symbols.labels().size(), 1u) << c.written;
    EXPECT_TRUE(a.ctx.symbols.labels().count(c.defined)) << c.written;
    EXPECT_EQ(a.ctx.session.last_label, c.defined) << c.written;
  }
}

TEST(AssemblyRun, ALabelDefinedAgainKeepsItsFirstValue) {
  // Again at the same address is fine; elsewhere it is an error that leaves the first value.
  Assembler a = first_pass_only("");
  a.ctx.session.pass = 1;
  (void)ctx_apply_definitions(a.ctx, "main.asm", {});
  stmt_begin_tokens(a, std::vector<Token>{});
  // The location is set by hand in place of an ORG. The second definition below sees the same
  // address and passes; one byte further on, the third conflicts.
  a.ctx.session.location = 0x8000;
  ASSERT_TRUE(stmt_define_label(a, "here:"));
  ASSERT_TRUE(stmt_define_label(a, "here"));
  a.ctx.session.location = 0x8001;
  auto again = stmt_define_label(a, "here:");
  ASSERT_FALSE(again);
  // The message shows the name as it was written, colon included, although the label is stored
  // without it.
  EXPECT_THAT(diag_line(again.error()), ::testing::HasSubstr("here:"));
  EXPECT_EQ(a.ctx.symbols.labels().at("here"), 0x8000);
  EXPECT_EQ(a.ctx.symbols.labels().size(), 1u);
}

TEST(AssemblyRun, AConstantWhileAMacroIsRecordedDefinesNothing) {
  Assembler a = first_pass_only("");
  a.macros.recording = true;
  a.ctx.session.pass = 1;
  (void)ctx_apply_definitions(a.ctx, "main.asm", {});
  // These are the tokens that follow the name, `= 3`; the name itself goes to stmt_define_label
  // separately. The call must succeed and still store nothing while recording is on.
  stmt_begin_tokens(a, std::vector<Token>{Token::op(Operator::Assign), Token::num(3)});
  ASSERT_TRUE(stmt_define_label(a, "x"));
  EXPECT_FALSE(a.ctx.symbols.constants().count("x"));
}

TEST(AssemblyRun, SkippedConditionalLevelsNestUntilTheirEndif) {
  // An IF level whose condition is false, as the IF directive would open it.
  auto run = assemble_text(
      "  org $9000\n"
      "  nop\n"
      "  if whatever\n"
      "  db 1\n"
      "  endif\n"
      "  db 2\n"
      "  endif\n"
      "  db 3\n",
      [](Assembler& a) {
        // The test handlers include none for IF, so the level is pushed before the first line is
        // read. The inner `if` only adds a level, and its undefined condition is not evaluated.
        // The first `endif` closes that inner level, so `db 2` is still skipped; the second closes
        // the pushed one, and only `db 3` is written.
        a.conditional_levels.push_back({ConditionalState::SkippingToElse, false, {"main.asm", 0}});
      });
  ASSERT_TRUE(run.result) << diag_line(run.result.error());
  EXPECT_EQ(run.bytes, (std::vector<std::uint8_t>{0x03}));
}

TEST(AssemblyRun, AShebangFirstLineIsIgnoredOnce) {
  auto run = assemble_text("  #!/usr/bin/env morvane\n  org $9000\n  nop\n");
  ASSERT_TRUE(run.result);
  ASSERT_EQ(run.assembler.warnings.size(), 1u);
  // The notice is of Info severity but is kept in the warnings list, and the build succeeds. Its
  // source line is stored without the two leading spaces.
  EXPECT_EQ(run.assembler.warnings[0].severity, Severity::Info);
  EXPECT_EQ(run.assembler.warnings[0].code, 1057u);
  EXPECT_EQ(run.assembler.warnings[0].source_line, "#!/usr/bin/env morvane");
}

TEST(AssemblyRun, CodeInRomWarnsOncePerAssembly) {
  struct Case {
    Device device;
    const char* text;
    std::size_t warnings;
  };
  // On zx48, $3FFF is the last ROM address and $4000 the first of RAM, so the first two rows start
  // on either side of the border. The generic device gives no such warning even at $100.
  const Case cases[] = {
      {Device::Zx48, "  org $3FFF\n  nop\n  nop\n", 1},
      {Device::Zx48, "  org $4000\n  nop\n", 0},
      {Device::Generic, "  org $100\n  nop\n", 0},
  };
  for (const Case& c : cases) {
    // The prepare parameter is a plain function pointer, so the lambda cannot capture. A static
    // variable can be used without a capture, and it is set again for each row.
    static Device device;
    device = c.device;
    auto run = assemble_text(c.text, [](Assembler& a) { a.settings.device.choose(device); });
    EXPECT_EQ(run.assembler.warnings.size(), c.warnings) << device_name(c.device) << " " << c.text;
    if (c.warnings) {
      EXPECT_EQ(run.assembler.warnings[0].code, 1068u);
    }
  }
}

TEST(AssemblyRun, CodeBeforeTheFirstOrgIsReportedAtItsStatement) {
  auto run = assemble_text("  nop\n  org $8000\n  nop\n");
  ASSERT_TRUE(run.result);
  std::vector<std::string> codes;
  for (const AsmDiagnostic& w : run.assembler.warnings) codes.push_back(diag_line(w));
  // The list is searched rather than matched whole, because code at $0000 on the default zx48 can
  // bring a ROM warning too.
  EXPECT_THAT(codes, ::testing::Contains("1:3 1069 code at $0000 assembled before the first ORG"));
}

}  // namespace
}  // namespace morvane
