#include "lsp/json_long_strings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvane::lsp {
namespace {

using nlohmann::json;

// A text longer than the threshold, around `middle`.
std::string long_text(const std::string& middle) {
  return std::string(kLongStringBytes, 'a') + middle + std::string(17, 'z');
}

std::string frame(const std::string& literal) {
  return R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"contentChanges":[{"text":)" + literal +
         R"(}],"textDocument":{"uri":"file:///a.asm","version":2}}})";
}

// Every body parses to what the library makes of it alone: the same value, or an error.
TEST(ParseJsonBody, LongStringValuesParseAsTheLibraryParsesThem) {
  const std::string bodies[] = {
      frame("\"" + long_text("") + "\""),
      frame("\"" + long_text(R"(\tld a, 1\n\"q\" \\ \/ \b\f\r)") + "\""),
      frame("\"" + long_text(R"(\u00e9\u20ac\uD83D\uDE00\u0000)") + "\""),
      frame("\"" + long_text("\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F") + "\""),
      // Long and short texts mixed, in arrays and objects, with blanks around the colons.
      "[\"" + long_text("1") + "\", \"b\", {\"k\" : \"" + long_text("2") + "\"}, \"" + long_text("3") + "\"]",
      // A long key is never taken out of the body.
      "{\"" + long_text("key") + "\" :\"v\", \"w\": \"" + long_text("value") + "\"}",
      "\"" + long_text("root") + "\"",
      // Malformed long literals: the library's own error.
      frame("\"" + long_text("\\x") + "\""),
      frame("\"" + long_text("\\uD83D x") + "\""),
      frame("\"" + long_text("\\uDE00") + "\""),
      frame("\"" + long_text("\\u12G4") + "\""),
      frame("\"" + long_text("\x01") + "\""),
      frame("\"" + long_text("\xC0\x80") + "\""),
      frame("\"" + long_text("\xED\xA0\x80") + "\""),
      frame("\"" + long_text("\xF4\x90\x80\x80") + "\""),
      frame("\"" + long_text("\xE2\x82") + "\""),
      "\"" + long_text("unterminated"),
      // Well-formed literals in a body that is not JSON stay an error.
      "{\"text\": \"" + long_text("") + "\" \"x\"}",
      "[\"" + long_text("") + "\",]",
  };
  for (const std::string& body : bodies) {
    const json expected = json::parse(body, nullptr, false);
    const json got = parse_json_body(body);
    EXPECT_EQ(got.is_discarded(), expected.is_discarded()) << body.substr(kLongStringBytes - 8, 80);
    if (!expected.is_discarded()) {
      EXPECT_EQ(got, expected) << body.substr(kLongStringBytes - 8, 80);
    }
  }
}

// Each byte that needs a look, at every place within an eight-byte step and in the bytes
// after the last whole step: the decoded text and the end as the library reads the literal.
TEST(ParseJsonBody, FindsEachSpecialByteWhereverItFallsInAStep) {
  const std::string specials[] = {R"(\n)",     R"(\")",           R"(\\)",     R"(\\\")",      R"(\u00e9)",
                                  R"(\u00")",  R"(\uD83D\uDE00)", "\xC3\xA9", "\xE2\x82\xAC", "\x01",
                                  "\xC0\x80", "\x7F"};
  for (const std::string& special : specials) {
    for (std::size_t before = 0; before < 20; ++before) {
      for (std::size_t after = 0; after < 10; ++after) {
        const std::string literal = "\"" + std::string(before, 'a') + special + std::string(after, 'z') + "\"";
        const json expected = json::parse(literal, nullptr, false);
        std::string out;
        const std::size_t end = decode_json_string(literal + " ", 0, out);
        EXPECT_EQ(end == 0, expected.is_discarded()) << literal;
        if (!expected.is_discarded()) {
          EXPECT_EQ(end, literal.size()) << literal;
          EXPECT_EQ(out, expected.get<std::string>()) << literal;
        }
      }
    }
  }
}

TEST(ParseJsonBody, DecodesOneLiteralAndSaysWhereItEnds) {
  std::string out;
  EXPECT_EQ(decode_json_string(R"(x"a\n\u00e9b"y)", 1, out), 13u);
  EXPECT_EQ(out, "a\n\xC3\xA9" "b");
  EXPECT_EQ(decode_json_string(R"("abc)", 0, out), 0u);
  EXPECT_EQ(decode_json_string("\"a\tb\"", 0, out), 0u);
}

}  // namespace
}  // namespace morvane::lsp
