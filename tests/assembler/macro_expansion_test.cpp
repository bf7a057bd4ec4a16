// Macros and REP through whole small programs with the real directive table (label names,
// help texts, where diagnostics of expanded lines land, the replay queue), and the token
// rewrites of macro and REP bodies on their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assembler/assemble.hpp"
#include "assembler/macro_call.hpp"
#include "assembler/macro_substitute.hpp"
#include "core_fixture.hpp"
#include "directives/directive_table.hpp"

namespace morvane {
namespace {

using core_test::diag_line;
using ::testing::ElementsAre;

struct MacroRun {
  Assembler assembler;
  Result<void, AsmDiagnostic> result;
};

MacroRun run_program(const std::string& text) {
  // Other tests of this program install smaller maps; put the whole table back.
  directive_handler_map_install(&directive_handler_table());
  MacroRun run{assembler_new(), {}};
  run.assembler.source_path = "main.asm";
  auto first = asm_assemble_in_memory(run.assembler, text, "main.asm");
  run.result = first ? asm_pass_driver(run.assembler) : first;
  return run;
}

const AsmDiagnostic* find_error(const Assembler& a, std::uint32_t code) {
  for (const AsmDiagnostic& d : a.errors)
    if (d.code == code) return &d;
  return nullptr;
}

TEST(MacroExpansion, LocalLabelsAreNamedPerExpansionAndStayLocal) {
  auto run = run_program(
      "  org $8000\n"
      "  macro wait\n"
      ".loop djnz .loop\n"
      "  endm\n"
      "main:\n"
      "  wait\n"
      "  wait\n"
      "  rep 2\n"
      ".x jr .x\n"
      "  endr\n"
      "  rep 1\n"
      ".x nop\n"
      "  endr\n"
      "after: nop\n");
  ASSERT_TRUE(run.result) << diag_line(run.result.error());
  const auto& labels = run.assembler.ctx.symbols.labels();
  EXPECT_EQ(labels.at("main.wait__loop__0"), 0x8000);
  EXPECT_EQ(labels.at("main.wait__loop__1"), 0x8002);
  // Two REP blocks in a row take serial numbers 0 and 1; each repetition its own name.
  EXPECT_EQ(labels.at("main.REP0__x__0"), 0x8004);
  EXPECT_EQ(labels.at("main.REP0__x__1"), 0x8006);
  EXPECT_EQ(labels.at("main.REP1__x__0"), 0x8008);
  // None of them ended main's extent: it runs up to the next global label.
  EXPECT_EQ(run.assembler.ctx.symbols.extents().at("main").end, 0x8009);
  EXPECT_EQ(run.assembler.macros.rep_counter, 2u);
}

TEST(MacroExpansion, HelpTexts) {
  struct Case {
    const char* program;
    std::uint32_t code;
    const char* help;
  };
  const Case cases[] = {
      {"  macro f\n  f\n  endm\n  f\n", 1116, "a macro that invokes itself never ends"},
      {"  rep 2, db 1\n", 1125,
       "only an instruction can be repeated. A run of identical bytes is `DS <count>, <fill>`"},
      {"  rep 2 nop\n", 1127, "write `REP 32, ldi`, or open a block with `REP 32`"},
      {"  macro fetchx\n  endm\n  fetchy\n", 1093, "did you mean `fetchx`?"},
      // Of equally near macros, the one defined first; a farther one defined before them does not count.
      {"  macro fetchxx\n  endm\n  macro fetchz\n  endm\n  macro fetchx\n  endm\n  fetchy\n", 1093,
       "did you mean `fetchz`?"},
      {"  macro mac\n  nop\n", 1074, "close it with `ENDM or END`"},
      {"  macro mac {\n  nop\n", 1074, "close it with `ENDM, END or a closing brace`"},
  };
  for (const Case& c : cases) {
    auto run = run_program(c.program);
    const AsmDiagnostic* diag = find_error(run.assembler, c.code);
    ASSERT_NE(diag, nullptr) << c.program;
    EXPECT_EQ(diag->help.value_or(""), c.help) << c.program;
  }
}

TEST(MacroExpansion, ErrorsOfExpandedLinesPointAtTheBodyWithANoteAtTheCall) {
  auto run = run_program(
      "  org $8000\n"
      "  macro bad v\n"
      "  nop\n"
      "  ld a, v\n"
      "  endm\n"
      "  bad \"s\"\n"
      "  bad 1\n"
      "  macro outer\n"
      "  bad 2\n"
      "  ld a, \"t\"\n"
      "  endm\n"
      "  outer\n");
  ASSERT_FALSE(run.result);
  const auto& errors = run.assembler.errors;
  ASSERT_EQ(errors.size(), 2u) << diag_line(errors.front());
  // A string argument is refused at the call.
  EXPECT_EQ(diag_line(errors[0]), "6:7 1021 invalid expression");
  // The failing line of `outer` is its own body line 10, assembled at line 12.
  EXPECT_EQ(diag_line(errors[1]), "10:9 1008 invalid instruction");
  EXPECT_EQ(errors[1].source_line, "  ld a, \"t\"");
  ASSERT_EQ(errors[1].notes.size(), 1u);
  EXPECT_EQ(errors[1].notes[0].text, kAssembledHereNote);
  EXPECT_EQ(errors[1].notes[0].line, 12);
  // Nothing is left in the replay queue and the session holds the last source line again.
  EXPECT_TRUE(run.assembler.macros.expansions.empty());
  EXPECT_FALSE(run.assembler.macros.expansion_pending);
  EXPECT_EQ(run.assembler.macros.expansion_depth, 0u);
  EXPECT_FALSE(run.assembler.ctx.session.macro_name);
}

TEST(MacroExpansion, BracedDefinitionEndsAtALoneBraceAndDiscardedBodiesAreSkipped) {
  auto run = run_program(
      "  org $8000\n"
      "  macro twice x {\n"
      "  db x, x\n"
      "  }\n"
      "  twice 4\n"
      "  macro ld\n"      // rejected: its body is dropped up to ENDM
      "  db 99\n"
      "  endm\n"
      "  twice 5\n");
  EXPECT_THAT(run.assembler.errors.size(), 1u);
  EXPECT_FALSE(run.assembler.macros.recording);
  EXPECT_EQ(run.assembler.macros.definitions.at("twice").params, (std::vector<std::string>{"x"}));
  const MemoryModel& memory = run.assembler.emitter.memory;
  ASSERT_TRUE(memory.written_range);
  EXPECT_EQ(memory.written_range->second - memory.written_range->first + 1, 4);
}

TEST(MacroExpansion, MacrosDefinedInAModuleAreFoundByTheirShortNameInside) {
  Assembler a = assembler_new();
  a.macros.definitions["k.m"] = MacroDefinition{};
  a.macros.definitions["m2"] = MacroDefinition{};
  EXPECT_FALSE(macro_find_in_scope(a, "m"));
  EXPECT_EQ(macro_find_in_scope(a, "k.m").value_or(""), "k.m");
  module_stack_push(a.ctx.session, "k", 0);
  a.ctx.session.scope.module_path = "k";
  EXPECT_EQ(macro_find_in_scope(a, "m").value_or(""), "k.m");
  EXPECT_EQ(macro_find_in_scope(a, "m2").value_or(""), "m2");
}

// --- Token rewrites ------------------------------------------------------------------------

Token id(const char* name) { return Token::identifier(name); }
Token num(std::int64_t v) { return Token::num(v); }
Token op(Operator o) { return Token::op(o); }

TEST(MacroSubstitute, MarksParametersOnlyWhereTheyAreIdentifiers) {
  const std::vector<std::string> params{"x", "y"};
  const auto marked = macro_param_mark(
      {id("x"), Token::global_ref("x"), Token::group({id("y")}), Token::sizeof_call("x", false), id("z")}, params);
  EXPECT_EQ(marked[0], Token::macro_param("x"));
  EXPECT_EQ(marked[1], Token::global_ref("x"));
  EXPECT_EQ(marked[2], Token::group({Token::macro_param("y")}));
  EXPECT_EQ(marked[3], Token::sizeof_call("x", false));
  EXPECT_EQ(marked[4], id("z"));
}

TEST(MacroSubstitute, ArgumentsGoIntoGroupsInTheGroupsOrder) {
  // table-1 as the argument of (x) and of (x+2); a Group holds its tokens last first.
  const MacroArgBinding binding{{"x", {id("table"), op(Operator::Minus), num(1)}}};
  const auto one = macro_param_substitute({Token::group({Token::macro_param("x")})}, binding, {});
  EXPECT_EQ(one[0], Token::group({num(1), op(Operator::Minus), id("table")}));
  const auto two = macro_param_substitute(
      {Token::group({num(2), op(Operator::Plus), Token::macro_param("x")})}, binding, {});
  EXPECT_EQ(two[0], Token::group({num(2), op(Operator::Plus), num(1), op(Operator::Minus), id("table")}));
  // An Indexed list is in source order.
  const auto indexed =
      macro_param_substitute({Token::indexed(RegPair::IX, {num(0), op(Operator::Plus), Token::macro_param("x")})},
                             binding, {});
  EXPECT_EQ(indexed[0], Token::indexed(RegPair::IX, {num(0), op(Operator::Plus), id("table"),
                                                      op(Operator::Minus), num(1)}));
}

TEST(MacroSubstitute, EmptyArgumentsSizeofAndLocalLabels) {
  const MacroArgBinding binding{{"e", {}}, {"g", {Token::global_ref("thing")}}, {"s", {id("a"), op(Operator::Plus)}}};
  const LocalLabelMap locals{{".loop", ".m__loop__3"}};
  const auto out = macro_param_substitute({Token::macro_param("e"), Token::sizeof_call("g", false),
                                           Token::sizeof_call("s", false), id(".loop:"), id(".loop::"), id(".other")},
                                          binding, locals);
  EXPECT_THAT(out, ElementsAre(Token::sizeof_call("thing", true), Token::sizeof_call("s", false), id(".m__loop__3"),
                               id(".m__loop__3"), id(".other")));
}

TEST(MacroSubstitute, RepNamesDropLeadingPointsAndColonsButStayLocal) {
  EXPECT_EQ(rep_local_name("..loop:", 7, 2), ".REP7__loop__2");
  const auto out = rep_label_mangle({id(".loop:"), Token::group({id(".loop")}), id(".outer")}, {".loop"}, 7, 2);
  // Names the body does not define keep their meaning in the enclosing scope.
  EXPECT_THAT(out, ElementsAre(id(".REP7__loop__2"), Token::group({id(".REP7__loop__2")}), id(".outer")));
}

}  // namespace
}  // namespace morvane
