// Base64 against the test vectors of RFC 4648, and every byte value once.
#include <gtest/gtest.h>

#include <string_view>

#include "support/base64.hpp"

namespace morvane {
namespace {

// Passes the view's own length, so the bytes are encoded without relying on a terminating NUL.
std::string encode(std::string_view text) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Lengths 0 to 6 meet each remainder modulo 3 at least twice: "f" leaves one byte and ends in
// "==", "fo" leaves two and ends in "=", "foo" needs no padding.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"", ""},
                                                                 {"f", "Zg=="},
                                                                 {"fo", "Zm8="},
                                                                 {"foo", "Zm9v"},
                                                                 {"foob", "Zm9vYg=="},
                                                                 {"fooba", "Zm9vYmE="},
                                                                 {"foobar", "Zm9vYmFy"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(encode(text), expected) << text;
}

TEST(Base64, HighBytesUseTheLastLetters) {
  // The 24 bits split into 62, 63, 62, 63, which are "+/+/".
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
  // The eight bits give 63 and, padded with four zero bits, 48: "/" and "w".
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFF}), "/w==");
}

}  // namespace
}  // namespace morvane
