// UTF-8 helpers: decoding (with malformed input), counting, column and offset
// conversion, full case mapping and the word-character classes.
#include <gtest/gtest.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include "support/utf8.hpp"

namespace morvane {
namespace {

TEST(Utf8, DecodeWellFormedAndMalformed) {
  struct Case {
    std::string text;
    std::vector<char32_t> chars;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
      {"\xC3", {0xFFFD}},                                      // truncated
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},                          // overlong
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
      {"\x80x", {0xFFFD, 'x'}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    std::size_t pos = 0;
    while (pos < c.text.size()) got.push_back(utf8_decode(c.text, pos));
    EXPECT_EQ(got, c.chars);
    EXPECT_EQ(utf8_length(c.text), c.chars.size());
  }
  std::size_t end = 1;
  EXPECT_EQ(utf8_decode("a", end), 0u);
  EXPECT_EQ(end, 1u);
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(utf8_is_valid(""));
  EXPECT_TRUE(utf8_is_valid("plain \xEF\xBF\xBD ok"));  // a real U+FFFD
  EXPECT_FALSE(utf8_is_valid("\xC3\x28"));
  EXPECT_FALSE(utf8_is_valid("\xED\xA0\x80"));
  // ASCII runs are skipped eight bytes at a time: a bad byte is found at every offset of a run,
  // and a good sequence after a run is still checked in full.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(20, 'a');
    text.insert(at, "\xFF");
    EXPECT_FALSE(utf8_is_valid(text)) << at;
    EXPECT_EQ(utf8_ascii_prefix(text), at);
    EXPECT_EQ(utf8_ascii_prefix(text, at + 1), text.size());
    text.replace(at, 1, "\xC3\xA9");
    EXPECT_TRUE(utf8_is_valid(text)) << at;
    text.insert(at + 1, "x");  // a lead byte without its continuation
    EXPECT_FALSE(utf8_is_valid(text)) << at;
  }
}

TEST(Utf8, EncodeRoundTrip) {
  for (char32_t c : {char32_t{'x'}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) {
    const auto s = utf8_encode(c);
    std::size_t pos = 0;
    EXPECT_EQ(utf8_decode(s, pos), c);
    EXPECT_EQ(pos, s.size());
  }
  EXPECT_EQ(utf8_encode(0xD800), "\xEF\xBF\xBD");
}

TEST(Utf8, ColumnsAndOffsets) {
  const std::string line = "é€x";  // 2 + 3 + 1 bytes
  EXPECT_EQ(utf8_byte_offset(line, 0), 0u);
  EXPECT_EQ(utf8_byte_offset(line, 2), 5u);
  EXPECT_EQ(utf8_byte_offset(line, 9), 6u);
  EXPECT_EQ(utf8_char_index(line, 5), 2u);
  EXPECT_EQ(utf8_char_index(line, 3), 2u);  // inside €: counts it
  EXPECT_EQ(utf8_char_index(line, 100), 3u);
}

TEST(Utf8, FullCaseMapping) {
  EXPECT_EQ(utf8_to_upper("straße"), "STRASSE");
  EXPECT_EQ(utf8_to_upper("ld a,(ix+1)"), "LD A,(IX+1)");
  EXPECT_EQ(utf8_to_lower("ÉCOLE"), "école");
  EXPECT_EQ(utf8_to_lower("LDIR"), "ldir");
  EXPECT_EQ(utf8_to_upper("ﬁ"), "FI");
  EXPECT_EQ(utf8_to_lower(""), "");
  EXPECT_EQ(utf8_to_lower("İ"), "i\xCC\x87");
  // Final sigma only after a letter and at a word's end.
  EXPECT_EQ(utf8_to_lower("ΟΔΟΣ ΣΑΣ Σ"), "οδο\xCF\x82 \xCF\x83α\xCF\x82 \xCF\x83");
  EXPECT_EQ(utf8_to_upper("ᾳ"), "ΑΙ");
}

// The mappings agree with ICU's own root-locale string mappers: every code point alone, and
// sigma between every BMP code point and a letter (the final-sigma context, case-ignorable
// characters passed over), with ill-formed bytes kept and ending the context.
TEST(Utf8, FullCaseMappingMatchesIcu) {
  auto icu_map = [](const std::string& text, bool upper) {
    std::string out(text.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(text.size());
    const auto capacity = static_cast<int32_t>(out.size());
    const int32_t n =
        upper ? icu::CaseMap::utf8ToUpper("", 0, text.data(), length, out.data(), capacity, nullptr, status)
              : icu::CaseMap::utf8ToLower("", 0, text.data(), length, out.data(), capacity, nullptr, status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(n));
    return out;
  };
  auto encode = [](UChar32 c) {
    char bytes[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    return std::string(bytes, static_cast<std::size_t>(n));
  };
  int mismatches = 0;
  auto check = [&](const std::string& text) {
    for (bool upper : {false, true}) {
      const std::string got = upper ? utf8_to_upper(text) : utf8_to_lower(text);
      if (got != icu_map(text, upper) && ++mismatches <= 10) ADD_FAILURE() << (upper ? "upper " : "lower ") << text;
    }
  };
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    check(encode(c));
  }
  const std::string sigma = "\xCE\xA3";
  for (UChar32 c = 0x80; c <= 0xFFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::string x = encode(c);
    check("A" + x + sigma);
    check("A" + sigma + x);
    check(x + sigma + " ");
    check("A" + sigma + x + "a");
  }
  for (const char* bytes : {"\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xF0\x9F\x98\x80\x80", "'\x80"}) {
    check(std::string("A") + bytes + sigma);
    check(std::string("A") + sigma + bytes + "a");
    check(std::string("\xC3\xA9") + bytes + sigma + "'");
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Utf8, CharacterClasses) {
  for (char32_t c : {char32_t{'a'}, char32_t{'Z'}, char32_t{'5'}, char32_t{'_'}, char32_t{0xE9},
                     char32_t{0x0301}, char32_t{0x0663}, char32_t{0x203F}}) {
    EXPECT_TRUE(is_word_char(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : {char32_t{'.'}, char32_t{' '}, char32_t{'@'}, char32_t{0x20AC}, char32_t{0x2160}}) {
    EXPECT_FALSE(is_word_char(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_TRUE(is_alnum_char(0xE9));
  EXPECT_FALSE(is_alnum_char('_'));
  EXPECT_TRUE(is_white_space_char(0x3000));
  EXPECT_TRUE(is_white_space_char('\t'));
  EXPECT_FALSE(is_white_space_char('x'));
}

}  // namespace
}  // namespace morvane
