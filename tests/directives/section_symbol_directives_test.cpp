// SECTION attributes and the records of GLOBAL, EXTERN and KEEP, read straight from the
// Assembler after one directive line.
#include <gtest/gtest.h>

#include "assembler/assembler.hpp"
#include "assembler/section_open.hpp"
#include "directive_test_util.hpp"
#include "directives/directives.hpp"

namespace morvane {
namespace {

using testing_support::run_directive_line;

using SectionSymbolTest = testing_support::DirectiveLineTest;

// Opens sections and declares symbols through single directive lines, then inspects the records
// left in `a.sections` and in the symbol tables. Section tests set chunks and the location counter
// by hand, because those decide whether a `.text` section is put in front and where sections start
// and end. Symbol tests push modules and switch output kind or case handling between lines, so the
// order of statements inside a test matters: each line is judged under the state set before it.
TEST_F(SectionSymbolTest, SectionAttributesFollowTheOptions) {
  using P = PlacementKind;
  // Window 255 and an empty region are what a record holds when the line names neither. `keep`
  // adds its bit to the default 0x001, while `write` alone replaces that default, so a section
  // needing both has to spell out `code`. Alignment is stored as an exponent rounded up: 256 gives
  // 8, 100 gives 7 (128), and both 0 and 1 give 0. A region outranks `last` as the placement.
  const struct {
    const char* line;
    std::uint32_t flags;
    PlacementKind placement;
    std::uint8_t align;
    std::uint8_t window;
    std::uint16_t page;
    std::uint16_t address;
    const char* region;
  } cases[] = {
      {"section s", 0x001, P::Anywhere, 0, 255, 0, 0, ""},
      {"section \"quoted\"", 0x001, P::Anywhere, 0, 255, 0, 0, ""},
      {"section s, write", 0x002, P::Anywhere, 0, 255, 0, 0, ""},
      {"section s, keep", 0x101, P::Anywhere, 0, 255, 0, 0, ""},
      {"section s, zero, gc_root, header, region=\"r\"", 0x094, P::Region, 0, 255, 0, 0, "r"},
      {"section s, align=256", 0x001, P::Anywhere, 8, 255, 0, 0, ""},
      {"section s, align=100", 0x001, P::Anywhere, 7, 255, 0, 0, ""},
      {"section s, align=1", 0x001, P::Anywhere, 0, 255, 0, 0, ""},
      {"section s, align=0", 0x001, P::Anywhere, 0, 255, 0, 0, ""},
      {"section s, window=254", 0x001, P::Anywhere, 0, 254, 0, 0, ""},
      {"section s, page=7, window=3", 0x001, P::FixedPage, 0, 3, 7, 0, ""},
      {"section s, at=$8000", 0x001, P::FixedAddress, 0, 255, 0, 0x8000, ""},
      {"section s, last", 0x001, P::Last, 0, 255, 0, 0, ""},
      {"section s, last, region=\"r\"", 0x001, P::Region, 0, 255, 0, 0, "r"},
      {"section s, default", 0x001, P::DefaultWindow, 0, 255, 0, 0, ""},
      {"section s, append, merge, code, write", 0x223, P::Anywhere, 0, 255, 0, 0, ""},
      {"section s, page_align, straddle", 0x049, P::Anywhere, 0, 255, 0, 0, ""},
  };
  for (const auto& c : cases) {
    // A fresh assembly for each row keeps the section count at one, so `back()` is the record of
    // this row.
    restart();
    ok(c.line);
    ASSERT_EQ(a.sections.size(), 1u) << c.line;
    const SectionRecord& r = a.sections.back();
    EXPECT_EQ(r.flags, c.flags) << c.line;
    EXPECT_EQ(r.placement, c.placement) << c.line;
    EXPECT_EQ(r.align_exponent, c.align) << c.line;
    EXPECT_EQ(r.window, c.window) << c.line;
    EXPECT_EQ(r.page, c.page) << c.line;
    EXPECT_EQ(r.address, c.address) << c.line;
    EXPECT_EQ(r.region, c.region) << c.line;
  }
}

TEST_F(SectionSymbolTest, ImplicitTextSectionOnlyAfterCode) {
  ok("section first");
  ASSERT_EQ(a.sections.size(), 1u);
  EXPECT_EQ(a.sections[0].name, "first");

  restart();
  // One chunk, even an empty one, is enough to count as code already emitted, so the next SECTION
  // first records an implicit `.text`.
  a.chunks.emplace_back();
  a.ctx.session.location = 0x8003;
  a.emitter.memory.emit_address = 0x8003;
  ok("section data, write");
  ASSERT_EQ(a.sections.size(), 2u);
  EXPECT_EQ(a.sections[0].name, ".text");
  EXPECT_EQ(a.sections[0].flags, kSectionCode);
  EXPECT_EQ(a.sections[1].name, "data");
  EXPECT_EQ(a.sections[1].start_address, 0x8003);

  // A later section ends the one before it where it starts.
  a.ctx.session.location = 0x8010;
  ok("section more");
  EXPECT_EQ(a.sections[1].end_address, 0x8010);
  EXPECT_EQ(a.sections[2].start_address, 0x8010);
}

TEST_F(SectionSymbolTest, FailedSectionAddsNothing) {
  // With a chunk present, a successful line would add `.text` as well as `s`. The empty list at
  // the end shows that options are checked before either is recorded.
  a.chunks.emplace_back();
  // `zero` also stands beside `append`, but only one conflicting pair is reported.
  EXPECT_EQ(error_of("section s, zero, merge, append"), "conflicting options on section `s`: `zero` and `merge`");
  EXPECT_EQ(error_of("section s, code=1"), "`code` takes no value");
  EXPECT_EQ(error_of("section s, code, code"), "duplicate option `code` on `SECTION`");
  EXPECT_EQ(error_of("section s, region=5"), "syntax error");
  EXPECT_TRUE(a.sections.empty());
}

TEST_F(SectionSymbolTest, SymbolDirectivesRecordQualifiedNames) {
  ok("global main:");
  ok("keep main:");
  EXPECT_TRUE(a.ctx.symbols.global.count("main"));
  // The reader ends a word at its colon, so KEEP sees the bare name too.
  EXPECT_TRUE(a.ctx.symbols.keep.count("main"));
  EXPECT_EQ(a.ctx.symbols.global.at("main").file, "t.asm");
  EXPECT_EQ(a.ctx.symbols.global.at("main").line, 5);

  // From here names are entered under the module, so `start` is stored as `m.start`.
  module_stack_push(a.ctx.session, "m", 0);
  ok("global start");
  ok("keep ld");  // a reserved word is accepted by its spelling
  EXPECT_TRUE(a.ctx.symbols.global.count("m.start"));
  EXPECT_TRUE(a.ctx.symbols.keep.count("m.ld"));

  // Folding applies to the whole qualified name, module part included, giving `M.MIXED`. It is
  // switched on last so that the lookups above can use lower-case keys.
  a.ctx.symbols.case_insensitive = true;
  ok("global Mixed");
  EXPECT_TRUE(a.ctx.symbols.global.count("M.MIXED"));
}

TEST_F(SectionSymbolTest, SymbolDirectiveErrors) {
  EXPECT_EQ(error_of("global"), "unexpected end of line");
  EXPECT_EQ(error_of("global \"text\""), "expected a name after GLOBAL, found `\"text\"`");
  EXPECT_EQ(error_of("keep 5"), "expected a label after KEEP, found `5`");
  // The output kind is still not object here, so even a well-formed name is refused and nothing is
  // entered. The EXTERN lines below need the switch to `Obj` first.
  EXPECT_EQ(error_of("extern x"), "EXTERN requires object output");
  EXPECT_TRUE(a.ctx.symbols.externs.empty());

  a.settings.output_kind = OutputKind::Obj;
  EXPECT_EQ(error_of("extern 5"), "expected a symbol name after EXTERN, found `5`");
  ok("extern x:");
  EXPECT_TRUE(a.ctx.symbols.externs.count("x"));
  ok("extern ld");  // a reserved word is accepted by its spelling
  EXPECT_TRUE(a.ctx.symbols.externs.count("ld"));
  module_stack_push(a.ctx.session, "m", 0);
  ok("extern y");  // a plain name inside a MODULE is entered qualified
  EXPECT_TRUE(a.ctx.symbols.externs.count("m.y"));
  EXPECT_FALSE(a.ctx.symbols.externs.count("y"));

  // GLOBAL names one symbol: what follows is left for the statement processor.
  auto run = run_directive_line(a, "global a1, b1");
  EXPECT_TRUE(run.result.ok());
  // The two tokens left are the comma and `b1`.
  EXPECT_EQ(run.tokens_left, 2u);
}

}  // namespace
}  // namespace morvane
