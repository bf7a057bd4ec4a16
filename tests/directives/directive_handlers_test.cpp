// The directive handlers of this stage, one line at a time: their items, their
// warnings, their errors, and the table that dispatches to them.
#include <gtest/gtest.h>

#include "assembler/assembler.hpp"
#include "directive_test_util.hpp"
#include "directives/directives.hpp"

namespace morvane {
namespace {

using testing_support::literal_bytes;
using testing_support::run_directive_line;
using testing_support::warning_codes;
using Bytes = std::vector<std::uint8_t>;

// Runs one directive line at a time and checks what its handler returns and what it changes in the
// assembler. `items_of` is for lines that must succeed, `diagnostic_of` for lines that must fail,
// and `run_directive_line` is used directly where the number of unread tokens matters. Flags,
// warnings and counters build up on `a` within a test, so loops call `restart` where rows must not
// affect one another. `at` chooses the address from which ORG, ALIGN and `$` are measured.
class DirectiveTest : public testing_support::DirectiveLineTest {
 protected:
  // Runs the line and gives its items; a failure fails the test.
  std::vector<DataItem> items_of(const std::string& line) {
    auto run = run_directive_line(a, line);
    // An EXPECT is used because ASSERT needs a function returning void. A failed run therefore
    // goes on with an empty list.
    EXPECT_TRUE(run.result.ok()) << line << ": " << (run.result.ok() ? "" : run.result.error().message);
    return run.result.ok() ? *run.result : std::vector<DataItem>{};
  }
  // Moves the running location, the location of the statement and the emit address together, so
  // they agree when the next line starts.
  void at(std::int64_t location) {
    a.ctx.session.location = location;
    a.ctx.session.statement_location = location;
    a.emitter.memory.emit_address = location;
  }
};

// --- Table and dispatch ----------------------------------------------------------------------

TEST_F(DirectiveTest, EveryKindHasAHandlerAndTheMapIsInstalled) {
  const DirectiveHandlerMap& table = directive_handler_table();
  for (std::size_t kind = 0; kind < kDirectiveKindCount; ++kind) EXPECT_NE(table[kind], nullptr) << kind;
  // Addresses are compared, so the installed map has to be this very table and not an equal copy.
  EXPECT_EQ(directive_handler_map(), &table);
  install_directive_handlers();  // again: still the same table
  EXPECT_EQ(directive_handler_map(), &table);
  // Two kinds may share a handler, as these do.
  EXPECT_EQ(table[static_cast<std::size_t>(DirectiveKind::Target)],
            table[static_cast<std::size_t>(DirectiveKind::Device)]);
}

TEST_F(DirectiveTest, SpellingsOfOneKindShareTheHandler) {
  // Written in any case, with one `!`, or by another of its forms: the same bytes.
  for (const char* line : {"db 7", "DB 7", "!db 7", "defb 7", "BYTE 7"}) {
    // A fresh start for each spelling keeps the state left by one from helping the next.
    restart();
    EXPECT_EQ(literal_bytes(items_of(line)), Bytes{7}) << line;
  }
}

TEST_F(DirectiveTest, ReadNameAcceptsDirectiveWordsByDisplayName) {
  // Directive words come back in their display form, so `org` reads as `ORG` while `page` stays in
  // lower case. A quoted name loses its quotes and keeps its space.
  for (const auto& [line, name] :
       std::vector<std::pair<std::string, std::string>>{{"line 1, page", "page"},
                                                        {"line 1, org", "ORG"},
                                                        {"line 1, \"a b.asm\"", "a b.asm"},
                                                        {"line 1, main", "main"}}) {
    TokenReader reader(line + "\n");
    auto entries = *reader.read();
    // Skip "line 1 ,".
    stmt_begin(a, std::span<const LexToken>(entries).subspan(3));
    auto read = directive_read_name(a);
    ASSERT_TRUE(read.ok()) << line;
    EXPECT_EQ(*read, name);
  }
  // A statement with no tokens must give an error and not an empty name.
  stmt_begin_tokens(a, {});
  auto none = directive_read_name(a);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "unexpected end of line");
}

TEST_F(DirectiveTest, DisplayStringsShowOperatorCodes) {
  EXPECT_EQ(format_display_string(Token::op(Operator::Assign)), "=");
  EXPECT_EQ(format_display_string(Token::op(Operator::Dollar)), "$");
  EXPECT_EQ(format_display_string(Token::punct(Punct::RBrace)), "}");
}

TEST_F(DirectiveTest, TrailingBraceIsTakenOnlyAtTheEnd) {
  TokenReader reader("x 1 {\n");
  auto entries = *reader.read();
  stmt_begin(a, entries);
  EXPECT_TRUE(take_trailing_brace(a));
  // Of the three tokens `x`, `1` and the brace, the last is removed. The second call finds `1` at
  // the end and must leave it alone.
  EXPECT_EQ(stmt_tokens_left(a), 2u);
  EXPECT_FALSE(take_trailing_brace(a));
  EXPECT_EQ(stmt_tokens_left(a), 2u);
}

TEST_F(DirectiveTest, NamedIntegerOptions) {
  const NamedArgList options = {
      {"window", {Token::num(300)}},
      {"page", {Token::num(2), Token::op(Operator::Star), Token::num(3)}},
      {"at", {Token::identifier("nowhere")}},
  };
  auto page = section_int_option(a, options, "page");
  ASSERT_TRUE(page.ok());
  // Option values are whole expressions, here 2 * 3.
  EXPECT_EQ(*page, 6);
  auto absent = section_int_option_max(a, options, "align", 15);
  ASSERT_TRUE(absent.ok());
  // An absent option is a success without a value, which callers can tell apart from an option
  // that failed to evaluate.
  EXPECT_FALSE(absent->has_value());
  auto window = section_int_option_max(a, options, "window", 254);
  ASSERT_FALSE(window.ok());
  // 300 exceeds the limit of 254 passed in, and the message takes both the option name and the
  // range from the call.
  EXPECT_EQ(window.error().message, "`window=` 300 out of range 0..254");
  EXPECT_EQ(window.error().code, 1240u);
  auto at = section_int_option(a, options, "at");
  ASSERT_FALSE(at.ok());
  EXPECT_EQ(at.error().message, "undefined symbol `nowhere`");
}

// --- ORG ----------------------------------------------------------------------------------------

TEST_F(DirectiveTest, OrgMovesBothCountersAndSetsTheOriginOnce) {
  // Starting away from the target address makes the moves below visible.
  at(0x100);
  EXPECT_TRUE(items_of("org $8000").empty());
  EXPECT_EQ(a.ctx.session.location, 0x8000);
  EXPECT_EQ(a.emitter.memory.emit_address, 0x8000);
  EXPECT_EQ(a.emitter.memory.origin, 0x8000);
  EXPECT_EQ(a.first_org, 0x8000u);
  EXPECT_TRUE(a.org_seen);
  EXPECT_FALSE(a.org_in_module);

  items_of("org $9000");
  EXPECT_EQ(a.ctx.session.location, 0x9000);
  // The second ORG moves the location, but the origin and `first_org` still describe the first
  // one.
  EXPECT_EQ(a.emitter.memory.origin, 0x8000);
  EXPECT_EQ(a.first_org, 0x8000u);
  EXPECT_TRUE(a.warnings.empty());
}

TEST_F(DirectiveTest, OrgKeepsAnOriginFromTheSettings) {
  a.origin = 0x6000;
  a.emitter.memory.origin = 0x6000;
  items_of("org $8000");
  // An origin that is already set wins over the ORG, while `first_org` still records the address
  // written in the source.
  EXPECT_EQ(a.emitter.memory.origin, 0x6000);
  EXPECT_EQ(a.first_org, 0x8000u);
}

TEST_F(DirectiveTest, OrgAboveFFFFWarnsAndTruncates) {
  items_of("org $12345");
  // The low 16 bits are kept: $12345 becomes $2345.
  EXPECT_EQ(a.ctx.session.location, 0x2345);
  ASSERT_EQ(warning_codes(a), std::vector<std::uint32_t>{1010});
  EXPECT_EQ(a.warnings[0].message, "address $12345 truncated to $2345");
}

TEST_F(DirectiveTest, OrgErrors) {
  EXPECT_EQ(diagnostic_of("org").message, "invalid expression");
  EXPECT_EQ(diagnostic_of("org nowhere").message, "undefined symbol `nowhere`");
  at(0x100);
  // An entry in the section list makes the ORG below illegal.
  a.sections.push_back(SectionRecord{});
  const AsmDiagnostic diag = diagnostic_of("org $8000");
  EXPECT_EQ(diag.message, "ORG is not allowed inside a SECTION");
  EXPECT_EQ(diag.code, 1155u);
  // The refusal comes before any move, so the location is as it was.
  EXPECT_EQ(a.ctx.session.location, 0x100);
}

TEST_F(DirectiveTest, OrgWarnsAboutExtraTokens) {
  items_of("org $8000, more");
  ASSERT_EQ(warning_codes(a), std::vector<std::uint32_t>{1025});
  EXPECT_EQ(a.warnings[0].message, "extra characters at end of line: `, more`");
  // The two extra tokens are consumed along with the warning, so they are not reported again as
  // unread.
  EXPECT_EQ(stmt_tokens_left(a), 0u);
}

// --- ALIGN, DS, RS ---------------------------------------------------------------------------------

TEST_F(DirectiveTest, AlignPadsToTheBoundary) {
  // The padding runs to the next multiple of the boundary. From 0x8001, 100 is rounded up to 128
  // and 0x8080 - 0x8001 gives 127 bytes, while 32768 leads to 0x10000 and 0x7FFF bytes. A fill of
  // 300 keeps its low byte, 300 - 256 = 44 = $2C.
  const struct {
    std::int64_t location;
    const char* line;
    Bytes bytes;
    std::uint64_t boundary;
    std::vector<std::uint32_t> warnings;
  } cases[] = {
      {0x8001, "align 1", {}, 1, {}},
      {0x80FF, "align 256", {0}, 256, {}},
      {0x8000, "align 256", {}, 256, {}},
      {0x8001, "align 100", Bytes(127, 0), 128, {1148}},
      {0x8001, "align 4, $FF", {0xFF, 0xFF, 0xFF}, 4, {}},
      {0x800F, "align 16, 300", {0x2C}, 16, {1011}},
      {0x8001, "align 32768", Bytes(0x7FFF, 0), 32768, {}},
  };
  for (const auto& c : cases) {
    // Clears the flags and warnings of the previous row, which the checks below would otherwise
    // count.
    restart();
    at(c.location);
    const auto items = items_of(c.line);
    // One fill item, also when nothing is padded: it carries the boundary.
    ASSERT_EQ(items.size(), 1u) << c.line;
    EXPECT_TRUE(std::holds_alternative<item::Fill>(items[0])) << c.line;
    EXPECT_EQ(literal_bytes(items), c.bytes) << c.line;
    EXPECT_EQ(a.flags.align, c.boundary) << c.line;
    EXPECT_EQ(warning_codes(a), c.warnings) << c.line;
  }
}

TEST_F(DirectiveTest, AlignRoundingWarningText) {
  items_of("align 100");
  ASSERT_EQ(a.warnings.size(), 1u);
  EXPECT_EQ(a.warnings[0].message, "`ALIGN 100` is not a power of two, rounded up to 128");
  items_of("align 16, 300");
  // Warnings add up across lines, so the second one is found at index 1.
  ASSERT_EQ(a.warnings.size(), 2u);
  EXPECT_EQ(a.warnings[1].message, "value 300 truncated to 8 bits ($2C)");
}

TEST_F(DirectiveTest, AlignErrorsChangeNothing) {
  for (const auto& [line, message] : std::vector<std::pair<std::string, std::string>>{
           {"align 0", "block size 0 out of range 0..65536"},
           {"align 40000", "block size 40000 out of range 0..65536"},
           {"align", "syntax error"},
           {"align 8, nowhere", "undefined symbol `nowhere`"}}) {
    EXPECT_EQ(diagnostic_of(line).message, message) << line;
    // An unset flag shows that a failing line did not get as far as recording a boundary.
    EXPECT_FALSE(a.flags.align.has_value()) << line;
  }
}

// A count of 0 still yields one fill item. The largest count, 65536, does not fit in 16 bits, and
// a fill of -1 keeps its low byte, $FF.
TEST_F(DirectiveTest, DsMakesOneFill) {
  const struct {
    const char* line;
    std::uint32_t count;
    std::uint8_t value;
  } cases[] = {
      {"ds 0", 0, 0},         {"ds 3", 3, 0},        {"block 2, $E5", 2, 0xE5},
      {"ds 65536", 65536, 0}, {"ds 1, -1", 1, 0xFF},
  };
  for (const auto& c : cases) {
    const auto items = items_of(c.line);
    ASSERT_EQ(items.size(), 1u) << c.line;
    const auto* fill = std::get_if<item::Fill>(&items[0]);
    ASSERT_NE(fill, nullptr) << c.line;
    EXPECT_EQ(fill->count, c.count) << c.line;
    EXPECT_EQ(fill->value, c.value) << c.line;
  }
}

// 65537 is the first count past the upper bound, and -1 must be refused and not wrapped to a large
// unsigned number.
TEST_F(DirectiveTest, DsAndRsCountErrors) {
  for (const auto& [line, message] : std::vector<std::pair<std::string, std::string>>{
           {"ds 65537", "block size 65537 out of range 0..65536"},
           {"ds -1", "block size -1 out of range 0..65536"},
           {"rs 70000", "block size 70000 out of range 0..65536"},
           {"ds", "syntax error"},
           {"rs", "syntax error"}}) {
    const AsmDiagnostic diag = diagnostic_of(line);
    EXPECT_EQ(diag.message, message) << line;
  }
}

TEST_F(DirectiveTest, DsNotesWhetherTheCountReadsTheLocation) {
  at(0x8003);
  // With `$` at 0x8003, adding 3 gives 0x8006, dividing and multiplying by 4 gives 0x8004, and
  // subtracting `$` leaves a count of 1.
  const auto items = items_of("ds (($ + 3) / 4 * 4) - $, 7");
  EXPECT_TRUE(a.flags.reads_location);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<item::Fill>(items[0]).count, 1u);

  // The first line set the flag, so it is cleared before the opposite case is checked.
  a.flags = {};
  items_of("ds 4, $ & 0xFF");
  // Only the count counts: a fill that reads `$` does not set the flag.
  EXPECT_FALSE(a.flags.reads_location);
}

TEST_F(DirectiveTest, RsReservesWithoutWriting) {
  // Called directly, since `items_of` would hide the number of unread tokens, here the comma and
  // the 5.
  auto run = run_directive_line(a, "rs 10, 5");
  ASSERT_TRUE(run.result.ok());
  ASSERT_EQ(run.result->size(), 1u);
  const auto* skip = std::get_if<item::Skip>(&(*run.result)[0]);
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(skip->count, 10u);
  // RS takes nothing after its count: the statement processor sees the rest.
  EXPECT_EQ(run.tokens_left, 2u);
}

// --- LINE -------------------------------------------------------------------------------------------

TEST_F(DirectiveTest, LineRenumbersTheFollowingLines) {
  items_of("line 100, \"game.asm\"");
  // The override is pushed at the back of the list, where the current line and file name are
  // looked up.
  const LineOverride& top = a.ctx.session.line_overrides.back();
  EXPECT_EQ(top.file, "game.asm");
  // The statement stands on physical line 5: line 6 reports as 100.
  a.ctx.session.line_numbers.back() = 6;
  EXPECT_EQ(ctx_current_line(a.ctx.session), 100);
  EXPECT_EQ(ctx_current_file_name(a.ctx.session), "game.asm");
}

TEST_F(DirectiveTest, LineErrors) {
  EXPECT_EQ(diagnostic_of("line").message, "invalid expression");
  EXPECT_EQ(diagnostic_of("line 10").message, "syntax error");
  EXPECT_EQ(diagnostic_of("line 10,").message, "unexpected end of line");
  // None of the failing lines may leave a renamed file behind.
  EXPECT_FALSE(a.ctx.session.line_overrides.back().file.has_value());
}

// --- DB, DZ, DW, DH ---------------------------------------------------------------------------------

TEST_F(DirectiveTest, DataBytes) {
  // A symbol with a string value, so that a bare name in DB or DZ can be shown to expand to its
  // characters.
  ASSERT_TRUE(ctx_define_from_text(a.ctx, "greeting", ExprValue(std::string("Hi"))).ok());
  const struct {
    const char* line;
    Bytes bytes;
  } cases[] = {
      {"db \"AB\",0", {0x41, 0x42, 0x00}},
      {"dz \"AB\"", {0x41, 0x42, 0x00}},
      {"dz \"A\",1,\"B\"", {0x41, 0x00, 0x01, 0x42, 0x00}},
      {"db \"\"", {}},
      {"dz \"\"", {0x00}},
      {"db", {}},
      {"db 1, 2, 3,", {1, 2, 3}},
      {"db \"\xC2\xA3\"", {0x60}},
      {"db \"\xC2\xA9\"", {0x7F}},
      {"db \"\xC3\xA9\"", {0xE9}},
      {"db greeting, 0", {'H', 'i', 0}},
      {"dz greeting", {'H', 'i', 0}},
      {"dw 1, $1234", {0x01, 0x00, 0x34, 0x12}},
      {"dw", {}},
      {"dh \"ABC\"", {0x0A, 0xBC}},
      {"hex \"00ff10\"", {0x00, 0xFF, 0x10}},
      {"dh \"\"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(literal_bytes(items_of(c.line)), c.bytes) << c.line;
  EXPECT_TRUE(a.warnings.empty());
}

TEST_F(DirectiveTest, CharactersWithoutASpectrumCodeKeepTheirLowByte) {
  // The euro sign is U+20AC. Its three UTF-8 bytes are read as one character, which then gives the
  // single byte AC.
  EXPECT_EQ(literal_bytes(items_of("db \"\xE2\x82\xAC\"")), Bytes{0xAC});
  ASSERT_EQ(warning_codes(a), std::vector<std::uint32_t>{1038});
  EXPECT_EQ(a.warnings[0].message, "non-ASCII character in string\xE2\x82\xAC");
}

TEST_F(DirectiveTest, DataRangeWarnings) {
  items_of("db 300");
  items_of("dw 70000");
  // DB and DW have warning codes of their own: 300 does not fit in 8 bits and 70000 does not fit
  // in 16.
  EXPECT_EQ(warning_codes(a), (std::vector<std::uint32_t>{1009, 1012}));
  EXPECT_EQ(a.warnings[0].message, "value 300 out of range");
}

TEST_F(DirectiveTest, DataErrors) {
  ASSERT_TRUE(ctx_define_from_text(a.ctx, "greeting", ExprValue(std::string("Hi"))).ok());
  const struct {
    const char* line;
    const char* message;
    // Strings used in arithmetic share one code, whether written out or reached through a symbol,
    // and the message quotes the operand as written.
    std::uint32_t code;
  } cases[] = {
      {"db \"abc\"+1", "`\"abc\"` is a string and cannot be used as a number", 1075},
      {"db greeting * 2", "`greeting` is a string and cannot be used as a number", 1075},
      {"db \"abc\" 5", "invalid expression", 1021},
      {"dh \"0g\"", "invalid hex string `0g`", 1022},
      {"dh 1234", "invalid hex string ``", 1022},
      {"dh", "unexpected end of line", 1014},
  };
  for (const auto& c : cases) {
    const AsmDiagnostic diag = diagnostic_of(c.line);
    EXPECT_EQ(diag.message, c.message) << c.line;
    EXPECT_EQ(diag.code, c.code) << c.line;
  }
}

TEST_F(DirectiveTest, DataKeepsLabelsForTheEmitPass) {
  const auto items = items_of("dw later, 5");
  ASSERT_EQ(items.size(), 2u);
  // `later` has no definition here, yet the line succeeds: the operand stays an unevaluated item.
  // ORG, by contrast, needs its value at once and reports an undefined symbol.
  EXPECT_TRUE(std::holds_alternative<item::Value>(items[0]));
}

TEST_F(DirectiveTest, DhLeavesTrailingTokens) {
  auto run = run_directive_line(a, "dh \"12\", 3");
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(literal_bytes(*run.result), Bytes{0x12});
  // The comma and the 3 stay unread for the caller, as with RS.
  EXPECT_EQ(run.tokens_left, 2u);
}

// --- OPT --------------------------------------------------------------------------------------------

TEST_F(DirectiveTest, OptSetsFlags) {
  items_of("opt z80n on");
  EXPECT_TRUE(a.ctx.session.z80n);
  items_of("#pragma z80n false");
  EXPECT_FALSE(a.ctx.session.z80n);
  items_of("opt cspect YES");
  EXPECT_TRUE(a.cspect);
  items_of("opt verbose off");
  EXPECT_FALSE(a.settings.verbose);
  items_of("opt case_insensitive true");
  EXPECT_TRUE(a.ctx.symbols.case_insensitive);
  EXPECT_TRUE(a.warnings.empty());
}

TEST_F(DirectiveTest, OptSelectsDeviceAndFormat) {
  items_of("opt device zxnext");
  EXPECT_EQ(a.settings.device.kind(), Device::ZxNext);
  // Choosing this device through `opt` has the same side effect as the directive: it turns on the
  // Z80N instructions.
  EXPECT_TRUE(a.ctx.session.z80n);
  // The option name is accepted with a leading `!`, and `target` below selects a device just as
  // `device` does.
  items_of("opt !device zx128");
  EXPECT_EQ(a.settings.device.kind(), Device::Zx128);
  items_of("opt target ZX48");
  EXPECT_EQ(a.settings.device.kind(), Device::Zx48);
  items_of("opt format IntelHex");
  EXPECT_EQ(a.settings.output_kind, OutputKind::Hex);
}

TEST_F(DirectiveTest, OptMaxCodeSize) {
  items_of("opt maxcodesize $100");
  EXPECT_EQ(a.emitter.memory.code_size_limit, 0x100u);
  items_of("opt maxcodesize 0");
  // Zero does not forbid code. It sets the limit to the full 64 KB, 0x10000.
  EXPECT_EQ(a.emitter.memory.code_size_limit, 0x10000u);

  // The limit is needed while the line runs, so an expression with a not yet defined name is
  // refused and quoted in full.
  const AsmDiagnostic label = diagnostic_of("opt maxcodesize later + 1");
  EXPECT_EQ(label.message, "`later + 1` is a label and cannot be used in `!opt`");
  EXPECT_EQ(label.help, "use a constant expression");
  EXPECT_EQ(diagnostic_of("opt maxcodesize").message, "invalid expression");
}

TEST_F(DirectiveTest, OptErrors) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"opt z80n maybe", "invalid value `maybe` for option `z80n`"},
      {"opt case_insensitive 5", "invalid value `5` for option `case-insensitive`"},
      {"opt nonsense on", "unknown assembler option `nonsense`"},
      {"opt 5", "unknown assembler option `5`"},
      {"opt", "unexpected end of line"},
      {"opt z80n", "unexpected end of line"},
      {"opt format elf", "unknown output format `elf`"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostic_of(c.line).message, c.message) << c.line;
  // None of the failing lines may have changed a setting: Z80N is still off and the format is
  // still the default, `bin`.
  EXPECT_FALSE(a.ctx.session.z80n);
  EXPECT_EQ(a.settings.output_kind, OutputKind::Bin);
}

}  // namespace
}  // namespace morvane
