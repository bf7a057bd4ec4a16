// Scripts that would hang, exhaust memory or reach outside the sandbox end with a
// script error instead.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "script_fixture.hpp"

namespace morvane {
namespace {

using testing_support::ScriptFixture;

// The members are plain pointers, so strings built at run time have to outlive the call that uses
// them, as `memory` and `open` do below.
struct LimitCase {
  const char* name;
  const char* script;
  const char* message;  // the whole message after "Vesk script error: "
};

// Runs the cases one after another on the same fixture, so each also shows that the engine still
// works after the previous limit was hit. A failed `ASSERT_TRUE` leaves this function and skips
// the remaining cases, but the calling test goes on.
void expect_failures(ScriptFixture& f, std::initializer_list<LimitCase> cases) {
  for (const LimitCase& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    VeskRunOutcome out = f.run(c.script);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(out.error.has_value()) << c.name;
    EXPECT_EQ(out.error->code, 1200u) << c.name;
    EXPECT_EQ(out.error->message, std::string("Vesk script error: ") + c.message) << c.name;
    // Several scripts catch the error and then define `after`. Finding the label would mean that
    // the catch let them carry on.
    EXPECT_EQ(f.ctx.symbols.labels().count("after"), 0u) << c.name;
    // The time is compared after the run has returned, so this finds limits that act too late. A
    // script that never ended would hang the test here.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
  }
}

// `pcall`, `xpcall` and a `__close` handler are the places where a script could swallow the error
// or keep running while it unwinds. The limit has to end the run from inside each of them.
TEST(ScriptLimits, OperationLimitCannotBeCaught) {
  ScriptFixture f;
  expect_failures(
      f,
      {
          {"endless loop", "while true do end", "operation limit of 100000 exceeded"},
          {"caught endless loop",
           "local ok = pcall(function() while true do end end)\nctx:define_label('after', 1)",
           "operation limit of 100000 exceeded"},
          {"caught in a loop", "while true do pcall(function() while true do end end) end",
           "operation limit of 100000 exceeded"},
          {"xpcall with a handler",
           "xpcall(function() while true do end end, function(e) return e end)\nctx:define_label('after', 1)",
           "operation limit of 100000 exceeded"},
          {"closing for ever while unwinding",
           "local x <close> = setmetatable({}, {__close = function() while true do end end})\nerror('x')",
           "operation limit of 100000 exceeded"},
          {"endless recursion", "local function f() return 1 + f() end\nf()",
           "call depth limit of 64 exceeded"},
      });
  // A run within the limits still works after runs that hit them.
  EXPECT_EQ(f.run_ok("local n = 0 for i = 1, 1000 do n = n + i end ctx:define_label('after', n)"), "");
  // The sum of 1 to 1000 is 1000 * 1001 / 2, or 500500.
  EXPECT_EQ(f.ctx.symbols.labels().at("after"), 500500);
}

// `depth(60)` nests 61 calls, from 60 down to 0, and stays under 64. `depth(100)` would need 101.
// The second script finds `depth` in the library, left there by the first run.
TEST(ScriptLimits, CallDepthAllowsModerateRecursion) {
  ScriptFixture f;
  const char* define = "function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end\n";
  EXPECT_EQ(f.run_ok(std::string(define) + "ctx:define_label('d', depth(60))"), "");
  EXPECT_EQ(f.ctx.symbols.labels().at("d"), 60);
  EXPECT_EQ(f.error_of("depth(100)"), "Vesk script error: call depth limit of 64 exceeded");
}

TEST(ScriptLimits, MemoryBombsEndWithAnError) {
  ScriptEngineOptions options;
  // 4 shifted left by 20 is 4194304, the number that the expected message names.
  options.memory_limit = std::size_t{4} << 20;
  ScriptFixture f(options);
  const std::string memory = "script memory limit of 4194304 bytes exceeded";
  // The first three scripts allocate until the limit stops them. The last asks for 2^40 bytes in
  // one call and gets a message of its own from `string.rep`.
  expect_failures(
      f,
      {
          {"table growth", "local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(1000) .. i end", memory.c_str()},
          {"caught table growth",
           "pcall(function() local t = {} while true do t[#t + 1] = ('x'):rep(512) .. #t end end)\n"
           "ctx:define_label('after', 1)",
           memory.c_str()},
          {"string doubling", "local s = 'x' while true do s = s .. s end", memory.c_str()},
          {"huge repetition", "local s = ('x'):rep(1 << 40)",
           "string.rep: the result would be larger than the script memory limit"},
      });
  // Repeating nothing many times is instant.
  EXPECT_EQ(f.run_ok("local s = (''):rep(math.maxinteger) .. ('x'):rep(0)"), "");
  // Separators count towards the result: 1000 letters and 999 commas make 1999 bytes, well inside
  // the limit.
  EXPECT_EQ(f.run_ok("local s = ('x'):rep(1000, ',') ctx:define_label('after', #s)"), "");
}

// A single library call can do a great deal of work while the script itself executes few
// operations, so the operation limit is not enough. The cases reach three different guards: the
// cost of a pattern match, the work done inside string and table functions, and the running time.
TEST(ScriptLimits, WorkInsideLibraryFunctionsIsBounded) {
  ScriptEngineOptions options;
  options.time_limit = std::chrono::milliseconds(300);
  ScriptFixture f(options);
  // Forty optional `a` followed by forty required ones make a backtracking matcher try a number of
  // splits that grows exponentially. In the last case each comparison has to go through two equal
  // strings of 16 MiB.
  expect_failures(
      f, {
             {"backtracking pattern", "string.find(('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40))",
              "pattern is too costly to match against a subject of 40 bytes; split the subject"},
             {"moving nothing for ever", "table.move({}, 1, math.maxinteger - 1, 2)",
              "too much work inside string or table functions"},
             {"slow comparisons",
              "local a, b = ('x'):rep(1 << 24), ('x'):rep(1 << 24) for i = 1, 1e5 do local same = a == b end",
              "the script ran longer than the limit of 300 ms"},
         });
  // Ordinary patterns must still work under these guards. Three words and the captured 12 give 3 *
  // 100 + 12, or 312. Assigning `gsub` to one local drops its second result, the count, which
  // `tonumber` would otherwise take as a base.
  EXPECT_EQ(f.run_ok("local n = 0 for w in ('a b c'):gmatch('%a+') do n = n + 1 end\n"
                     "local s = ('key = 12'):gsub('^(%w+)%s*=%s*(%d+)$', '%2')\n"
                     "ctx:define_label('after', n * 100 + tonumber(s))"),
            "");
  EXPECT_EQ(f.ctx.symbols.labels().at("after"), 312);
}

TEST(ScriptLimits, SandboxKeepsFilesProcessesAndCodeLoadingOut) {
  const std::filesystem::path probe = std::filesystem::temp_directory_path() / "morvane_script_probe.txt";
  // Removes what an earlier run may have left, so that a file found at the end can only have been
  // made since.
  std::filesystem::remove(probe);
  ScriptFixture f;
  const std::string open = "io.open('" + probe.string() + "', 'w')";
  // Missing libraries and missing functions fail differently: `io` is nil when indexed, `load` is
  // nil when called. `setmetatable` itself stays available and refuses just the `__gc` field,
  // since a finalizer could run outside the script's own flow.
  expect_failures(
      f, {
             {"io", open.c_str(), "attempt to index a nil value (global 'io')"},
             {"os", "os.execute('touch /tmp/x')", "attempt to index a nil value (global 'os')"},
             {"load", "load('return 1')()", "attempt to call a nil value (global 'load')"},
             {"dofile", "dofile('/etc/passwd')", "attempt to call a nil value (global 'dofile')"},
             {"loadfile", "loadfile('/etc/passwd')", "attempt to call a nil value (global 'loadfile')"},
             {"require", "require('os')", "attempt to call a nil value (global 'require')"},
             {"collectgarbage", "collectgarbage()", "attempt to call a nil value (global 'collectgarbage')"},
             {"debug", "debug.sethook()", "attempt to index a nil value (global 'debug')"},
             {"finalizer", "setmetatable({}, {__gc = function() while true do end end})",
              "__gc metamethods are not available to scripts"},
         });
  EXPECT_FALSE(std::filesystem::exists(probe));
  // Binary chunks are refused even when a text looks like one.
  VeskRunOutcome binary = f.run("\x1bLua");
  // The text starts with the signature of a precompiled Lua chunk. It must be turned away as a
  // compilation error; the rest of the message is left open.
  ASSERT_TRUE(binary.error.has_value());
  EXPECT_NE(binary.error->message.find("Vesk compilation error: "), std::string::npos);
}

}  // namespace
}  // namespace morvane
