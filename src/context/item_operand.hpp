// ItemOperand: the expression of a data item settled when the item is written, as the
// tokens it was written with. Most such operands are one short name (`jp loop`, `jr next`)
// or one number: those are kept in place, so that the item owns no heap block; any other
// list is kept in a heap block of its own size. A plain value; copies are deep.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lex/token.hpp"

namespace morvane {

class ItemOperand {
 public:
  // The longest name kept in place: such a name also fits a string's own buffer, so that the
  // token it stands for is made without a heap block.
  static constexpr std::size_t kNameRoom = 15;

  ItemOperand() = default;
  ItemOperand(std::initializer_list<Token> tokens) : ItemOperand(std::span<const Token>(tokens.begin(), tokens.size())) {}
  explicit ItemOperand(std::span<const Token> tokens);
  explicit ItemOperand(const std::vector<Token>& tokens) : ItemOperand(std::span<const Token>(tokens)) {}
  explicit ItemOperand(std::vector<Token>&& tokens);
  // One token, kept in place when it is a short name or a number.
  explicit ItemOperand(const Token& token) : ItemOperand(std::span<const Token>(&token, 1)) {}
  ItemOperand(const ItemOperand& other) : ItemOperand(other.list()) {
    if (other.form_ != kList) copy_place(other);
  }
  ItemOperand(ItemOperand&& other) noexcept { take_place(other); }
  ItemOperand& operator=(const ItemOperand& other) {
    if (this != &other) *this = ItemOperand(other);
    return *this;
  }
  ItemOperand& operator=(ItemOperand&& other) noexcept {
    if (this != &other) {
      release();
      take_place(other);
    }
    return *this;
  }
  ~ItemOperand() { release(); }

  static ItemOperand of_number(std::int64_t value) {
    ItemOperand operand;
    operand.set_number(value);
    return operand;
  }

  // A lone name of at most kNameRoom bytes, kept in place.
  bool is_name() const { return form_ >= 1 && form_ <= kNameRoom; }
  std::string_view name() const { return {reinterpret_cast<const char*>(bytes_), form_}; }
  // A lone number, kept in place.
  bool is_number() const { return form_ == kNumber; }
  std::int64_t number() const {
    std::int64_t value = 0;
    std::memcpy(&value, bytes_, sizeof value);
    return value;
  }
  // The tokens of an operand kept as a list; empty for a name or a number kept in place.
  std::span<const Token> list() const {
    if (form_ != kList) return {};
    return {list_tokens(), list_count()};
  }
  std::size_t token_count() const { return form_ == kList ? list_count() : 1; }
  bool empty() const { return token_count() == 0; }

  // The operand as the one token it stands for, when kept in place.
  Token lone_token() const {
    return is_number() ? Token::num(number()) : Token::identifier(std::string(name()));
  }
  // Calls `use` with the operand's tokens; a name or number kept in place is lent as one
  // token made for the call.
  template <class Use>
  decltype(auto) with_tokens(Use&& use) const {
    if (form_ == kList) return use(list());
    const Token token = lone_token();
    return use(std::span<const Token>(&token, 1));
  }
  std::vector<Token> to_tokens() const {
    return with_tokens([](std::span<const Token> tokens) { return std::vector<Token>(tokens.begin(), tokens.end()); });
  }

 private:
  static constexpr std::uint8_t kNumber = 0xFE;
  static constexpr std::uint8_t kList = 0xFF;

  // The list form keeps the address of its block and its count in the bytes.
  Token* list_tokens() const {
    Token* tokens = nullptr;
    std::memcpy(&tokens, bytes_, sizeof tokens);
    return tokens;
  }
  std::uint32_t list_count() const {
    std::uint32_t count = 0;
    std::memcpy(&count, bytes_ + sizeof(Token*), sizeof count);
    return count;
  }
  // Keeps a lone short name or number in place; false, with nothing kept, for any other list.
  bool keep_in_place(std::span<const Token> tokens);
  // Makes the list form with a block of `count` tokens, not yet made.
  Token* make_list(std::size_t count);
  void set_number(std::int64_t value) {
    std::memcpy(bytes_, &value, sizeof value);
    form_ = kNumber;
  }
  void copy_place(const ItemOperand& other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    form_ = other.form_;
  }
  void take_place(ItemOperand& other) {
    copy_place(other);
    other.form_ = kList;
    std::memset(other.bytes_, 0, sizeof other.bytes_);
  }
  void release() {
    if (form_ == kList) free_list();
  }
  void free_list();

  // The name's bytes, the number, or the list's block and count; form_ says which.
  alignas(8) unsigned char bytes_[15]{};
  std::uint8_t form_ = kList;  // 1..15: a name that long; kNumber; kList
};
static_assert(sizeof(ItemOperand) == 16);

}  // namespace morvane
