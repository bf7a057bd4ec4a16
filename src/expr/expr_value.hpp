// ExprValue: what an expression evaluates to, a signed 64-bit number (arithmetic
// wraps) or a text. Plain value type: safe to share between threads when not mutated.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace morvane {

class ExprValue {
 public:
  ExprValue() : v_(std::int64_t{0}) {}
  // Any integer type, so that a literal 0 is a number and not a null text.
  template <std::integral T>
  requires(!std::same_as<T, bool>) ExprValue(T number) : v_(static_cast<std::int64_t>(number)) {}
  ExprValue(std::string text) : v_(std::move(text)) {}
  ExprValue(const char* text) : v_(std::string(text)) {}

  bool is_number() const { return v_.index() == 0; }
  bool is_string() const { return v_.index() == 1; }

  // Callers test the kind first; asking for the other one is a programming error.
  std::int64_t number() const { return std::get<0>(v_); }
  const std::string& string() const& { return std::get<1>(v_); }
  std::string&& string() && { return std::get<1>(std::move(v_)); }

  friend bool operator==(const ExprValue&, const ExprValue&) = default;

 private:
  std::variant<std::int64_t, std::string> v_;
};

}  // namespace morvane
