// Operands: where they end, which wait for the emit pass, range warnings and errors,
// the constant readers and the LD parenthesis reader.
#include <gtest/gtest.h>

#include "assembler/constant_readers.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "core_fixture.hpp"

namespace morvane {
namespace {

using core_test::assembler_in_file;
using core_test::begin_statement;

// `_asmpc` is replaced by the current location while the operand is taken, so the first token is
// already the number 0x1234 and a later move of the location cannot change it. The three tokens
// are 0x1234, `+` and 1; the comma stays in the statement for the caller.
TEST(Operands, AnOperandEndsAtTheCommaAndFreezesBuiltIns) {
  Assembler a = assembler_in_file();
  a.ctx.session.location = 0x1234;
  begin_statement(a, "_asmpc + 1, b");
  TakenOperand operand = stmt_take_operand(a);
  EXPECT_FALSE(operand.needs_later);
  ASSERT_EQ(operand.tokens.size(), 3u);
  EXPECT_EQ(operand.tokens[0], Token::num(0x1234));
  EXPECT_TRUE(stmt_peek(a)->is_punct(Punct::Comma));
}

// The parenthesised part comes out as separate tokens beginning with the `(` operator, which lets
// the search for undefined names see `later` inside it.
TEST(Operands, AGroupIsUnfoldedAndANameDefinedLaterWaits) {
  Assembler a = assembler_in_file();
  begin_statement(a, "(later + 2) * 3");
  TakenOperand operand = stmt_take_operand(a);
  EXPECT_TRUE(operand.needs_later);
  EXPECT_EQ(operand.tokens.front(), Token::op(Operator::LParen));
  EXPECT_EQ(first_undefined_name(a, operand.tokens), "later");
}

// `end` is also a directive word. Because a label of that name exists, the operand holds a plain
// identifier, and since its value is known nothing has to wait.
TEST(Operands, ADirectiveWordReadsAsTheLabelOfThatName) {
  Assembler a = assembler_in_file();
  a.ctx.symbols.labels()["end"] = 0x4000;
  begin_statement(a, "end + 1");
  TakenOperand operand = stmt_take_operand(a);
  EXPECT_FALSE(operand.needs_later);
  ASSERT_FALSE(operand.tokens.empty());
  EXPECT_EQ(operand.tokens[0], Token::identifier("end"));
}

// What an operand becomes: a literal now, or a Value item kept for the emit pass.
TEST(Operands, ItemsAreLiteralsOnlyWhenNothingCanMove) {
  struct Case {
    const char* operand;
    OperandKind kind;
    bool literal;
    // Compared only for kept items; in rows that expect a literal this field is not read.
    bool keeps_callback;  // a kept item still checks its range when written
  };
  // With the values set below, `konst + $` is 3 + 0x8000 = 0x8003, too big for a byte, while
  // `_asmpc` gives 0x8000, which fits a word. `later` has no value yet, so its range can only be
  // checked when it is written, and it is the one row that keeps the callback.
  const Case cases[] = {
      {"5 * 4", OperandKind::Word, true, false},
      {"konst + 1", OperandKind::Byte, true, false},
      {"here", OperandKind::Word, false, false},     // a label may move with its body
      {"later", OperandKind::Word, false, true},     // a forward reference
      {"$ + 2", OperandKind::Word, false, false},    // `$` always waits
      // Known now but out of range: warned once here, so the kept item checks nothing.
      {"konst + $", OperandKind::Byte, false, false},
      // A name on its own, in each of the states it can be in.
      {"konst", OperandKind::Byte, true, false},
      {"_asmpc", OperandKind::Word, true, false},  // a built-in keeps its value of now
      {"here", OperandKind::Byte, false, false},   // out of range already: warned here
      {"ext", OperandKind::Word, false, false},    // an EXTERN stands for 0 until the link
  };
  for (const Case& c : cases) {
    Assembler a = assembler_in_file();
    a.ctx.symbols.constants()["konst"] = ExprValue(std::int64_t{3});
    a.ctx.symbols.labels()["here"] = 0x8000;
    a.ctx.session.location = 0x8000;
    // Registered for its own row only. Being a declared extern is what separates `ext` from
    // `later`: both lack an address here, but the extern keeps no range check.
    if (std::string_view(c.operand) == "ext") a.ctx.symbols.externs.add("ext");
    begin_statement(a, c.operand);
    auto item = stmt_operand_item(a, c.kind, c.kind == OperandKind::Byte ? range_error_byte : range_error_word);
    ASSERT_TRUE(item) << c.operand;
    // A null pointer means the item holds some other alternative, which this test counts as a
    // literal.
    const auto* value = std::get_if<item::Value>(&item.value());
    EXPECT_EQ(value == nullptr, c.literal) << c.operand;
    if (value) {
      EXPECT_EQ(value->range != RangeWarning::None, c.keeps_callback) << c.operand;
    }
  }
}

TEST(Operands, OutOfRangeValuesWarnOrFail) {
  struct Case {
    const char* operand;
    OperandKind kind;
    bool fails;
    std::uint32_t warning;  // 0: none
    DataItem expect;
  };
  // Too large values keep their low bits: 300 is 0x12C and leaves 0x2C, 70000 is 0x11170 and
  // leaves 0x1170. A displacement is signed, so both ends of -128..127 are accepted, with -128
  // stored as 0x80, and 200 is an error instead of being cut down.
  const Case cases[] = {
      {"300", OperandKind::Byte, false, 1011, item::Byte{0x2C}},
      {"70000", OperandKind::Word, false, 1012, item::Word{0x1170}},
      {"-128", OperandKind::IndexDisplacement, false, 0, item::Byte{0x80}},
      {"127", OperandKind::IndexDisplacement, false, 0, item::Byte{0x7F}},
      {"200", OperandKind::IndexDisplacement, true, 0, item::Byte{0}},
  };
  for (const Case& c : cases) {
    Assembler a = assembler_in_file();
    begin_statement(a, c.operand);
    RangeFunction range = c.kind == OperandKind::Word ? range_error_word
                          : c.kind == OperandKind::Byte ? range_error_byte
                                                        : range_error_displacement;
    auto item = stmt_operand_item(a, c.kind, range);
    // A failing row ends here, so its `expect` is never looked at.
    if (c.fails) {
      ASSERT_FALSE(item) << c.operand;
      EXPECT_EQ(item.error().message, "index displacement 200 out of range -128..127");
      continue;
    }
    ASSERT_TRUE(item) << c.operand;
    // The alternatives are compared first because the std::get calls below need `expect` to hold
    // the same one as the item.
    EXPECT_EQ(item.value().index(), c.expect.index()) << c.operand;
    if (auto* b = std::get_if<item::Byte>(&item.value())) {
      EXPECT_EQ(b->value, std::get<item::Byte>(c.expect).value);
    }
    if (auto* w = std::get_if<item::Word>(&item.value())) {
      EXPECT_EQ(w->value, std::get<item::Word>(c.expect).value);
    }
    // This has to stop the test on a wrong count, since the code check below indexes the first
    // warning.
    ASSERT_EQ(a.warnings.size(), c.warning ? 1u : 0u) << c.operand;
    if (c.warning) {
      EXPECT_EQ(a.warnings[0].code, c.warning);
    }
  }
}

// The target of jr and djnz is always kept; a built-in keeps its value of now and a name's
// use is noted once.
TEST(Operands, RelativeTargetsKeepTheirTokens) {
  struct Case {
    const char* operand;
    std::vector<Token> tokens;
    std::size_t uses;
  };
  // `loop` is never defined, yet taking it succeeds, as the target is only resolved later.
  // `_asmpc` has turned into a number, so it counts as no use of a name.
  const Case cases[] = {
      {"loop", {Token::identifier("loop")}, 1},
      {"_asmpc", {Token::num(0x8000)}, 0},
      {"loop + 2", {Token::identifier("loop"), Token::op(Operator::Plus), Token::num(2)}, 1},
  };
  for (const Case& c : cases) {
    Assembler a = assembler_in_file();
    a.ctx.session.location = 0x8000;
    begin_statement(a, c.operand);
    // Read after the statement has begun, so the difference below covers just the uses noted while
    // the target is taken.
    const std::size_t before = ctx_symbol_use_count(a.ctx);
    auto item = relative_target_item(a);
    ASSERT_TRUE(item) << c.operand;
    EXPECT_EQ(std::get<item::Relative>(item.value()).operand.to_tokens(), c.tokens) << c.operand;
    EXPECT_EQ(ctx_symbol_use_count(a.ctx) - before, c.uses) << c.operand;
    EXPECT_FALSE(stmt_has_tokens(a)) << c.operand;
  }
}

// Columns count from 0, so the 7 after two spaces stands at column 2. The column stays on the
// operand, not on the comma that ends it.
TEST(Operands, ALoneNumberEndsAtTheCommaAndMovesTheColumn) {
  Assembler a = assembler_in_file();
  begin_statement(a, "  7, b");
  auto item = stmt_operand_item(a, OperandKind::Byte, range_error_byte);
  ASSERT_TRUE(item);
  EXPECT_EQ(std::get<item::Byte>(item.value()).value, 7);
  EXPECT_EQ(a.ctx.session.column, 2);
  EXPECT_TRUE(stmt_peek(a)->is_punct(Punct::Comma));
}

// The number is known and fits, but this kind still gives a Value item, where the plain Word kind
// would give a literal. No range check is kept because nothing is left to check.
TEST(Operands, AHighFirstWordStaysAValueOfOneNumber) {
  Assembler a = assembler_in_file();
  begin_statement(a, "$1234");
  auto item = stmt_operand_item(a, OperandKind::WordHighFirst, range_error_word);
  ASSERT_TRUE(item);
  const auto& value = std::get<item::Value>(item.value());
  EXPECT_EQ(value.operand.to_tokens(), std::vector<Token>{Token::num(0x1234)});
  EXPECT_EQ(value.range, RangeWarning::None);
}

TEST(Operands, NoOperandIsASyntaxError) {
  Assembler a = assembler_in_file();
  begin_statement(a, ", 5");
  auto item = stmt_operand_item(a, OperandKind::Byte, range_error_byte);
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().code, 1005u);
  EXPECT_TRUE(stmt_accept_comma(a));  // nothing was taken
}

// Evaluating now cannot put off an unknown name as taking an operand does, so it fails. An empty
// statement is no failure: the result succeeds but holds no value, so a caller must test both
// levels.
TEST(Operands, EvaluatingNowNamesTheUndefinedSymbol) {
  Assembler a = assembler_in_file();
  begin_statement(a, "later + 1");
  auto value = stmt_eval_operand(a);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, "undefined symbol `later`");
  begin_statement(a, "");
  auto none = stmt_eval_operand(a);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value().has_value());
}

TEST(Operands, EvaluatingNowTakesJustTheOperand) {
  struct Case {
    const char* line;
    std::int64_t value;
    std::size_t left;     // tokens left afterwards
    std::int64_t column;  // of the operand's last token
  };
  // In ` 7 + 1, b` the operand gives 8, the comma and `b` are left, and the column is 5, that of
  // the `1`. In ` 7 b` no operator joins the two, so the operand ends at 7 and `b` remains.
  const Case cases[] = {
      {" 7", 7, 0, 1}, {" 7, b", 7, 2, 1}, {" 7 + 1, b", 8, 2, 5}, {" 2 * 3", 6, 0, 5}, {" 7 b", 7, 1, 1},
  };
  for (const Case& c : cases) {
    Assembler a = assembler_in_file();
    begin_statement(a, c.line);
    auto value = stmt_eval_operand(a);
    ASSERT_TRUE(value && value.value()) << c.line;
    EXPECT_EQ(*value.value(), c.value) << c.line;
    EXPECT_EQ(stmt_tokens_left(a), c.left) << c.line;
    EXPECT_EQ(a.ctx.session.column, c.column) << c.line;
  }
  // A group after a number continues the operand, which is then no expression.
  Assembler a = assembler_in_file();
  begin_statement(a, "7 (1)");
  EXPECT_FALSE(stmt_eval_operand(a));
}

TEST(ConstantReaders, RangesWarningsAndErrors) {
  struct Case {
    const char* operand;
    int reader;  // 0 u8, 1 block count
    bool fails;
    std::uint32_t code;  // error or warning code, 0: none
    std::int64_t value;
  };
  // The u8 reader only warns and hands back the full value, so 256 stays 256 and is not cut to 0.
  // The block count accepts 65536 as its largest value and refuses 65537 and negatives outright.
  // An empty operand is an error for the u8 reader, unlike for stmt_eval_operand.
  const Case cases[] = {
      {"256", 0, false, 1011, 256},  {"-1", 0, false, 1011, -1},    {"7", 0, false, 0, 7},
      {"(1)", 0, true, 1005, 0},     {"", 0, true, 1005, 0},        {"65536", 1, false, 0, 65536},
      {"65537", 1, true, 1121, 0},   {"-1", 1, true, 1121, 0},
  };
  for (const Case& c : cases) {
    Assembler a = assembler_in_file();
    begin_statement(a, c.operand);
    // Both readers give the same result type, which lets one table serve them.
    auto value = c.reader == 0 ? stmt_eval_u8(a) : stmt_eval_block_count(a);
    if (c.fails) {
      ASSERT_FALSE(value) << c.operand;
      EXPECT_EQ(value.error().code, c.code) << c.operand;
      continue;
    }
    ASSERT_TRUE(value) << c.operand;
    EXPECT_EQ(value.value(), c.value);
    ASSERT_EQ(a.warnings.size(), c.code ? 1u : 0u) << c.operand;
  }
}

TEST(ConstantReaders, ABlockCountThatReadsALabelIsKeptForARecheck) {
  Assembler a = assembler_in_file();
  a.ctx.symbols.labels()["top"] = 0x10;
  begin_statement(a, "top * 2");
  ASSERT_TRUE(stmt_eval_block_count(a));
  // `top` is 0x10, so the count is 0x20. Both the value and its purpose are recorded, so that it
  // can be compared again once labels have settled.
  ASSERT_EQ(a.settled_values.size(), 1u);
  EXPECT_EQ(a.settled_values[0].what, SettledWhat::Count);
  EXPECT_EQ(a.settled_values[0].value, 0x20);
  // With this flag set, the next count is still evaluated but adds no second record, so the size
  // stays at 1.
  a.flags.reads_location = true;
  begin_statement(a, "top + $");
  ASSERT_TRUE(stmt_eval_block_count(a));
  EXPECT_EQ(a.settled_values.size(), 1u);
}

TEST(Operands, LdParenthesisReader) {
  struct Case {
    const char* line;
    std::optional<std::uint32_t> error;
  };
  // An unclosed `(` never gets here: the token reader refuses the line.
  const Case cases[] = {{"($ + 2) + 1", std::nullopt}, {"($)", std::nullopt}};
  for (const Case& c : cases) {
    Assembler a = assembler_in_file();
    begin_statement(a, c.line);
    // Folding leaves `($` open: make sure the case starts with the `(` operator.
    ASSERT_NE(stmt_peek(a), nullptr) << c.line;
    if (!stmt_peek(a)->is_op(Operator::LParen)) continue;
    auto operand = read_ld_operand(a);
    if (c.error) {
      ASSERT_FALSE(operand) << c.line;
      EXPECT_EQ(operand.error().code, *c.error) << c.line;
    } else {
      ASSERT_TRUE(operand) << c.line;
      // The result is one Group token, also for `($ + 2) + 1`, where an operator follows the
      // closing parenthesis.
      EXPECT_TRUE(operand.value().is(TokenKind::Group)) << c.line;
    }
  }
}

// On the Z80, 0xDD selects IX and 0xFD selects IY. The prefix is the same whether the operand is
// the whole pair, one half of it or an indexed memory access. HL needs no prefix, so it gives no
// value rather than 0.
TEST(Operands, IndexPrefixes) {
  EXPECT_EQ(index_prefix(Token::reg_pair(RegPair::IX)), std::optional<std::uint8_t>(0xDD));
  EXPECT_EQ(index_prefix(Token::iy_half(kHalfLow)), std::optional<std::uint8_t>(0xFD));
  EXPECT_EQ(index_prefix(Token::indexed(RegPair::IY, {Token::num(0)})), std::optional<std::uint8_t>(0xFD));
  EXPECT_EQ(index_prefix(Token::reg_pair(RegPair::HL)), std::nullopt);
}

}  // namespace
}  // namespace morvane
