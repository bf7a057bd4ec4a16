// The host functions and properties a script reaches through `ctx`.
#include <gtest/gtest.h>

#include "script_fixture.hpp"

namespace morvane {
namespace {

using testing_support::ScriptFixture;

// Reads the image directly, without going through a script. A bank that does not exist reads as 0,
// so a result of 0 does not prove that a byte was written.
std::uint8_t image_byte(const MemoryModel& image, std::int64_t address) {
  const MappedAddress at = mem_map_address(address, kDefaultSlotPages);
  const BankArray* bank = image.banks.find(at.bank);
  return bank ? (*bank)[at.offset] : 0;
}

// The text of a Lua expression's value, as tostring gives it, or the run's error.
std::string value_of(ScriptFixture& f, const std::string& expression) {
  // The text travels out of the script as a constant, because a run hands back changes to the
  // context and not a value. This leaves `result__` defined in the fixture after the call, and the
  // next call replaces it.
  VeskRunOutcome out = f.run("ctx:define_constant('result__', tostring(" + expression + "))");
  if (out.error) return "error: " + out.error->message;
  // `define_constant` ignores the current scope, so the plain name is found even when a test has
  // set a module path.
  return f.ctx.symbols.constants().at("result__").string();
}

// The same function can be reached as a property, as a method, through `ctx` with no argument, and
// as a global that takes `ctx`. Unknown names give nil and not an error. `asmpc` is a special
// case: `get_label` answers with the current location, 0x8000 or 32768, although `symbol_exists`
// says false.
TEST(HostApi, ReadingFunctionsAndPropertiesInEveryForm) {
  ScriptFixture f;
  f.place_at(0x8000);
  f.ctx.session.bank = 7;
  f.ctx.symbols.labels()["start"] = 0x8123;
  f.ctx.symbols.constants()["count"] = ExprValue(12);
  f.ctx.symbols.constants()["title"] = ExprValue(std::string("Game"));
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"to_hex(255)", "0xFF"},
      {"to_hex(0)", "0x0"},
      {"to_hex(-1)", "0xFFFFFFFFFFFFFFFF"},
      {"ctx.pass", "1"},
      {"ctx:get_pass()", "1"},
      {"ctx.get_pass()", "1"},
      {"get_pass(ctx)", "1"},
      {"ctx.pc", "32768"},
      {"ctx:get_pc()", "32768"},
      {"ctx.bank", "7"},
      {"get_bank(ctx)", "7"},
      {"ctx:get_label('start')", "33059"},
      {"ctx:get_label('nowhere')", "nil"},
      {"ctx:get_constant('count')", "12"},
      {"ctx:get_constant('title')", "Game"},
      {"math.type(ctx:get_constant('count'))", "integer"},
      {"ctx:get_constant('nothing')", "nil"},
      {"ctx:symbol_exists('count')", "true"},
      {"ctx:symbol_exists('start')", "true"},
      {"ctx:symbol_exists('asmpc')", "false"},
      {"ctx:get_label('asmpc')", "32768"},
      {"table.concat(ctx:label_names(), ',')", "start"},
      {"ctx:peek(0x4000)", "0"},
      {"tostring(ctx)", "AssemblerContext"},
      {"getmetatable(ctx)", "AssemblerContext"},
      {"ctx.no_such_function", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(f, c.expression), c.expected) << c.expression;
}

// Byte order puts capitals before small letters: `B` is 0x42, `a` is 0x61 and `b` is 0x62.
TEST(HostApi, NamesAreListedInByteOrder) {
  ScriptFixture f;
  EXPECT_EQ(f.run_ok("ctx:define_constant('b', 1) ctx:define_constant('B', 2) ctx:define_constant('a.x', 3)"),
            "");
  // Lua evaluates the list before `define_constant` is called, so `result__` is not in it yet. A
  // second `value_of` on this fixture would find it among the constants.
  EXPECT_EQ(value_of(f, "table.concat(ctx:constant_names(), ',')"), "B,a.x,b");
}

// The size is stored under the capital form of the name. Once the flag is set, `point` is folded
// to that form and found; before that, the spelling must match exactly.
TEST(HostApi, SizeLookupFoldsOnlyWhenCaseInsensitive) {
  ScriptFixture f;
  f.ctx.symbols.struct_sizes["POINT"] = 4;
  EXPECT_EQ(value_of(f, "ctx:get_sizeof('point')"), "nil");
  EXPECT_EQ(value_of(f, "ctx:get_sizeof('POINT')"), "4");
  f.ctx.symbols.case_insensitive = true;
  EXPECT_EQ(value_of(f, "ctx:get_sizeof('point')"), "4");
}

// With the module path `gfx`, the script's label is stored as plain `x`, not as `gfx.x`. Looking
// up `x` from inside the module then gives nil, so a script there does not find its own label by
// the name it just defined.
TEST(HostApi, DefinitionsIgnoreScopeWhileLookupsQualify) {
  ScriptFixture f;
  f.ctx.session.scope.module_path = "gfx";
  EXPECT_EQ(f.run_ok("ctx:define_label('x', 1) ctx:define_constant('t', 'text')"), "");
  EXPECT_EQ(f.ctx.symbols.labels().count("x"), 1u);
  EXPECT_EQ(f.ctx.symbols.labels().count("gfx.x"), 0u);
  EXPECT_EQ(f.ctx.symbols.constants().at("t").string(), "text");
  EXPECT_EQ(value_of(f, "ctx:get_label('x')"), "nil");
}

// The low eight bits remain: 300 - 256 is 44 and 301 - 256 is 45. The method and the property cut
// alike.
TEST(HostApi, BankIsCutToEightBits) {
  ScriptFixture f;
  EXPECT_EQ(f.run_ok("ctx:set_bank(300)"), "");
  EXPECT_EQ(f.ctx.session.bank, 44);
  EXPECT_EQ(f.run_ok("ctx.bank = 301"), "");
  EXPECT_EQ(f.ctx.session.bank, 45);
  EXPECT_EQ(f.run_ok("set_bank(ctx, 2)"), "");
  EXPECT_EQ(f.ctx.session.bank, 2);
}

// Values are cut to the width of the function: 0x1FF becomes 0xFF, and a word is written low byte
// first. `emit_string` writes one byte for each character, the low byte of its code point, so
// U+20AC gives 0xAC. The lone byte 0xFF is not valid UTF-8 and is passed on as it is.
TEST(HostApi, EmittedBytesAndTheLocationCounter) {
  struct Case {
    const char* script;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"ctx:emit_byte(0x1FF)", {0xFF}},
      {"ctx:emit_word(0x1234)", {0x34, 0x12}},
      {"ctx:emit_word(-1)", {0xFF, 0xFF}},
      {"ctx:emit_bytes({1, 2, 0x1FF})", {1, 2, 0xFF}},
      {"ctx:emit_bytes({})", {}},
      {"ctx:emit_string('A\\u{E9}\\u{20AC}')", {0x41, 0xE9, 0xAC}},
      {"ctx:emit_string('\\xFF')", {0xFF}},
      {"ctx:emit_string_zero('')", {0x00}},
      {"ctx:emit_string_zero('hi')", {'h', 'i', 0x00}},
      {"emit_byte(ctx, 3) ctx.emit_byte(4)", {3, 4}},
  };
  // A fresh fixture for each case makes the location start at 0x8000 again, which the address
  // checks below count on.
  for (const Case& c : cases) {
    ScriptFixture f;
    f.place_at(0x8000);
    VeskRunOutcome out = f.run(c.script);
    ASSERT_TRUE(out.ok()) << c.script << ": " << out.error->message;
    EXPECT_EQ(out.adoption->emitted, c.bytes) << c.script;
    EXPECT_EQ(f.ctx.session.location, 0x8000 + static_cast<std::int64_t>(c.bytes.size())) << c.script;
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
      EXPECT_EQ(image_byte(f.image, 0x8000 + static_cast<std::int64_t>(i)), c.bytes[i]) << c.script;
  }
}

// A poke does not go through the emitted code: `image.code` stays empty, while the image holds the
// byte and the context gets a record. The value is cut before it is recorded, 0x1AB to 0xAB, which
// the last check reads back as 171. Address 0x18002 lands on 0x8002, 0x10000 lower.
TEST(HostApi, PokeWritesStraightIntoTheImageAndIsRecorded) {
  ScriptFixture f;
  EXPECT_EQ(f.run_ok("ctx:poke(0x8001, 0x1AB) ctx:poke(0x18002, 7)"), "");
  ASSERT_EQ(f.ctx.pokes.size(), 2u);
  EXPECT_EQ(f.ctx.pokes[0], (PokeRecord{0x8001, 0xAB, kDefaultSlotPages}));
  EXPECT_EQ(f.ctx.pokes[1].address, 0x18002);  // kept as given; mapping wraps it
  EXPECT_EQ(image_byte(f.image, 0x8001), 0xAB);
  EXPECT_EQ(image_byte(f.image, 0x8002), 7);
  EXPECT_TRUE(f.image.code.empty());
  EXPECT_EQ(value_of(f, "ctx:peek(0x8001)"), "171");
}

// A failed emission leaves no bytes behind, not even the valid elements in front of the bad one.
// The string '2' is refused too, although Lua's own arithmetic would turn it into a number.
TEST(HostApi, EmissionFailures) {
  ScriptFixture f;
  f.image.code_size_limit = 2;
  EXPECT_EQ(f.error_of("ctx:emit_bytes({1, 2, 3})"), "Vesk script error: emit: code size limit exceeded");
  EXPECT_EQ(f.error_of("ctx:emit_bytes({1, 2.5})"),
            "Vesk script error: emit_bytes: array must contain integers");
  EXPECT_EQ(f.error_of("ctx:emit_bytes({1, '2'})"),
            "Vesk script error: emit_bytes: array must contain integers");
  EXPECT_TRUE(f.image.code.empty());
}

// Argument numbers and counts leave out the context in a method call, so the value in
// `ctx:emit_byte('1')` is #1 and one argument is expected. In the global form the context itself
// is #1. The float 1.0 is refused for an integer even though it is whole.
TEST(HostApi, ArgumentsOfAnotherTypeOrCountAreRefused) {
  ScriptFixture f;
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"ctx:define_constant('x', 1.5)",
       "bad argument #2 to 'define_constant' (integer or string expected, got float)"},
      {"ctx:emit_byte('1')", "bad argument #1 to 'emit_byte' (integer expected, got string)"},
      {"ctx:emit_byte()", "wrong number of arguments to 'emit_byte' (expected 1, got 0)"},
      {"ctx:get_label(1)", "bad argument #1 to 'get_label' (string expected, got integer)"},
      {"to_hex(1.0)", "bad argument #1 to 'to_hex' (integer expected, got float)"},
      {"emit_byte(1)", "bad argument #1 to 'emit_byte' (AssemblerContext expected, got integer)"},
      {"ctx.pc = 5", "property `pc` of AssemblerContext is read-only"},
      {"ctx.colour = 5", "AssemblerContext has no property `colour` to set"},
  };
  // One fixture serves all the cases, because a failed run leaves the context as it was. A script
  // that wrongly succeeds gives "<no error>" and so fails the comparison.
  for (const Case& c : cases) EXPECT_EQ(f.error_of(c.script), std::string("Vesk script error: ") + c.message);
}

TEST(HostApi, WarnMakesAWarningAtTheCurrentStatement) {
  ScriptFixture f;
  VeskRunOutcome out = f.run("ctx:warn('check `x` here') warn(ctx, 'again')");
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out.adoption->warnings.size(), 2u);
  const AsmDiagnostic& w = out.adoption->warnings[0];
  EXPECT_EQ(w.severity, Severity::Warning);
  EXPECT_EQ(w.code, 1080u);
  EXPECT_EQ(w.message, "check `x` here");
  EXPECT_EQ(w.file, "main.asm");
  EXPECT_EQ(w.line, 10);
  EXPECT_EQ(out.adoption->warnings[1].message, "again");
}

// `error` and `warn` act on the assembler when they are given the context. Without it they must
// behave as in plain Lua: level 0 adds no position to the message, an error value that is a table
// arrives as a table, and '@off' is a control message.
TEST(HostApi, LuaErrorAndWarnKeepTheirMeaningWithoutAContext) {
  ScriptFixture f;
  EXPECT_EQ(value_of(f, "select(2, pcall(error, 'plain', 0))"), "plain");
  EXPECT_EQ(value_of(f, "type(select(2, pcall(error, {})))"), "table");
  EXPECT_EQ(f.run_ok("warn('@off')"), "");
  // The plain errors above were caught and never named the context, so no script error may remain
  // recorded.
  EXPECT_FALSE(f.ctx.script_error.has_value());
}

}  // namespace
}  // namespace morvane
