// `vesk(...)` calls from expressions: through the context's EvalContext operation,
// on a guarded copy, with the "did you mean" help of an undefined function.
#include <gtest/gtest.h>

#include "script_fixture.hpp"

namespace morvane {
namespace {

using testing_support::ScriptFixture;

// Calls script functions by name through the assembler context and checks the value or the
// AsmError that comes back. The fixture's constructor first runs one script that defines the small
// functions, so tests built on it only choose a name and argument tokens. Tests of lookup order
// and help text start from a plain ScriptFixture instead, because there the set of loaded scripts
// decides the result. Help is read from the diagnostic that ctx_error_at_current builds from the
// context and the error.
struct CallFixture : ScriptFixture {
  CallFixture() {
    EXPECT_EQ(run_ok("function twice(x) return x * 2 end\n"
                     "function echo(v) return v end\n"
                     "function yes() return true end\n"
                     "function half() return 3 / 2 end\n"
                     "function nothing() end\n"
                     "function spin() while true do end end\n"
                     "function fail() ctx:error('no can do') end\n"
                     "function emits() ctx:emit_byte(1) return 0 end\n"
                     "function sets_bank() ctx.bank = 1 return 0 end\n"
                     "function reads() ctx:warn('seen') print('printed') return ctx:peek(0) + "
                     "(ctx:get_label('here') or 0) end\n"),
              "");
  }
  Result<ExprValue, AsmError> call(const std::string& name, std::vector<Token> args = {}) {
    return ctx.call_script_function(name, args);
  }
};

// An identifier token is looked up before the call: `n` gives 5 and so 10, `here` gives 0x100 and
// so 0x200, while an unknown name arrives as a string. `reads` shows that peeking, label lookup,
// warnings and printing are allowed in an expression.
TEST(VeskCall, ArgumentsAndResults) {
  CallFixture f;
  f.ctx.symbols.constants()["n"] = ExprValue(5);
  f.ctx.symbols.labels()["here"] = 0x100;
  struct Case {
    const char* function;
    std::vector<Token> args;
    ExprValue expected;
  } cases[] = {
      {"twice", {Token::num(21)}, ExprValue(42)},
      {"twice", {Token::identifier("n")}, ExprValue(10)},
      {"twice", {Token::identifier("here")}, ExprValue(0x200)},
      {"echo", {Token::identifier("undefined_name")}, ExprValue(std::string("undefined_name"))},
      // Other tokens pass their display text.
      {"echo", {Token::str("text")}, ExprValue(std::string("\"text\""))},
      {"reads", {}, ExprValue(0x100)},
  };
  // The ASSERT comes before value(), which needs a successful result, so a failed call ends the
  // test with its message.
  for (const Case& c : cases) {
    auto r = f.call(c.function, c.args);
    ASSERT_TRUE(r.ok()) << c.function << ": " << asm_error_message(r.error());
    EXPECT_EQ(r.value(), c.expected) << c.function;
  }
}

// Code 1058 covers a result of the wrong type, 1200 a call that fails while running, and 1088 a
// name that is not found. `util.twice` is undefined although `twice` exists, since a prefix must
// match a loaded script file.
TEST(VeskCall, FailuresMapToTheirErrors) {
  CallFixture f;
  struct Case {
    const char* function;
    std::uint32_t code;
    const char* message;
  } cases[] = {
      {"yes", 1058, "General error: Vesk function `yes` returned boolean, expected a number or a string"},
      {"half", 1058, "General error: Vesk function `half` returned float, expected a number or a string"},
      {"nothing", 1058, "General error: Vesk function `nothing` returned nil, expected a number or a string"},
      {"spin", 1200, "Vesk function `spin` failed: operation limit of 100000 exceeded"},
      {"fail", 1200, "Vesk function `fail` failed: no can do"},
      {"emits", 1200,
       "Vesk function `emits` failed: `emit_byte()` cannot change assembler state from a `vesk()` "
       "expression. Use a "
       "`!vesk` block"},
      {"sets_bank", 1200,
       "Vesk function `sets_bank` failed: `bank =()` cannot change assembler state from a `vesk()` "
       "expression. Use "
       "a `!vesk` block"},
      {"missing", 1088, "undefined Vesk function `missing`"},
      {"util.twice", 1088, "undefined Vesk function `util.twice`"},
  };
  // All cases share one fixture, so `fail` also shows that the context still works after `spin`
  // ran into the operation limit.
  for (const Case& c : cases) {
    auto r = f.call(c.function);
    ASSERT_FALSE(r.ok()) << c.function;
    EXPECT_EQ(asm_error_code(r.error()), c.code) << c.function;
    EXPECT_EQ(asm_error_message(r.error()), c.message) << c.function;
  }
  // Nothing the calls did reached the context.
  EXPECT_TRUE(f.image.code.empty());
  // `sets_bank` tried to store 1. The expression flag below must be down again even though each of
  // these calls failed.
  EXPECT_EQ(f.ctx.session.bank, 0);
  EXPECT_FALSE(f.ctx.in_vesk_expression);
  EXPECT_TRUE(f.ctx.script_warnings.empty());
}

// `reads` both warns and prints, yet just the printed line comes out here, as a Message.
TEST(VeskCall, PrintedOutputWaitsForTheStatement) {
  CallFixture f;
  ASSERT_TRUE(f.call("reads").ok());
  std::vector<AsmDiagnostic> printed = script_output_diagnostics(f.ctx, std::nullopt, 0);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].message, "printed");
  EXPECT_EQ(printed[0].severity, Severity::Message);
}

// Both scripts define `v`. The later one answers the bare name without replacing the first, which
// stays reachable as `util.v`; the prefix is the file name without its directory and extension.
TEST(VeskCall, MostRecentScriptWinsAndPrefixesPickScriptFiles) {
  ScriptFixture f;
  ASSERT_EQ(f.run("function v() return 1 end", "lib/util.vesk").error.has_value(), false);
  ASSERT_EQ(f.run("function v() return 2 end", "the !vesk block at main.asm:4").error.has_value(), false);
  auto latest = f.ctx.call_script_function("v", {});
  ASSERT_TRUE(latest.ok());
  EXPECT_EQ(latest.value(), ExprValue(2));
  auto prefixed = f.ctx.call_script_function("util.v", {});
  ASSERT_TRUE(prefixed.ok());
  EXPECT_EQ(prefixed.value(), ExprValue(1));
}

TEST(VeskCall, UndefinedFunctionHelpNamesWhatIsLoaded) {
  ScriptFixture none;
  auto missing = none.ctx.call_script_function("draw", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(
      ctx_error_at_current(none.ctx, missing.error()).help,
      "no script is loaded above this line. Load one with `include \"file.vesk\"`, or define the function "
      "in a `!vesk` block");

  // `twice` is loaded without a file name, so it appears among the functions but not in the list
  // of scripts. Function names are listed in sorted order, `clear` before `cls`.
  ScriptFixture f;
  ASSERT_TRUE(f.run("function cls() end\nfunction clear() end", "src/util.vesk").ok());
  ASSERT_TRUE(f.run("function twice(x) return 2 * x end").ok());
  struct Case {
    const char* name;
    const char* help;
  } cases[] = {
      {"util.clr", "did you mean `vesk.util.cls`?"},
      {"util.zzzzzz", "`util.vesk` defines: clear, cls"},
      {"gfx.cls", "scripts loaded above this line: util"},
      {"twic", "did you mean `vesk.twice`?"},
      {"zzzzzzzz", "loaded scripts define: clear, cls, twice"},
  };
  for (const Case& c : cases) {
    auto r = f.ctx.call_script_function(c.name, {});
    ASSERT_FALSE(r.ok()) << c.name;
    const AsmDiagnostic d = ctx_error_at_current(f.ctx, r.error());
    EXPECT_EQ(d.code, 1088u);
    EXPECT_EQ(d.help, c.help) << c.name;
  }
}

// No script has run on this context, and the call must still return the ordinary
// undefined-function error.
TEST(VeskCall, ContextWithoutAnEngineFindsNoFunction) {
  AssemblerContext ctx = ctx_constructor();
  auto r = ctx.call_script_function("f", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(asm_error_code(r.error()), 1088u);
}

}  // namespace
}  // namespace morvane
