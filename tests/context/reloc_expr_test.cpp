/*
 * Checks how the tokens of an operand become a relocatable form: absolute, a word or byte against
 * one section or extern, a difference of two of them, or a suffix on a symbol; whatever fits none
 * is refused. item_reloc_expr decides from the tokens, the width of the value, the symbol tables,
 * the output mode and the current section. The tests share one small set of symbols and compare
 * whole results, then try the helpers that look for a single symbol in an expression or a linear
 * form.
 */
#include "context/reloc_expr.hpp"

#include <gtest/gtest.h>

#include "context_fixture.hpp"

namespace morvane {
namespace {

using namespace testing_support;

RelocIdentity section(std::optional<std::uint16_t> s) { return RelocIdentity::of_section(s); }
RelocIdentity name(const char* n) { return RelocIdentity::of_name(n); }

// start and stop share section 1 and other lies in section 2, so differences can be formed both
// within a section and across two.
AssemblerContext reloc_context() {
  AssemblerContext ctx = context_in_file();
  ctx.symbols.labels()["start"] = 0x8000;
  ctx.symbols.labels()["stop"] = 0x8010;
  ctx.symbols.labels()["other"] = 0x9000;
  ctx.symbols.sections()["start"] = 1;
  ctx.symbols.sections()["stop"] = 1;
  ctx.symbols.sections()["other"] = 2;
  ctx.symbols.externs.add("ext");
  ctx.symbols.constants()["five"] = ExprValue(std::int64_t{5});
  ctx.symbols.constants()["alias"] = ExprValue(std::int64_t{0});
  // alias has the plain value 0 but also stands for ext + 4, so alias + 1 must relocate as ext +
  // 5. Using the plain value would lose the extern.
  ctx.symbols.symbolic_values()["alias"] = SymbolicValue{"ext", 4};
  // This is the value of $, so $ + 2 has the addend 0x8102 in an object.
  ctx.session.statement_location = 0x8100;
  return ctx;
}

TEST(RelocExpr, ItemExpressionsClassify) {
  struct Case {
    const char* what;
    std::vector<Token> tokens;
    ValueWidth width;
    // 2 is object output and 1 is output outside an object, where sections count as one identity
    // and a label as a byte is refused.
    std::uint8_t mode;
    std::optional<RelocExpr> expected;  // none: error 1092
  };
  const auto shr = op(Operator::Shr);
  const auto band = op(Operator::BitAnd);
  // An extern counts as 0, so ext - start has the addend 0 - 0x8000 = -0x8000, while other - start
  // gives 0x9000 - 0x8000 = 0x1000. Labels of one section cancel to Absolute, but ext - ext
  // becomes AbsoluteNamed. Adding two labels, scaling or negating one is refused, as is a
  // difference stored high byte first. The last field of Difference is 0 for a word and 1 for a
  // byte. A suffix must stand alone: Page fits a byte, Run a word.
  const Case cases[] = {
      // In an object a label's addend keeps its offset in its section; outside, only the constant.
      {"label+3 word", {id("start"), plus(), num(3)}, ValueWidth::Word, 2, reloc::Word{section(1), 0x8003}},
      {"label+3 word, list", {id("start"), plus(), num(3)}, ValueWidth::Word, 1, reloc::Word{section(1), 3}},
      {"high first", {id("start")}, ValueWidth::WordHighFirst, 2, reloc::Word{section(1), 0x8000}},
      {"same-section difference", {id("stop"), minus(), id("start")}, ValueWidth::Word, 2, reloc::Absolute{}},
      {"cross-section difference",
       {id("other"), minus(), id("start")},
       ValueWidth::Word,
       2,
       reloc::Difference{section(2), section(1), 0x1000, 0}},
      {"cross-section difference, list",
       {id("other"), minus(), id("start")},
       ValueWidth::Word,
       1,
       reloc::Absolute{}},
      {"extern minus label",
       {id("ext"), minus(), id("start")},
       ValueWidth::Word,
       2,
       reloc::Difference{name("ext"), section(1), -0x8000, 0}},
      {"extern minus label outside obj",
       {id("ext"), minus(), id("start")},
       ValueWidth::Word,
       1,
       std::nullopt},
      {"extern word", {id("ext"), plus(), num(2)}, ValueWidth::Word, 2, reloc::Word{name("ext"), 2}},
      {"extern cancels", {id("ext"), minus(), id("ext")}, ValueWidth::Word, 2, reloc::AbsoluteNamed{}},
      {"label*2", {id("start"), op(Operator::Star), num(2)}, ValueWidth::Word, 2, std::nullopt},
      {"label+label", {id("start"), plus(), id("stop")}, ValueWidth::Word, 2, std::nullopt},
      {"low byte", {id("start"), band, num(255)}, ValueWidth::Byte, 2, reloc::LowByte{section(1), 0x8000}},
      {"high byte", {id("start"), shr, num(8)}, ValueWidth::Byte, 2, reloc::HighByte{section(1), 0x8000}},
      {"& 15", {id("start"), band, num(15)}, ValueWidth::Byte, 2, std::nullopt},
      {"byte in obj", {id("start")}, ValueWidth::Byte, 2, reloc::Byte{section(1), 0x8000}},
      {"byte in list", {id("start")}, ValueWidth::Byte, 1, std::nullopt},
      {"$+2 displacement",
       {op(Operator::Dollar), plus(), num(2)},
       ValueWidth::IndexDisplacement,
       2,
       std::nullopt},
      {"$ in obj has base 0",
       {op(Operator::Dollar), plus(), num(2)},
       ValueWidth::Word,
       2,
       reloc::Word{section(7), 0x8102}},
      {"$ in list", {op(Operator::Dollar), plus(), num(2)}, ValueWidth::Word, 1, reloc::Word{section(7), 2}},
      {"5", {num(5)}, ValueWidth::Byte, 2, reloc::Absolute{}},
      {"5 displacement", {num(5)}, ValueWidth::IndexDisplacement, 1, reloc::Absolute{}},
      {"constant", {id("five"), op(Operator::Star), num(2)}, ValueWidth::Word, 2, reloc::Absolute{}},
      {"symbolic constant", {id("alias"), plus(), num(1)}, ValueWidth::Word, 2, reloc::Word{name("ext"), 5}},
      {"not", {op(Operator::Not), id("start")}, ValueWidth::Word, 2, std::nullopt},
      {"negated label", {minus(), id("start")}, ValueWidth::Word, 2, std::nullopt},
      {"page suffix byte",
       {Token::suffix_call("start", false, PseudoSuffix::Page)},
       ValueWidth::Byte,
       2,
       reloc::Suffix{"start", PseudoSuffix::Page}},
      {"page suffix word",
       {Token::suffix_call("start", false, PseudoSuffix::Page)},
       ValueWidth::Word,
       2,
       std::nullopt},
      {"run suffix word",
       {Token::suffix_call("start", false, PseudoSuffix::Run)},
       ValueWidth::Word,
       2,
       reloc::Suffix{"start", PseudoSuffix::Run}},
      {"run suffix outside obj",
       {Token::suffix_call("start", false, PseudoSuffix::Run)},
       ValueWidth::Word,
       1,
       std::nullopt},
      {"suffix inside a sum",
       {Token::suffix_call("start", false, PseudoSuffix::Page), plus(), num(1)},
       ValueWidth::Byte,
       2,
       std::nullopt},
      {"difference high first",
       {id("ext"), minus(), id("start")},
       ValueWidth::WordHighFirst,
       2,
       std::nullopt},
      {"difference as byte",
       {id("ext"), minus(), id("start")},
       ValueWidth::Byte,
       2,
       reloc::Difference{name("ext"), section(1), -0x8000, 1}},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so nothing one row changes in the context can reach the next.
    AssemblerContext ctx = reloc_context();
    // The 7 is the current section; it appears in the expected forms only where $ is used.
    auto r = item_reloc_expr(c.tokens, c.width, ctx, c.mode, std::uint16_t{7});
    if (c.expected) {
      // An ASSERT rather than an EXPECT, because the next line reads the value, which a failed
      // result does not have.
      ASSERT_TRUE(r.ok()) << c.what << ": " << asm_error_message(r.error());
      EXPECT_EQ(r.value(), *c.expected) << c.what;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(asm_error_code(r.error()), 1092u) << c.what;
    }
  }
}

// A lone name is read straight from its tables; in parentheses it takes the general path of
// an expression tree. Both must give the same form for every kind of name, width and mode.
TEST(RelocExpr, ALoneNameGivesTheFormOfTheSameNameInParentheses) {
  // These cover a label in each section, an extern, a plain and a symbolic constant, a name in no
  // table, a constant that refers to itself and one tied to section 1. With four widths and two
  // modes that makes 8 * 4 * 2 = 64 combinations.
  const char* const names[] = {"start", "other", "ext", "five", "alias", "nowhere", "cycle", "here"};
  const ValueWidth widths[] = {ValueWidth::Byte, ValueWidth::Word, ValueWidth::WordHighFirst,
                               ValueWidth::IndexDisplacement};
  for (const char* n : names) {
    for (const ValueWidth width : widths) {
      for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
        AssemblerContext ctx = reloc_context();
        // Stands for itself plus 1, so following it never reaches a real symbol; both paths must
        // end, and in the same way.
        ctx.symbols.symbolic_values()["cycle"] = SymbolicValue{"cycle", 1};
        ctx.symbols.constants()["here"] = ExprValue(std::int64_t{0x8004});
        ctx.symbols.symbolic_values()["here"] = SymbolicValue{"", 0x8004, true, std::uint16_t{1}};
        const std::string what = std::string(n) + " width " + std::to_string(static_cast<int>(width)) +
                                 " mode " + std::to_string(mode);
        auto lone = item_reloc_expr(std::vector<Token>{id(n)}, width, ctx, mode, std::uint16_t{7});
        auto grouped = item_reloc_expr(std::vector<Token>{op(Operator::LParen), id(n), op(Operator::RParen)},
                                       width, ctx, mode, std::uint16_t{7});
        // Only agreement is checked: both succeed with equal forms or both fail with the same
        // code. The forms themselves are pinned by the table test above.
        ASSERT_EQ(lone.ok(), grouped.ok()) << what;
        if (lone.ok())
          EXPECT_EQ(lone.value(), grouped.value()) << what;
        else
          EXPECT_EQ(asm_error_code(lone.error()), asm_error_code(grouped.error())) << what;
      }
    }
  }
}

TEST(RelocExpr, RefusalNamesTheExpressionAndParseErrorsPassThrough) {
  AssemblerContext ctx = reloc_context();
  // The message shows the expression rebuilt from its tokens with spaces between them.
  auto r = item_reloc_expr(std::vector<Token>{id("start"), op(Operator::Star), num(2)}, ValueWidth::Word, ctx,
                           2, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(asm_error_message(r.error()), "`start * 2` cannot be relocated");
  // A lone plus does not parse. Its own code 1021 must survive instead of turning into 1092, which
  // stands for an expression that parses but cannot be relocated.
  auto bad = item_reloc_expr(std::vector<Token>{plus()}, ValueWidth::Word, ctx, 2, std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(asm_error_code(bad.error()), 1021u);
}

TEST(RelocExpr, LowAndHighBytesOfDifferences) {
  AssemblerContext ctx = reloc_context();
  const auto band = op(Operator::BitAnd);
  // (ext - start) & 255, written with the folded group as the expression parser sees it.
  auto low = item_reloc_expr(std::vector<Token>{op(Operator::LParen), id("ext"), minus(), id("start"),
                                                op(Operator::RParen), band, num(255)},
                             ValueWidth::Byte, ctx, 2, std::nullopt);
  ASSERT_TRUE(low.ok()) << asm_error_message(low.error());
  // The same difference as in the table, but with 3 in the last field for the masked low byte,
  // where the unmasked byte has 1.
  EXPECT_EQ(low.value(), RelocExpr(reloc::Difference{name("ext"), section(1), -0x8000, 3}));
}

TEST(RelocExpr, SingleSymbolOfAConstantDefinition) {
  AssemblerContext ctx = reloc_context();
  // An extern plus a number yields the extern and its addend. A section label, a plain number, a
  // product and even a parse error give nullopt, so the result does not tell why there is no
  // symbol.
  EXPECT_EQ(expr_single_symbol(ctx, std::vector<Token>{id("ext"), plus(), num(4)}),
            std::optional<SymbolicValue>(SymbolicValue{"ext", 4}));
  EXPECT_EQ(expr_single_symbol(ctx, std::vector<Token>{id("start"), plus(), num(4)}), std::nullopt);
  EXPECT_EQ(expr_single_symbol(ctx, std::vector<Token>{num(4)}), std::nullopt);
  EXPECT_EQ(expr_single_symbol(ctx, std::vector<Token>{plus()}), std::nullopt);
  EXPECT_EQ(expr_single_symbol(ctx, std::vector<Token>{num(2), op(Operator::Star), id("ext")}), std::nullopt);
}

TEST(RelocExpr, ACycleOfSymbolicConstantsIsRefused) {
  AssemblerContext ctx = reloc_context();
  // a leads to b and b back to a. The lookup must notice this and end with the ordinary refusal
  // instead of following the chain for ever.
  ctx.symbols.symbolic_values()["a"] = SymbolicValue{"b", 1};
  ctx.symbols.symbolic_values()["b"] = SymbolicValue{"a", 1};
  auto r = item_reloc_expr(std::vector<Token>{id("a")}, ValueWidth::Word, ctx, 2, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(asm_error_code(r.error()), 1092u);
}

TEST(RelocExpr, LinearFormAddends) {
  AssemblerContext ctx = reloc_context();
  LinearForm form;
  // The three terms lie in one section and their coefficients add up to 1 - 1 + 1 = 1, so one
  // symbol remains. The total is 0x8010 - 0x8000 + 0x8000 + 2 = 0x8012, which leaves an addend of
  // 2 over the base 0x8010.
  form.terms.push_back({section(1), 1, 0x8010, 0x8010});
  form.terms.push_back({section(1), -1, 0x8000, 0x8000});
  form.terms.push_back({section(1), 1, 0x8000, 0x8000});
  form.constant = 2;
  // The addend is measured from the base of the first positive term.
  auto s = single_symbol_of(form, true);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->coefficient, 1);
  EXPECT_EQ(s->addend, 0x8012 - 0x8010);
  // In an object a second section means two identities, hence no single symbol. Outside, the four
  // terms merge with coefficients adding up to 2 and a result still comes back, so having a result
  // does not by itself mean that a form can be relocated.
  form.terms.push_back({section(2), 1, 5, 5});
  EXPECT_FALSE(single_symbol_of(form, true).has_value());
  EXPECT_TRUE(single_symbol_of(form, false).has_value());  // sections are one identity outside objects
}

}  // namespace
}  // namespace morvane
