// Hand-written matchers for the number patterns. Each accepts exactly what its anchored pattern
// accepts (the unit tests compare them with the compiled patterns), without the cost of a
// regular-expression engine on the reader's hot path.
#include "lex/number.hpp"

namespace morvane {

namespace {

bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_bin(char c) { return c == '0' || c == '1'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// `[D](?:[D_]*[D])?` over the whole text.
template <class DigitTest>
bool digit_run(std::string_view s, DigitTest digit) {
  if (s.empty() || !digit(s.front()) || !digit(s.back())) return false;
  for (char c : s)
    if (!digit(c) && c != '_') return false;
  return true;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

int digit_value(char c) {
  if (is_dec(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The value of a word of at most 18 decimal digits and nothing else (the usual number, which no
// other pattern matches and which cannot overflow); none for any other word.
std::optional<int64_t> plain_decimal(std::string_view text) {
  if (text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!is_dec(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::string_view> match_hex_number(std::string_view s) {
  // (?P<h1>[0-9](?:[0-9a-fA-F_]*[0-9a-fA-F])?)[hH]
  if (s.size() >= 2 && (s.back() == 'h' || s.back() == 'H')) {
    std::string_view body = s.substr(0, s.size() - 1);
    if (is_dec(body.front()) && digit_run(body, is_hex)) return body;
  }
  // 0x(?P<h2>...)  and  \$(?P<h3>...)
  for (std::string_view prefix : {std::string_view("0x"), std::string_view("$")}) {
    if (starts_with(s, prefix)) {
      std::string_view body = s.substr(prefix.size());
      if (digit_run(body, is_hex)) return body;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> match_binary_number(std::string_view s) {
  // (?P<b1>[01](?:[01_]*[01])?)[bB]
  if (s.size() >= 2 && (s.back() == 'b' || s.back() == 'B')) {
    std::string_view body = s.substr(0, s.size() - 1);
    if (digit_run(body, is_bin)) return body;
  }
  // (?:0b|%)(?P<b2>...)
  for (std::string_view prefix : {std::string_view("0b"), std::string_view("%")}) {
    if (starts_with(s, prefix)) {
      std::string_view body = s.substr(prefix.size());
      if (digit_run(body, is_bin)) return body;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> match_decimal_number(std::string_view s) {
  if (digit_run(s, is_dec)) return s;
  return std::nullopt;
}

NumberMatch match_number(std::string_view text) {
  if (auto d = match_hex_number(text)) return {16, *d};
  if (auto d = match_binary_number(text)) return {2, *d};
  if (auto d = match_decimal_number(text)) return {10, *d};
  return {};
}

std::optional<int64_t> parse_number(std::string_view text) {
  // Only a digit, `$` or `%` can begin a number; most words stop here.
  if (text.empty() || !(is_dec(text.front()) || text.front() == '$' || text.front() == '%'))
    return std::nullopt;
  if (auto value = plain_decimal(text)) return value;
  NumberMatch m = match_number(text);
  if (m.radix == 0) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  const uint64_t radix = static_cast<uint64_t>(m.radix);
  uint64_t value = 0;
  for (char c : m.digits) {
    if (c == '_') continue;
    const uint64_t d = static_cast<uint64_t>(digit_value(c));
    if (value > (kMax - d) / radix) return std::nullopt;
    value = value * radix + d;
  }
  return static_cast<int64_t>(value);
}

bool lex_number_prefix(std::string_view word) {
  bool had_prefix = false;
  for (std::string_view prefix : {"0x", "0X", "0b", "0B", "$", "%"}) {
    if (starts_with(word, prefix)) {
      word.remove_prefix(prefix.size());
      had_prefix = true;
      break;
    }
  }
  if (word.empty()) return false;
  if (!had_prefix && !is_dec(word.front())) return false;
  for (char c : word)
    if (!is_hex(c)) return false;
  return true;
}

}  // namespace morvane
