// `name=value` lists: reading them and their errors.
#include <gtest/gtest.h>

#include <array>

#include "assembler/named_args.hpp"
#include "assembler/statement_cursor.hpp"
#include "core_fixture.hpp"

namespace morvane {
namespace {

using core_test::assembler_in_file;
using core_test::begin_statement;

// The order matters: the messages expected in the Errors test list the accepted names exactly as
// they stand here, so adding, removing or moving a name changes those texts too.
constexpr std::array<std::string_view, 6> kSpan = {"addr", "phys", "length", "fill", "file", "file_offset"};

TEST(NamedArgs, ReadsTheListAndLeavesWhatFollows) {
  Assembler a = assembler_in_file();
  // `LENGTH` is written in capitals but comes back as `length`, so an option name matches whatever
  // its case and is reported in lower case.
  begin_statement(a, "addr=$8000, LENGTH = 16, file=\"x.bin\" {");
  auto list = named_args_parse(a, "init_mem", kSpan);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list.value().size(), 3u);
  EXPECT_EQ(list.value()[0].name, "addr");
  EXPECT_EQ(list.value()[0].value, std::vector<Token>{Token::num(0x8000)});
  EXPECT_EQ(list.value()[1].name, "length");
  EXPECT_EQ(*named_arg_find(list.value(), "file"), std::vector<Token>{Token::str("x.bin")});
  EXPECT_TRUE(named_arg_list_contains(list.value(), "length"));
  EXPECT_FALSE(named_arg_list_contains(list.value(), "fill"));
  // No comma stands before the brace, so the list ends after `"x.bin"` and the brace must still be
  // there for whoever reads the block.
  EXPECT_TRUE(stmt_peek_token_is(a, Token::punct(Punct::LBrace)));
}

TEST(NamedArgs, Errors) {
  struct Case {
    const char* line;
    std::uint32_t code;
    const char* message;
  };
  // The last three lines differ in where reading stops: `fill 4` has another token where `=`
  // belongs and gives 1005, while a bare `fill` runs out of tokens and gives 1014.
  const Case cases[] = {
      {"length=4, length=5", 1106, "duplicate option `length` on `init_mem`"},
      {"size=4", 1105,
       "unknown option `size` for `init_mem`: expected one of addr, phys, length, fill, file, file_offset"},
      {"5", 1108, "expected an option name for `init_mem`: one of addr, phys, length, fill, file, file_offset"},
      {"fill=on", 1005, "syntax error"},
      {"fill 4", 1005, "syntax error"},
      {"fill", 1014, "unexpected end of line"},
  };
  for (const Case& c : cases) {
    Assembler a = assembler_in_file();
    begin_statement(a, c.line);
    auto list = named_args_parse(a, "init_mem", kSpan);
    ASSERT_FALSE(list) << c.line;
    EXPECT_EQ(list.error().code, c.code) << c.line;
    EXPECT_EQ(list.error().message, c.message) << c.line;
  }
}

TEST(NamedArgs, PositionalAndNamedDoNotMix) {
  Assembler a = assembler_in_file();
  begin_statement(a, "fill=1");
  auto refused = stmt_reject_named_arg(a, "assert_mem");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot mix positional and `name=value` arguments on `assert_mem`");
  // A new statement replaces the refused one in the same assembler. It opens with a number rather
  // than a name and `=`, so it passes as positional.
  begin_statement(a, "$8000, 1");
  EXPECT_TRUE(stmt_reject_named_arg(a, "assert_mem"));
}

}  // namespace
}  // namespace morvane
