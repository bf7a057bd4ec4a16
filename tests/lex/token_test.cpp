// Display texts, equality and the list searches of tokens.
#include <gtest/gtest.h>

#include "lex/token.hpp"

namespace morvane {
namespace {

// Each row builds one token and gives the exact text token_display must return. The rows pin
// details that are easy to break: quotes inside a string token are not escaped, a global_ref gains
// a leading `@`, and a true flag on sizeof_call or suffix_call puts the `@` inside the
// parentheses.
TEST(Token, DisplayTexts) {
  struct Case {
    Token token;
    std::string_view display;
  } cases[] = {
      {Token::none(), "None"},
      {Token::invalid(), "Invalid"},
      {Token::eof(), "EOF"},
      {Token::eol(), "EOL"},
      {Token::identifier("Label:"), "Label:"},
      {Token::global_ref("main.loop"), "@main.loop"},
      {Token::directive(DirectiveKind::Opt), "!opt"},
      {Token::directive(DirectiveKind::Page), "page"},
      {Token::mnemonic(Mnemonic::Ldirscale), "ldirscale"},
      {Token::num(-1), "-1"},
      {Token::num(INT64_MAX), "9223372036854775807"},
      {Token::reg_pair(RegPair::AFAlt), "af'"},
      {Token::special_reg(RegPair::I), "I"},
      {Token::special_reg(RegPair::R), "R"},
      {Token::reg8(Reg8::HLInd), "(hl)"},
      {Token::ix_half(kHalfLow), "ixl"},
      {Token::iy_half(kHalfHigh), "iyh"},
      {Token::punct(Punct::RBrace), "}"},
      {Token::op(Operator::LogOr), "||"},
      {Token::op(Operator::Dollar), "$"},
      {Token::indirect_reg(IndirectReg::C), "(c)"},
      {Token::indexed(RegPair::IX, {Token::num(0), Token::op(Operator::Plus), Token::num(5)}), "(ix 0 + 5)"},
      {Token::indexed(RegPair::IY, {Token::num(0)}), "(iy 0)"},
      {Token::condition(Condition::PE), "pe"},
      {Token::str("say \"hi\""), "\"say \"hi\"\""},
      {Token::option_name(OptionName::CaseInsensitive), "case-insensitive"},
      {Token::boolean(true), "true"},
      {Token::boolean(false), "false"},
      // A group stores its tokens in reverse: (a + 1) is held as 1, +, a.
      {Token::group({Token::num(1), Token::op(Operator::Plus), Token::identifier("a")}), "(1 + a)"},
      {Token::macro_param("count"), "count"},
      {Token::sizeof_call("Point", false), "sizeof(Point)"},
      {Token::sizeof_call("Point", true), "sizeof(@Point)"},
      {Token::suffix_call("x", true, PseudoSuffix::Bank), "_bank(@x)"},
      {Token::script_call("f", {Token::num(1), Token::num(2)}), "vesk(\"f\", 1, 2)"},
      {Token::script_call("g", {}), "vesk(\"g\")"},
      {Token::bang_word("!Foo"), "!Foo"},
      {Token::question(), "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(token_display(c.token), c.display);
  // suffix_call takes a PseudoSuffix, so the number 99 has to be written straight into the field.
  // It must still print as `_page(x)`, while the Bank row above prints `_bank`.
  Token odd = Token::suffix_call("x", false, PseudoSuffix::Page);
  odd.suffix = 99;
  EXPECT_EQ(token_to_string(odd), "_page(x)");
}

// Tokens are equal when kind and payload both match. The unequal pairs differ in kind, in text, in
// a flag or in a nested list, so an operator that skipped one of these would fail here.
TEST(Token, EqualityByKindAndPayload) {
  EXPECT_EQ(Token::identifier("a"), Token::identifier("a"));
  EXPECT_NE(Token::identifier("a"), Token::identifier("A"));
  EXPECT_NE(Token::identifier("a"), Token::global_ref("a"));
  EXPECT_NE(Token::str("a"), Token::macro_param("a"));
  // Both values are called C, so only the kind of the token tells the register from the condition.
  EXPECT_NE(Token::reg8(Reg8::C), Token::condition(Condition::C));
  EXPECT_NE(Token::ix_half(4), Token::iy_half(4));
  EXPECT_NE(Token::indexed(RegPair::IX, {Token::num(0)}), Token::indexed(RegPair::IY, {Token::num(0)}));
  // The first list is a prefix of the second, so the comparison must take the lengths into
  // account.
  EXPECT_NE(Token::group({Token::num(1)}), Token::group({Token::num(1), Token::num(1)}));
  // The nested lists are built separately, so equality has to compare their contents level by
  // level.
  EXPECT_EQ(Token::group({Token::group({Token::num(1)})}), Token::group({Token::group({Token::num(1)})}));
  EXPECT_NE(Token::sizeof_call("a", false), Token::sizeof_call("a", true));
  EXPECT_NE(Token::sizeof_call("a", false), Token::suffix_call("a", false, PseudoSuffix::Page));
  EXPECT_NE(Token::suffix_call("a", false, PseudoSuffix::Page), Token::suffix_call("a", false, PseudoSuffix::Run));
  EXPECT_NE(Token::script_call("f", {Token::num(1)}), Token::script_call("f", {Token::num(2)}));
  EXPECT_NE(Token::boolean(true), Token::boolean(false));

  // The inner list sits two levels down, so a clone that shared nested storage would let the
  // change to the copy show up in the original.
  Token deep = Token::group({Token::indexed(RegPair::IX, {Token::num(0)})});
  Token copy = token_clone(deep);
  copy.list[0].list[0] = Token::num(7);
  EXPECT_NE(copy, deep);
  std::vector<Token> v = tokens_to_vec(std::vector<Token>{deep});
  EXPECT_EQ(v[0], deep);
}

// The search goes down into groups and indexed operands, but treats a script call as closed.
TEST(Token, UsesCurrentAddressAtAnyDepth) {
  const Token dollar = Token::op(Operator::Dollar);
  EXPECT_TRUE(token_list_uses_current_address(std::vector<Token>{Token::num(1), dollar}));
  EXPECT_TRUE(token_list_uses_current_address(
      std::vector<Token>{Token::group({Token::group({dollar})})}));
  EXPECT_TRUE(token_list_uses_current_address(
      std::vector<Token>{Token::indexed(RegPair::IX, {Token::num(0), Token::op(Operator::Plus), dollar})}));
  // A script call's arguments are not searched.
  EXPECT_FALSE(token_list_uses_current_address(std::vector<Token>{Token::script_call("f", {dollar})}));
  // The text `$` alone does not count; the token must be the Dollar operator.
  EXPECT_FALSE(token_list_uses_current_address(std::vector<Token>{Token::identifier("$")}));
  EXPECT_FALSE(token_list_uses_current_address(std::vector<Token>{}));
}

// Only the top-level elements are compared, each as a whole. The number 1 is therefore not found
// although the group in the list contains it.
TEST(Token, SliceContains) {
  std::vector<Token> list = {Token::identifier("x"), Token::group({Token::num(1)})};
  EXPECT_TRUE(token_slice_contains(list, Token::group({Token::num(1)})));
  EXPECT_FALSE(token_slice_contains(list, Token::identifier("X")));
  EXPECT_FALSE(token_slice_contains(list, Token::num(1)));
}

// The name comes back in lower case however the source spelled it. A directive gives a name only
// if it can be called: Vesk does, Org does not, and neither does a number.
TEST(Token, CallNames) {
  EXPECT_EQ(token_call_name(LexToken{"SizeOf", Token::identifier("SizeOf"), 0}), "sizeof");
  EXPECT_EQ(token_call_name(LexToken{"VESK", Token::directive(DirectiveKind::Vesk), 0}), "vesk");
  EXPECT_FALSE(token_call_name(LexToken{"org", Token::directive(DirectiveKind::Org), 0}));
  EXPECT_FALSE(token_call_name(LexToken{"1", Token::num(1), 0}));
}

// assign_text reuses the target's buffer; a text taken from inside the target itself (a
// shorter tail or head of it) must come out whole.
TEST(Token, AssignTextFromInsideItself) {
  struct Case {
    const char* start;
    std::size_t offset, length;
    const char* want;
  };
  // In the first row the wanted text starts at offset 2 and overlaps its own destination, offsets
  // 0 to 5. The last row has 24 characters, too long for the in-object buffer of the common string
  // implementations, so it covers text on the heap as well.
  const Case cases[] = {
      {"abcdefgh", 2, 6, "cdefgh"},
      {"abcdefgh", 1, 3, "bcd"},
      {"abcdefgh", 0, 5, "abcde"},
      {"a_rather_long_label_name", 2, 20, "rather_long_label_na"},
  };
  for (const Case& c : cases) {
    std::string s = c.start;
    assign_text(s, std::string_view(s).substr(c.offset, c.length));
    EXPECT_EQ(s, c.want) << c.start;
  }
}

}  // namespace
}  // namespace morvane
