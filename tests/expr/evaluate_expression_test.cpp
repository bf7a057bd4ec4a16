// The evaluator over a table-backed context: arithmetic and its wrapping, shifts,
// division, comparisons, short-circuit, strings, every lookup kind, the errors with
// their messages, and the references noted along the way.
#include "expr/evaluate_expression.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "expr/parse_expression.hpp"
#include "expr_test_util.hpp"
#include "table_context.hpp"

namespace morvane {
namespace {

using testing::operand_tokens;
using testing::TableContext;

// The two ends of the signed 64-bit range, where wrapping shows. The texts below spell the lower
// one as (-9223372036854775807-1), since 9223372036854775808 without its sign does not fit the
// type.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Puts strings in quotes, so the number 5 and the string "5" do not compare equal and a failed
// check shows which kind of value came out.
std::string show(const ExprValue& v) {
  return v.is_number() ? std::to_string(v.number()) : "\"" + v.string() + "\"";
}

// Holds one set of names for all the tests. Some are there twice on purpose: `dup` is a constant 1
// and a label 2, which shows the lookup order, and `Point` has size 4 or 6, which shows whether
// `@` reached the global table.
class Evaluate : public ::testing::Test {
 protected:
  Evaluate() {
    ctx.address = 0x8000;
    ctx.labels = {{"start", 0x8000}, {"loop", 0x8010}, {"dup", 2}, {"lib.util", 0x9000}, {"lib.api", 0x9100}};
    // `accented` is five bytes of UTF-8 but three characters, so `sizeof` gives a different answer
    // depending on which of them it counts.
    ctx.constants = {{"five", ExprValue(5)},
                     {"greeting", ExprValue("hello")},
                     {"accented", ExprValue("\xC3\xA9t\xC3\xA9")},
                     {"dup", ExprValue(1)},
                     {"biggest", ExprValue(kMax)}};
    ctx.externs = {"ext"};
    ctx.struct_sizes = {{"Point", 4}};
    ctx.global_struct_sizes = {{"Point", 6}};
    ctx.suffixes = {{{static_cast<int>(PseudoSuffix::Bank), "start"}, 5},
                    {{static_cast<int>(PseudoSuffix::Page), "start"}, 11}};
    ctx.private_names = {{"lib.util", LibraryPrivacy{"util", "lib"}}};
    ctx.script_functions = {{"answer", ExprValue(42)}, {"name", ExprValue("zx")}};
  }

  // Parses and evaluates in one step. A text that does not parse fails the test here, so a case
  // that expects an evaluation error cannot pass on a parse error. Notes and script calls pile up
  // in the shared context until the caller clears them.
  Result<ExprValue, AsmError> eval(const std::string& text) {
    auto tree = parse_expression(operand_tokens(text));
    if (!tree) {
      ADD_FAILURE() << "does not parse: " << text;
      return Err{std::move(tree).error()};
    }
    return evaluate_expression(*tree, ctx);
  }

  // Built anew for each test, so a test may change it without affecting the others; the cases
  // inside one test share it.
  TableContext ctx;
};

TEST_F(Evaluate, ComputesValues) {
  struct Case {
    const char* text;
    ExprValue value;
  };
  // Results keep the low 64 bits: 0x100000000 * 0x100000000 is 2 to the power 64, which leaves 0,
  // and biggest+1 lands on kMin. A right shift by 100 leaves only copies of the sign, -1 or 0. In
  // the short-circuit rows `undefined` is a name found in no table, so reading it would turn the
  // row into an error.
  const Case cases[] = {
      // Division rounds towards zero; the one overflowing quotient wraps.
      {"7/2", 3},
      {"-7/2", -3},
      {"7/-2", -3},
      {"(-9223372036854775807-1)/-1", kMin},
      // Wrapping arithmetic.
      {"biggest+1", kMin},
      {"-(-9223372036854775807-1)", kMin},
      {"(-9223372036854775807-1)*-1", kMin},
      {"0x100000000 * 0x100000000", 0},
      {"1-2", -1},
      // Shifts: left drops bits, right copies the sign, large counts saturate.
      {"3<<2", 12},
      {"1<<63", kMin},
      {"1<<64", 0},
      {"1<<1000", 0},
      {"0x4000000000000000 << 2", 0},
      {"-1>>100", -1},
      {"256>>100", 0},
      {"-256>>4", -16},
      {"biggest>>63", 0},
      // Comparisons are signed and give 1 or 0.
      {"-1<1", 1},
      {"1>2", 0},
      {"2>=2", 1},
      {"1<=0", 0},
      {"3=3", 1},
      {"3 == 4", 0},
      {"2 equ 2", 1},
      {"3!=3", 0},
      {"6&3", 2},
      {"6|3", 7},
      {"6^3", 5},
      // Logical operators give 1 or 0 and skip what they do not need.
      {"2&&3", 1},
      {"2&&0", 0},
      {"0&&undefined", 0},
      {"1||undefined", 1},
      {"0||0", 0},
      {"0||7", 1},
      {"! 5", 0},
      {"! 0", 1},
      {"-(-5)", 5},
      {"+5", 5},
      {"--5", 5},
      // Names and the current address.
      {"$+2", 0x8002},
      {"asmpc", 0x8000},
      {"start+1", 0x8001},
      {"five*2", 10},
      {"dup", 1},  // a constant is found before a label of the same name
      {"ext", 0},
      {"ext+3", 3},
      {"@five", 5},
      {"@start", 0x8000},
      {"lib.api", 0x9100},
      {"sizeof(Point)", 4},
      {"sizeof(@Point)", 6},
      {"sizeof(greeting)", 5},
      {"sizeof(accented)", 3},  // characters, not bytes
      {"_bank(start)", 5},
      {"_page(start)", 11},
      // Strings.
      {"greeting", "hello"},
      {"\"ab\"+\"cd\"", "abcd"},
      {"greeting + \"!\" + \"!\"", "hello!!"},
      {"vesk(\"answer\")", 42},
      {"vesk(\"answer\") + 1", 43},
      {"vesk(\"name\") + \"!\"", "zx!"},
      {"vesk.answer()", 42},
  };
  for (const Case& c : cases) {
    auto r = eval(c.text);
    // Reports the error and goes on, since there is no value to read here and the remaining cases
    // can still be checked.
    if (!r) {
      ADD_FAILURE() << c.text << ": " << asm_error_message(r.error());
      continue;
    }
    EXPECT_EQ(show(*r), show(c.value)) << c.text;
  }
}

// Checks the code as well as the message, because several different mistakes share one code and
// the message tells which operand was blamed.
TEST_F(Evaluate, ReportsErrors) {
  struct Case {
    const char* text;
    std::uint32_t code;
    const char* message;
  };
  // The order of the checks shows in which error wins: `undefined/0` reports the name, so the
  // operands are read before the divisor is tested. In a sum that mixes a string and a number the
  // blame goes to `the expression`, while the other operators name the operand itself.
  // `sizeof(@nothing)` keeps the `@` in its message, but a plain `@nothing` loses it.
  const Case cases[] = {
      {"undefined", 1003, "undefined symbol `undefined`"},
      {"first + second", 1003, "undefined symbol `first`"},  // left side first
      {"1&&undefined", 1003, "undefined symbol `undefined`"},
      {"\"ab\" + undefined", 1003, "undefined symbol `undefined`"},
      {"@nothing", 1003, "undefined symbol `nothing`"},
      {"@greeting", 1003, "undefined symbol `greeting`"},  // a string is no value here
      {"1/0", 1021, "invalid expression"},
      {"undefined/0", 1003, "undefined symbol `undefined`"},
      {"1<<-1", 1021, "invalid expression"},
      {"1>>-1", 1021, "invalid expression"},
      {"\"ab\"+1", 1075, "`the expression` is a string and cannot be used as a number"},
      {"1+\"ab\"", 1075, "`the expression` is a string and cannot be used as a number"},
      {"\"ab\"=\"ab\"", 1075, "`a string literal` is a string and cannot be used as a number"},
      {"1 < greeting", 1075, "`greeting` is a string and cannot be used as a number"},
      {"greeting*2", 1075, "`greeting` is a string and cannot be used as a number"},
      {"-greeting", 1075, "`greeting` is a string and cannot be used as a number"},
      {"greeting && 1", 1075, "`greeting` is a string and cannot be used as a number"},
      {"(\"a\"+\"b\")*2", 1075, "`the expression` is a string and cannot be used as a number"},
      {"vesk(\"name\")*2", 1075, "`vesk(\"name\")` is a string and cannot be used as a number"},
      {"vesk(\"missing\") + 1", 1088, "undefined Vesk function `missing`"},
      {"sizeof(nothing)", 1037, "cannot determine the size of `nothing`"},
      {"sizeof(@nothing)", 1037, "cannot determine the size of `@nothing`"},
      {"_page(nothing)", 1160, "cannot determine the page of `nothing`"},
      {"_window(@nothing)", 1160, "cannot determine the page of `@nothing`"},
      {"lib.util", 1101, "`util` is private to library `lib`"},
  };
  for (const Case& c : cases) {
    auto r = eval(c.text);
    if (r) {
      ADD_FAILURE() << c.text << " gave " << show(*r);
      continue;
    }
    EXPECT_EQ(asm_error_code(r.error()), c.code) << c.text;
    EXPECT_EQ(asm_error_message(r.error()), c.message) << c.text;
  }
}

// The number form refuses a string even as the final result, where evaluate_expression would
// return it; `greeting` alone is an error here and a value there.
TEST_F(Evaluate, NumberFormNamesTheStringItGot) {
  struct Case {
    const char* text;
    const char* message;  // empty: the number 7
  };
  const Case cases[] = {
      {"7", ""},
      {"\"ab\"", "`a string literal` is a string and cannot be used as a number"},
      {"greeting", "`greeting` is a string and cannot be used as a number"},
      {"vesk(\"name\")", "`vesk(\"name\")` is a string and cannot be used as a number"},
      {"\"a\" + \"b\"", "`the expression` is a string and cannot be used as a number"},
  };
  for (const Case& c : cases) {
    auto tree = parse_expression(operand_tokens(c.text));
    ASSERT_TRUE(tree) << c.text;
    auto r = evaluate_number_expression(*tree, ctx);
    // The empty message marks the row that must succeed, and it is the only one with a number to
    // compare.
    if (*c.message == '\0') {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, 7);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(asm_error_code(r.error()), 1075u);
      EXPECT_EQ(asm_error_message(r.error()), c.message) << c.text;
    }
  }
}

// A note is a name with a flag that is true when it was written with `@`. Names are noted in
// reading order and repeats are kept.
TEST_F(Evaluate, NotesTheNamesItReads) {
  using Notes = std::vector<std::pair<std::string, bool>>;
  struct Case {
    const char* text;
    Notes notes;
  };
  // In `five && 0 || other`, five is 5, so the 0 is read too; the left side becomes 0 and `other`
  // must be read as well. Names inside `sizeof`, `_page` and the arguments of `vesk` leave no
  // note.
  const Case cases[] = {
      {"start + @five + start", {{"start", false}, {"five", true}, {"start", false}}},
      {"0 && skipped", {}},
      {"1 || skipped", {}},
      {"five && 0 || other", {{"five", false}, {"other", false}}},
      // Notes made before an error stay; nothing after it is read.
      {"first + start", {{"first", false}}},
      {"lib.util", {{"lib.util", false}}},
      {"sizeof(Point) + _page(start) + vesk(\"answer\", start)", {}},
  };
  for (const Case& c : cases) {
    // The context is shared by the cases, so notes of the previous one would otherwise show up in
    // this comparison.
    ctx.notes.clear();
    (void)eval(c.text);
    EXPECT_EQ(ctx.notes, c.notes) << c.text;
  }
}

// The token entry point answers one token without a tree; every list must give what parsing
// and evaluating in turn give: value or error message, and the same notes.
TEST_F(Evaluate, TokensGiveWhatParsingAndEvaluatingGive) {
  // `1 +` does not parse, so both ways must fail with the parser's error. `start << 70` goes past
  // 63 bits and must saturate to 0 without a tree too.
  const char* const texts[] = {
      "7",     "five",     "start", "greeting", "nowhere", "lib.util", "ext", "@five",
      "\"ab\"", "start + 1", "-3",   "$",        "1 +",
      // Two leaves and one operator, answered without a tree as well: every operator, strings
      // on either side, a failing name on either side (the right one is not read after a
      // failing left one, except by `+`, which reads both before it refuses a string).
      "start >> 8", "start << 70", "1 << -1", "start & 255", "five | 2", "five ^ start", "five * 3",
      "five / 0", "7 / 2", "start - loop", "five = 5", "five != 5", "five < start", "five > start",
      "five <= 5", "five >= 6", "biggest + 1", "greeting + greeting", "greeting + 1", "1 + greeting",
      "greeting - 1", "1 * greeting", "nowhere - start", "start - nowhere", "greeting + nowhere",
      "nowhere + greeting", "lib.util & 1", "ext + 3", "five && 0", "0 || five",
  };
  for (const char* text : texts) {
    const std::vector<Token> tokens = operand_tokens(text);
    ctx.notes.clear();
    auto tree = parse_expression(tokens);
    // The slow way is the reference: a parse error becomes the expected result just as an
    // evaluation error does.
    Result<std::int64_t, AsmError> expected =
        tree ? evaluate_number_expression(*tree, ctx) : Result<std::int64_t, AsmError>(Err{tree.error()});
    // Copied before the list is cleared again, so that the two ways are compared by their own
    // notes and not by a mixture.
    const auto expected_notes = ctx.notes;
    ctx.notes.clear();
    auto got = evaluate_number_tokens(tokens, ctx);
    EXPECT_EQ(ctx.notes, expected_notes) << text;
    // Stops the test when one way succeeds and the other fails, because the lines below read a
    // value or an error from both.
    ASSERT_EQ(got.ok(), expected.ok()) << text;
    if (got) {
      EXPECT_EQ(*got, *expected) << text;
    } else {
      EXPECT_EQ(asm_error_message(got.error()), asm_error_message(expected.error())) << text;
      // Compares the whole errors, which can differ in more than the text of the message.
      EXPECT_EQ(got.error(), expected.error()) << text;
    }
  }
  // No tokens at all must give an error, not a number such as 0.
  EXPECT_FALSE(evaluate_number_tokens({}, ctx));
}

// The visit goes left to right through operators and both kinds of symbol. The names s, k and q
// stay out, since they stand inside `sizeof`, `_bank` and a script call, and the script function
// is not called. None of the names needs to exist.
TEST_F(Evaluate, VisitingNotesEveryNameWithoutEvaluating) {
  auto tree = parse_expression(
      operand_tokens("a1 + -@g / (b1 << 9) + sizeof(s) + _bank(k) + vesk(\"f\", q) + $ + \"t\""));
  ASSERT_TRUE(tree);
  expr_visit_symbols(*tree, ctx);
  const std::vector<std::pair<std::string, bool>> expected = {{"a1", false}, {"g", true}, {"b1", false}};
  EXPECT_EQ(ctx.notes, expected);
  EXPECT_TRUE(ctx.script_calls.empty());
}

// The function gets the argument tokens as written: `1+2` arrives as three tokens, not as 3, and
// `five` is not looked up, so no note is left. Commas between arguments are dropped, but the one
// inside the parentheses stays.
TEST_F(Evaluate, PassesScriptArgumentsUnevaluated) {
  ctx.script_functions.emplace("f", ExprValue(0));
  auto r = eval("vesk(\"f\", five, 1+2, (3, \"s\"))");
  ASSERT_TRUE(r);
  ASSERT_EQ(ctx.script_calls.size(), 1u);
  EXPECT_EQ(ctx.script_calls[0].first, "f");
  const std::vector<std::string> args = {"five", "1", "+", "2", "(", "3", ",", "\"s\"", ")"};
  EXPECT_EQ(ctx.script_calls[0].second, args);
  EXPECT_TRUE(ctx.notes.empty());
}

// Trees that the parser never builds but a hand-made one could hold.
TEST_F(Evaluate, RefusesOperatorsThatAreNoOperation) {
  // Makes a number leaf on the heap, since operator nodes own their operands through pointers.
  auto num = [](std::int64_t v) {
    auto e = std::make_unique<Expr>();
    e->node = ExprNumber{v};
    return e;
  };
  // None of these stands between two operands, so the evaluator must answer with an error instead
  // of picking some result.
  for (Operator op : {Operator::LParen, Operator::RParen, Operator::Dollar, Operator::Not}) {
    Expr binary{ExprBinary{op, num(1), num(2)}};
    auto r = evaluate_expression(binary, ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(asm_error_code(r.error()), 1021u);
  }
  // Star and LogAnd are valid with two operands but not with one, so the unary case needs its own
  // list.
  for (Operator op : {Operator::Star, Operator::LParen, Operator::Dollar, Operator::LogAnd}) {
    Expr unary{ExprUnary{op, num(1)}};
    auto r = evaluate_expression(unary, ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(asm_error_code(r.error()), 1021u);
  }
}

TEST_F(Evaluate, HandlesTheLongestChainTheParserAccepts) {
  // The text starts with one term and the loop adds kMaxExprDepth - 1 more, so the sum equals the
  // limit: a limit of 3 would give 1+1+1 and 3.
  std::string text = "1";
  for (int i = 1; i < kMaxExprDepth; ++i) text += "+1";
  auto r = eval(text);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->number(), kMaxExprDepth);
}

}  // namespace
}  // namespace morvane
