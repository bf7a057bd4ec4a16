/*
 * Checks that an ItemOperand gives back exactly the tokens it was built from, whichever of its
 * forms holds them. A lone short name or a lone number is kept in place, and everything else as a
 * token list. The tests build operands by copy and by move, compare the tokens and the chosen
 * form, and then check that copies and moved operands do not affect each other.
 */
#include "context/item_operand.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace morvane {
namespace {

enum class Form { Name, Number, List };

// List is what remains when the operand is neither a name nor a number, so an empty operand counts
// as a list too.
Form form_of(const ItemOperand& operand) {
  if (operand.is_name()) return Form::Name;
  if (operand.is_number()) return Form::Number;
  return Form::List;
}

// Differs from a plain identifier in the flag alone. Kept as a bare name it would lose that flag
// on the way back.
Token flagged_name() {
  Token token = Token::identifier("x");
  token.flag = true;
  return token;
}

// Every operand gives back the tokens it was made from, whichever form keeps them; a
// token that differs from a bare name or number in any field stays a list.
TEST(ItemOperand, KeepsLoneNamesAndNumbersInPlaceAndGivesBackTheSameTokens) {
  struct Case {
    const char* what;
    std::vector<Token> tokens;
    Form form;
  };
  const Case cases[] = {
      {"short name", {Token::identifier("loop")}, Form::Name},
      {"name of the room's length", {Token::identifier(std::string(ItemOperand::kNameRoom, 'n'))}, Form::Name},
      {"longer name", {Token::identifier(std::string(ItemOperand::kNameRoom + 1, 'n'))}, Form::List},
      {"number", {Token::num(-5)}, Form::Number},
      {"global name", {Token::global_ref("top")}, Form::List},
      {"name with a flag", {flagged_name()}, Form::List},
      {"expression", {Token::identifier("a"), Token::op(Operator::Plus), Token::num(1)}, Form::List},
      {"nothing", {}, Form::List},
  };
  for (const Case& c : cases) {
    const ItemOperand copied(c.tokens);
    EXPECT_EQ(form_of(copied), c.form) << c.what;
    EXPECT_EQ(copied.token_count(), c.tokens.size()) << c.what;
    EXPECT_EQ(copied.to_tokens(), c.tokens) << c.what;
    // The move needs tokens of its own, since the case's are const and still serve as the expected
    // value.
    std::vector<Token> moved_tokens = c.tokens;
    const ItemOperand moved(std::move(moved_tokens));
    EXPECT_EQ(moved.to_tokens(), c.tokens) << c.what;
  }
}

TEST(ItemOperand, CopiesAreDeepAndMovesLeaveAnEmptyOperand) {
  const std::vector<Token> expression{Token::identifier("table"), Token::op(Operator::Plus), Token::num(2)};
  // One operand kept as a list and one kept in place, as the two are copied and moved differently.
  for (const std::vector<Token>& tokens : {expression, std::vector<Token>{Token::identifier("loop")}}) {
    ItemOperand original(tokens);
    ItemOperand copy = original;
    ItemOperand assigned;
    assigned = copy;
    original = ItemOperand{Token::num(1)};  // the copies keep their own tokens
    EXPECT_EQ(copy.to_tokens(), tokens);
    EXPECT_EQ(assigned.to_tokens(), tokens);
    ItemOperand taken = std::move(copy);
    EXPECT_EQ(taken.to_tokens(), tokens);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from state is specified
  }
}

}  // namespace
}  // namespace morvane
