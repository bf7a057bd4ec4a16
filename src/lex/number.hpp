// Numbers as the assembly language writes them (0FFh, 0xff, $ff, 101b, 0b101, %101, 255, with `_`
// between digits) and the anchored matchers behind them.
// Pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane {

// The value of a number in any notation, or none. Values above INT64_MAX give none.
std::optional<int64_t> parse_number(std::string_view text);

// The notation a text matches and the digits it carries (still with their `_`), the way the
// hexadecimal, binary and decimal patterns decide, tried in that order.
struct NumberMatch {
  int radix = 0;            // 16, 2 or 10; 0 when no pattern matches
  std::string_view digits;  // the digit group of the matching alternative
};
NumberMatch match_number(std::string_view text);

// The three patterns one by one; each gives the digit group when it matches the whole text.
std::optional<std::string_view> match_hex_number(std::string_view text);
std::optional<std::string_view> match_binary_number(std::string_view text);
std::optional<std::string_view> match_decimal_number(std::string_view text);

// True when the word looks like a number: an optional prefix (0x 0X 0b 0B $ %), then at least
// one hexadecimal digit, and a decimal digit first when there is no prefix.
bool lex_number_prefix(std::string_view word);

}  // namespace morvane
