/*
 * Turns a token list into the 16 bytes of an operand. Both constructors try keep_in_place first
 * and fall back to make_list, whose block they then fill by copying or moving tokens. The
 * destructor and move assignment come back through free_list, which destroys and deallocates that
 * block.
 */
#include "context/item_operand.hpp"

#include <memory>

namespace morvane {

namespace {

// A token that the one its kept form stands for equals: a name or a number with nothing else set.
bool bare(const Token& token) {
  return token.code == 0 && token.suffix == 0 && !token.flag && token.list.empty();
}

}  // namespace

bool ItemOperand::keep_in_place(std::span<const Token> tokens) {
  if (tokens.size() != 1) return false;
  const Token& token = tokens.front();
  // A number that carries text goes to the list form, because lone_token rebuilds a number from
  // its value alone.
  if (token.is(TokenKind::Number) && bare(token) && token.text.empty()) {
    set_number(token.number);
    return true;
  }
  if (token.is(TokenKind::Identifier) && bare(token) && token.number == 0 && !token.text.empty() &&
      token.text.size() <= kNameRoom) {
    std::memcpy(bytes_, token.text.data(), token.text.size());
    form_ = static_cast<std::uint8_t>(token.text.size());
    return true;
  }
  return false;
}

Token* ItemOperand::make_list(std::size_t count) {
  Token* const block = std::allocator<Token>().allocate(count);
  // form_ needs no change here: a fresh operand starts as kList, and a failed keep_in_place leaves
  // it so.
  const auto kept = static_cast<std::uint32_t>(count);
  std::memcpy(bytes_, &block, sizeof block);
  std::memcpy(bytes_ + sizeof block, &kept, sizeof kept);
  return block;
}

ItemOperand::ItemOperand(std::span<const Token> tokens) {
  if (tokens.empty() || keep_in_place(tokens)) return;
  std::uninitialized_copy(tokens.begin(), tokens.end(), make_list(tokens.size()));
}

ItemOperand::ItemOperand(std::vector<Token>&& tokens) {
  if (tokens.empty() || keep_in_place(tokens)) return;
  std::uninitialized_move(tokens.begin(), tokens.end(), make_list(tokens.size()));
}

void ItemOperand::free_list() {
  Token* const block = list_tokens();
  // Default-made and moved-from operands are lists without a block.
  if (block == nullptr) return;
  const std::uint32_t count = list_count();
  std::destroy_n(block, count);
  std::allocator<Token>().deallocate(block, count);
}

}  // namespace morvane
