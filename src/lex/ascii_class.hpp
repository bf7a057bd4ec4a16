// Classes of the ASCII characters that words are made of, as one table, for the fast paths of
// word classification and number reading. Bytes from 0x80 up have no class: callers that meet
// one take their Unicode path.
// Constant data: safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace morvane {

enum AsciiClass : uint8_t {
  kAsciiDecimal = 1,      // 0-9
  kAsciiHex = 2,          // 0-9 a-f A-F
  kAsciiUpper = 4,        // A-Z
  kAsciiNameStart = 8,    // a-z A-Z _ .   (first character of an identifier)
  kAsciiNameChar = 16,    // a-z A-Z 0-9 _ .   (later characters of an identifier)
};

inline constexpr std::array<uint8_t, 256> kAsciiClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] |= kAsciiDecimal | kAsciiHex | kAsciiNameChar;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kAsciiNameStart | kAsciiNameChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kAsciiUpper | kAsciiNameStart | kAsciiNameChar;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kAsciiHex;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kAsciiHex;
  for (int c : {'_', '.'}) t[c] |= kAsciiNameStart | kAsciiNameChar;
  return t;
}();

// Each byte lower-cased as ASCII: A-Z become a-z, every other byte stays.
inline constexpr std::array<char, 256> kAsciiLower = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}();

inline bool ascii_has(char c, uint8_t classes) {
  return (kAsciiClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

}  // namespace morvane
