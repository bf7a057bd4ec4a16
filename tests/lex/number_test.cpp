// Number notations and the number-like test of the reader.
#include <gtest/gtest.h>

#include <optional>

#include "lex/number.hpp"

namespace morvane {
namespace {

TEST(ParseNumber, EveryNotation) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> value;
  } cases[] = {
      // The same value in each notation.
      {"0FFh", 255}, {"0ffH", 255}, {"0x00ff", 255}, {"$FF", 255}, {"$ff", 255}, {"255", 255},
      {"%1111_1111", 255}, {"0b11111111", 255}, {"11111111b", 255}, {"11111111B", 255},
      // Hexadecimal is tried first.
      {"0b1h", 177}, {"10h", 16}, {"10b", 2}, {"0b10", 2}, {"0b", 0}, {"0bh", 11}, {"1bh", 27},
      // Separators between digits only.
      {"1_000", 1000}, {"1__0", 10}, {"$FF_FF", 65535}, {"1010_0101b", 165}, {"0x1_f", 31},
      {"_1", std::nullopt}, {"1_", std::nullopt}, {"$_FF", std::nullopt}, {"$FF_", std::nullopt},
      {"0x_1", std::nullopt}, {"1_h", std::nullopt}, {"1_b", std::nullopt}, {"%_1", std::nullopt},
      // Leading zeros mean nothing.
      {"007", 7}, {"0", 0}, {"00000000000000000000000000000001", 1},
      // Prefixes are case-sensitive; a hex-suffix word must begin with a decimal digit.
      {"0X1F", std::nullopt}, {"0B101", std::nullopt}, {"FFh", std::nullopt}, {"h", std::nullopt},
      // Range of a signed 64-bit value; plain decimal words of up to 18 digits take a shorter way.
      {"999999999999999999", 999999999999999999}, {"1000000000000000000", 1000000000000000000},
      {"$7FFFFFFFFFFFFFFF", INT64_MAX}, {"9223372036854775807", INT64_MAX},
      {"$8000000000000000", std::nullopt}, {"9223372036854775808", std::nullopt},
      {"%111111111111111111111111111111111111111111111111111111111111111", INT64_MAX},
      {"%1000000000000000000000000000000000000000000000000000000000000000", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      // Not numbers at all.
      {"", std::nullopt}, {"$", std::nullopt}, {"%", std::nullopt}, {"-5", std::nullopt},
      {"+5", std::nullopt}, {"12a", std::nullopt}, {"0x", std::nullopt}, {"%2", std::nullopt},
      {"1.5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"12\n", std::nullopt},
      {"0o17", std::nullopt}, {"１２", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << "'" << c.text << "'";
}

TEST(ParseNumber, NotationAndDigitGroup) {
  EXPECT_EQ(match_number("0b1h").radix, 16);
  EXPECT_EQ(match_number("0b1h").digits, "0b1");
  EXPECT_EQ(match_number("%1_0").digits, "1_0");
  EXPECT_EQ(match_number("10b").radix, 2);
  EXPECT_EQ(match_number("10").radix, 10);
  EXPECT_EQ(match_number("x").radix, 0);
}

TEST(LexNumberPrefix, LooksLikeANumber) {
  struct Case {
    std::string_view word;
    bool number_like;
  } cases[] = {
      {"12", true},   {"0x1F", true}, {"0X1F", true}, {"$ff", true}, {"0b101", true},
      {"0B1", true},  {"%1", true},   {"0af", true},  {"1abc", true}, {"%fe", true},
      {"1h", false},  {"af", false},  {"", false},    {"$", false},   {"0x", false},
      {"1_000", false}, {"x1", false}, {"%g", false},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_number_prefix(c.word), c.number_like) << c.word;
}

}  // namespace
}  // namespace morvane
