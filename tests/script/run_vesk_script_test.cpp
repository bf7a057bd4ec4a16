// Running a script: compilation and its cache, adoption of what a run did, the
// script library with its shadow warnings, error mapping and printed output.
#include <gtest/gtest.h>

#include "script_fixture.hpp"

namespace morvane {
namespace {

using testing_support::ScriptFixture;

// `run_vesk_script` returns the changes, and the fixture then applies them. The checks on
// `out.adoption` therefore look at what was handed back, and those on `f.ctx` and `f.image` at
// what adopting it did.
TEST(RunVeskScript, SuccessfulRunHandsBackEverythingItChanged) {
  ScriptFixture f;
  f.place_at(0x8000);
  // Stands for a poke made earlier in the assembly. Adopting the run has to add to this list and
  // not replace it.
  f.ctx.pokes.push_back(PokeRecord{0x9000, 1, kDefaultSlotPages});
  VeskRunOutcome out = f.run(
      "ctx:define_label('start', 0x8000)\n"
      "ctx:define_constant('name', 'demo')\n"
      "ctx:poke(0x9001, 2)\n"
      "ctx:emit_bytes({0xC9, 0x00, 0x01})\n"
      "ctx.bank = 3\n"
      "ctx:warn('w')\n");
  ASSERT_TRUE(out.ok()) << out.error->message;
  ASSERT_TRUE(out.adoption.has_value());
  EXPECT_EQ(out.adoption->code_length_before, 0u);
  EXPECT_EQ(out.adoption->emitted, (std::vector<std::uint8_t>{0xC9, 0x00, 0x01}));
  EXPECT_EQ(out.adoption->warnings.size(), 1u);
  EXPECT_EQ(f.ctx.symbols.labels().at("start"), 0x8000);
  EXPECT_EQ(f.ctx.symbols.constants().at("name").string(), "demo");
  ASSERT_EQ(f.ctx.pokes.size(), 2u);  // the earlier poke stays, the script's follows
  EXPECT_EQ(f.ctx.pokes[1].address, 0x9001);
  EXPECT_EQ(f.ctx.session.bank, 3);
  EXPECT_EQ(f.ctx.session.location, 0x8003);
  // The location moves on by the three emitted bytes, while the statement's own address stays
  // where the statement began.
  EXPECT_EQ(f.ctx.session.statement_location, 0x8000);
  // The poke in the script adds nothing here: three bytes were emitted, so the code is three bytes
  // long.
  EXPECT_EQ(f.image.code.size(), 3u);
}

TEST(RunVeskScript, ScriptSeesTheBytesAssembledSoFarAndEmitsAfterThem) {
  ScriptFixture f;
  f.place_at(0x8000);
  // Puts one assembled byte into the image by hand. The session's location is separate from the
  // image, so the next line has to advance it to match.
  ASSERT_TRUE(mem_emit_byte(f.image, 0x3E, kDefaultSlotPages).ok());
  f.ctx.session.location = 0x8001;
  VeskRunOutcome out = f.run("ctx:emit_byte(ctx:peek(0x8000) + 1)");
  ASSERT_TRUE(out.ok());
  // `code_length_before` tells where the script's bytes begin in the code, and `emitted` leaves
  // out the byte that was already there. The script peeks 0x3E and emits 0x3F.
  EXPECT_EQ(out.adoption->code_length_before, 1u);
  EXPECT_EQ(out.adoption->emitted, (std::vector<std::uint8_t>{0x3F}));
  // Two bytes of code exist by now, yet `emitted` must be empty: it covers one run, not the whole
  // assembly.
  VeskRunOutcome nothing = f.run("local x = 1");
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing.adoption->emitted.empty());
}

// The script defines, emits and pokes before `nil + 1` stops it. All of that must be dropped, and
// the script must not enter the library either, or later runs would see its functions.
TEST(RunVeskScript, FailedRunKeepsNothing) {
  ScriptFixture f;
  f.place_at(0x8000);
  VeskRunOutcome out =
      f.run("ctx:define_label('a', 1)\nctx:emit_byte(1)\nctx:poke(1, 1)\nlocal x = nil + 1\n");
  ASSERT_FALSE(out.ok());
  EXPECT_FALSE(out.adoption.has_value());
  EXPECT_EQ(f.ctx.symbols.labels().count("a"), 0u);
  EXPECT_TRUE(f.ctx.pokes.empty());
  EXPECT_EQ(f.ctx.session.location, 0x8000);
  EXPECT_TRUE(f.ctx.script_library.with([](const auto& l) { return l.empty(); }));
}

// A script's first line counts as `line_base`, here 10, so line n of the script is reported as 10
// + n - 1 and an error on its third line as 12. Text given to `ctx:error` is reported as it stands
// with code 1080; compile errors and other failures get 1200 and a prefix. Source lines come back
// without the carriage return of a CRLF ending.
TEST(RunVeskScript, ErrorsMapToCodesAndScriptLines) {
  struct Case {
    const char* script;
    std::uint32_t code;
    const char* message;
    std::int64_t line;
    const char* source_line;
  } cases[] = {
      {"local a = 1\nlocal b = = 2\n", 1200, "Vesk compilation error: unexpected symbol near '='", 11,
       "local b = = 2"},
      {"local a = 1\r\n\r\nlocal t = nil; t.x = 1\r\n", 1200,
       "Vesk script error: attempt to index a nil value (local 't')", 12, "local t = nil; t.x = 1"},
      {"ctx:define_label('a', 1)\n\nctx:error('bad value')", 1080, "bad value", 12, "ctx:error('bad value')"},
      // The text given to `error` is reported even when the script caught it and failed later.
      {"pcall(ctx.error, ctx, 'first')\nlocal x = {} .. 1", 1080, "first", 11, "local x = {} .. 1"},
      {"error('plain lua error')", 1200, "Vesk script error: plain lua error", 10,
       "error('plain lua error')"},
      {"error({})", 1200, "Vesk script error: (error object is a table value)", 10, "error({})"},
      {"ctx = 5", 1200,
       "Vesk script error: `ctx` holds an integer value at the end of the script instead of the context, so "
       "nothing the script did was kept",
       10, "ctx = 5"},
  };
  // Each case needs its own fixture, since a successful or half-finished case must not influence
  // the next one's context.
  for (const Case& c : cases) {
    ScriptFixture f;
    VeskRunOutcome out = f.run(c.script);
    ASSERT_TRUE(out.error.has_value()) << c.script;
    EXPECT_EQ(out.error->severity, Severity::Error);
    EXPECT_EQ(out.error->code, c.code) << c.script;
    EXPECT_EQ(out.error->message, c.message) << c.script;
    EXPECT_EQ(out.error->file, "main.asm");
    EXPECT_EQ(out.error->line, c.line) << c.script;
    EXPECT_EQ(out.error->source_line, c.source_line) << c.script;
  }
}

// The script itself runs to its end without a Lua error. The run still counts as failed because
// the global `ctx` no longer holds the context then, and neither the label nor `helper` is kept.
TEST(RunVeskScript, ReplacingCtxKeepsNothing) {
  ScriptFixture f;
  VeskRunOutcome out = f.run("ctx:define_label('kept', 1)\nfunction helper() end\nctx = nil");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(f.ctx.symbols.labels().count("kept"), 0u);
  EXPECT_TRUE(f.ctx.script_library.with([](const auto& l) { return l.empty(); }));
}

// The cache goes by text and the library by run. Two runs of one text share a cache entry but make
// two library entries, even though that text defines no function.
TEST(RunVeskScript, EachTextIsCompiledOnce) {
  ScriptFixture f;
  auto cached = [&] { return f.ctx.script_cache.with([](const auto& c) { return c.size(); }); };
  ASSERT_TRUE(f.run("ctx:emit_byte(1)").ok());
  const auto first = f.ctx.script_cache.with([](const auto& c) { return c.begin()->second; });
  ASSERT_TRUE(f.run("ctx:emit_byte(1)").ok());
  EXPECT_EQ(cached(), 1u);
  EXPECT_EQ(f.ctx.script_cache.with([](const auto& c) { return c.begin()->second; }), first);
  // A text that does not compile must leave no trace in the cache or the library.
  EXPECT_FALSE(f.run("syntax error here").ok());
  EXPECT_EQ(cached(), 1u);
  EXPECT_EQ(f.ctx.script_library.with([](const auto& l) { return l.size(); }), 2u);
}

TEST(RunVeskScript, FunctionsOfEarlierScriptsStayAvailable) {
  ScriptFixture f;
  f.place_at(0x8000);
  // `twice` uses a local of its script, which must still be alive when a later script calls it.
  // `put` names the global `ctx`, which has to mean the context of the calling run.
  ASSERT_EQ(
      f.run_ok("local step = 2\nfunction twice(x) return x * step end\nfunction put(b) ctx:emit_byte(b) end"),
      "");
  VeskRunOutcome out = f.run("put(twice(21))");
  ASSERT_TRUE(out.ok()) << out.error->message;
  // The library function wrote through the context of the run that called it.
  EXPECT_EQ(out.adoption->emitted, (std::vector<std::uint8_t>{42}));
  // The same cached text run twice keeps both runs' functions apart.
  ASSERT_EQ(f.run_ok("counter = (counter or 0) + 1\nfunction which() return counter end"), "");
  ASSERT_EQ(f.run_ok("ctx:define_constant('c', which())"), "");
  EXPECT_EQ(f.ctx.symbols.constants().at("c").number(), 1);
}

// The failed script sets globals in three ways: through `_G`, as a function in `_G`, and by plain
// assignment. If one of them survived, the sum stored as `seen` would not be 0.
TEST(RunVeskScript, GlobalsOfAFailedRunDoNotLeakIntoLaterRuns) {
  ScriptFixture f;
  EXPECT_FALSE(f.run("_G.leak = 1\nfunction _G.helper() end\nleak2 = 2\nerror('stop')").ok());
  // The second label checks the other direction: reading `_G` by a computed name still finds
  // `math` and gives nil for a name nobody set.
  EXPECT_EQ(f.run_ok("ctx:define_label('seen', (leak or 0) + (leak2 or 0) + (helper and 1 or 0))\n"
                     "ctx:define_label('dynamic', _G['math'] and _G['put_here'] == nil and 1 or 0)"),
            "");
  EXPECT_EQ(f.ctx.symbols.labels().at("seen"), 0);
  EXPECT_EQ(f.ctx.symbols.labels().at("dynamic"), 1);
}

// Unlike a function that names the global `ctx`, `use_saved` holds on to the object of its own
// run. That object must answer with an error once its run has been adopted, since a write through
// it could no longer be handed back.
TEST(RunVeskScript, KeptContextOfAnEndedRunCannotBeUsed) {
  ScriptFixture f;
  ASSERT_EQ(f.run_ok("saved = ctx\nfunction use_saved() saved:emit_byte(1) end"), "");
  EXPECT_EQ(f.error_of("use_saved()"),
            "Vesk script error: this `ctx` belongs to a script run that has ended");
}

TEST(RunVeskScript, SeparateAssembliesDoNotShareFunctions) {
  ScriptFixture a;
  ScriptFixture b;
  ASSERT_EQ(a.run_ok("function only_in_a() return 1 end"), "");
  EXPECT_EQ(b.error_of("only_in_a()"), "Vesk script error: attempt to call a nil value (global 'only_in_a')");
}

// Defining `f` again from the same origin stays silent, so a block that is assembled repeatedly
// does not warn about itself. From another origin `f` warns, while `g` is new and does not. The
// message names the new definition first and the one it hides second.
TEST(RunVeskScript, ShadowedFunctionsWarnOnlyAcrossOrigins) {
  ScriptFixture f;
  EXPECT_TRUE(f.run("function f() return 1 end", "the !vesk block at main.asm:3").shadow_warnings.empty());
  EXPECT_TRUE(f.run("function f() return 1 end", "the !vesk block at main.asm:3").shadow_warnings.empty());
  VeskRunOutcome other = f.run("function f() return 2 end\nfunction g() end", "lib/util.vesk");
  ASSERT_EQ(other.shadow_warnings.size(), 1u);
  EXPECT_EQ(other.shadow_warnings[0].kind(), AsmErrorKind::ScriptFunctionShadowed);
  EXPECT_EQ(asm_error_message(other.shadow_warnings[0]),
            "Vesk function `f` in lib/util.vesk shadows the definition in the !vesk block at main.asm:3");
}

// The `return` stands in an `if` block because Lua accepts it only as the last statement of a
// block. The value 5 is ignored, and what was done before the return is kept.
TEST(RunVeskScript, TopLevelReturnEndsTheRunNormally) {
  ScriptFixture f;
  ASSERT_EQ(f.run_ok("ctx:define_label('a', 1)\nif true then return 5 end\nctx:define_label('b', 1)"), "");
  EXPECT_EQ(f.ctx.symbols.labels().count("a"), 1u);
  EXPECT_EQ(f.ctx.symbols.labels().count("b"), 0u);
}

TEST(RunVeskScript, PrintedLinesBecomeMessagesAtTheFirstLine) {
  ScriptFixture f;
  VeskRunOutcome out = f.run("\nprint('x', 1, nil)\nprint(ctx)\nerror('stop')");
  ASSERT_FALSE(out.ok());  // printed output is reported even when the run fails
  ASSERT_EQ(out.printed.size(), 2u);
  EXPECT_EQ(out.printed[0].severity, Severity::Message);
  EXPECT_EQ(out.printed[0].code, 1081u);
  EXPECT_EQ(out.printed[0].message, "x\t1\tnil");
  EXPECT_EQ(out.printed[0].line, 10);
  EXPECT_EQ(out.printed[1].message, "AssemblerContext");
  // The lines were moved out of the context's buffer, so the next run does not report them again.
  EXPECT_TRUE(f.ctx.script_output.with([](const auto& l) { return l.empty(); }));
}

// 25 printed lines give 20 messages and one more that counts the remaining 5, hence 21.
TEST(RunVeskScript, PrintedLinesAreCappedAtTwenty) {
  ScriptFixture f;
  VeskRunOutcome out = f.run("for i = 1, 25 do print('line ' .. i) end");
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out.printed.size(), 21u);
  EXPECT_EQ(out.printed[19].message, "line 20");
  EXPECT_EQ(out.printed[20].message, "5 more lines, printed to stderr");
  EXPECT_EQ(out.printed[20].severity, Severity::Message);
}

// Lines can also be left in the buffer outside a script run. With no position given, they are
// placed at the session's current line and carry its text.
TEST(RunVeskScript, OutputOfStatementsLiesAtTheCurrentPosition) {
  ScriptFixture f;
  f.ctx.script_output.with([](auto& l) { l = {"from an expression"}; });
  std::vector<AsmDiagnostic> d = script_output_diagnostics(f.ctx, std::nullopt, 0);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].severity, Severity::Message);
  EXPECT_EQ(d[0].code, 1081u);
  EXPECT_EQ(d[0].line, 10);
  EXPECT_EQ(d[0].source_line, "  !vesk {");
  // The first call emptied the buffer, so a second one has nothing to report.
  EXPECT_TRUE(script_output_diagnostics(f.ctx, std::nullopt, 0).empty());
}

// This context comes straight from the constructor, without `install_script_engine`. The run must
// come back with an error of code 1200 instead of relying on an engine that is not there.
TEST(RunVeskScript, ContextWithoutAnEngineFailsClearly) {
  AssemblerContext ctx = ctx_constructor();
  VeskRunOutcome out = run_vesk_script(ctx, ctx.emitter.memory, "local x = 1", "origin", 1);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->code, 1200u);
}

}  // namespace
}  // namespace morvane
