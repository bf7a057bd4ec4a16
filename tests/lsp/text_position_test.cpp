#include "lsp/text_position.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvane::lsp {
namespace {

// "a", U+00E9 (2 bytes), U+1F600 (4 bytes, 2 UTF-16 units), "b".
const std::string kMixed = "a\xC3\xA9\xF0\x9F\x98\x80" "b";

TEST(Utf16, CountsAstralCharactersTwice) {
  EXPECT_EQ(utf16_len_of_chars(kMixed, 0), 0u);
  EXPECT_EQ(utf16_len_of_chars(kMixed, 2), 2u);
  EXPECT_EQ(utf16_len_of_chars(kMixed, 3), 4u);
  EXPECT_EQ(utf16_len_of_chars(kMixed, 99), 5u);

  struct Case {
    std::size_t units;
    std::size_t byte;
  };
  // Inside the surrogate pair (unit 3) moves on to the next character; past the end gives the end.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 7}, Case{4, 7}, Case{5, 8}, Case{50, 8}}) {
    EXPECT_EQ(byte_offset_of_utf16(kMixed, c.units), c.byte) << c.units;
  }
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{4, 7}, Case{5, 8}}) {
    EXPECT_EQ(utf16_len_of_prefix(kMixed, c.byte), c.units) << c.byte;
  }
}

TEST(NthLine, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  const std::string text = "one\r\ntwo\r\r\n\nlast\n";
  EXPECT_EQ(nth_line(text, 0), "one");
  EXPECT_EQ(nth_line(text, 1), "two\r");
  EXPECT_EQ(nth_line(text, 2), "");
  EXPECT_EQ(nth_line(text, 3), "last");
  EXPECT_EQ(nth_line(text, 4), std::nullopt);  // no empty line after the final line feed
  EXPECT_EQ(nth_line("no end", 0), "no end");
  EXPECT_EQ(nth_line("", 0), std::nullopt);
  EXPECT_EQ(nth_line("\n", 0), "");
}

TEST(WordAtPosition, Table) {
  struct Case {
    const char* text;
    std::uint32_t line;
    std::uint32_t character;
    std::optional<std::string> word;
  };
  const std::vector<Case> cases = {
      {"  ld a,b", 0, 1, std::nullopt},  // on the second of two spaces
      {"  ld a,b", 0, 2, "ld"},
      {"  ld a,b", 0, 4, "ld"},  // just behind the word
      {"  ld a,b", 0, 7, "b"},
      {"  ld a,b", 0, 99, "b"},  // beyond the end: the last character
      {"  jp @main", 0, 5, std::nullopt},  // on the at-sign after a space
      {"  jp @main", 0, 6, "main"},
      {"  jp @main", 0, 10, "main"},
      {"  ld a,(player.x)", 0, 12, "player.x"},
      {"  jr nz,.loop", 0, 9, ".loop"},
      {"start:", 0, 0, "start"},
      {"start:", 0, 5, "start"},
      {"x\r\n  ret\r\n", 1, 5, "ret"},  // CRLF: the carriage return is no character of the line
      {"x\n", 1, 0, std::nullopt},       // the line after a final line feed
      {"\n\nx", 1, 0, std::nullopt},     // an empty line
      {"\xF0\x9F\x98\x80 caf\xC3\xA9", 0, 3, "caf\xC3\xA9"},  // astral character first: 2 units
      {"\xF0\x9F\x98\x80 caf\xC3\xA9", 0, 7, "caf\xC3\xA9"},
      {"  ld a,b", 5, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_at_position(c.text, c.line, c.character), c.word) << c.text << " @" << c.line << ":" << c.character;
  }
}

TEST(ScopeAtPosition, ModulesLabelsAndConstants) {
  const std::string text =
      "  module game\n"     // 0
      "start:\n"            // 1
      "  jr .loop\n"        // 2
      "SIZE equ 4\n"        // 3
      "LIMIT=3 ; comment\n" // 4
      ".local\n"            // 5
      "  ld a,w\n"          // 6
      "  endmodule\n"       // 7
      "  endmodule\n"       // 8
      "MODULE\n"            // 9
      "after: ; module x\n" // 10
      "  !LIBRARY lib\n"    // 11
      "  module\n";         // 12
  using V = std::vector<std::string>;
  EXPECT_EQ(scope_at_position(text, 2, ".loop"), (V{"game.start.loop", "start.loop", ".loop"}));
  EXPECT_EQ(scope_at_position(text, 2, "w"), (V{"game.w", "w"}));
  // Constants and a local label leave the current label as it was.
  EXPECT_EQ(scope_at_position(text, 6, ".x"), (V{"game.start.x", "start.x", ".x"}));
  // endmodule clears the label; another with nothing open leaves the stack empty.
  EXPECT_EQ(scope_at_position(text, 8, ".x"), (V{".x"}));
  EXPECT_EQ(scope_at_position(text, 8, "w"), (V{"w"}));
  // MODULE in column 0 is a label; a module word behind a comment opens nothing.
  EXPECT_EQ(scope_at_position(text, 9, ".x"), (V{"MODULE.x", ".x"}));
  EXPECT_EQ(scope_at_position(text, 10, "w"), (V{"w"}));
  // !LIBRARY opens a scope and clears the label; a bare module changes nothing.
  EXPECT_EQ(scope_at_position(text, 12, ".x"), (V{".x"}));
  EXPECT_EQ(scope_at_position(text, 12, "w"), (V{"lib.w", "w"}));
  EXPECT_EQ(scope_at_position(text, 999, "w"), (V{"lib.w", "w"}));
  // No repeats and no empty texts.
  EXPECT_EQ(scope_at_position("", 0, ""), V{});
}

TEST(ScopeIndex, AnswersAsReadingFromTheStartOnEveryLine) {
  // Modules opened and closed across the marks, labels, locals, constants, CRLF lines and a
  // text without a final line feed.
  std::string text;
  for (int i = 0; i < 700; ++i) {
    if (i % 150 == 0) text += "\tmodule m" + std::to_string(i) + "\r\n";
    text += i % 7 == 0 ? "lab" + std::to_string(i) + ":\n" : i % 11 == 0 ? "K" + std::to_string(i) + " equ 1\n"
                                                                    : "\tld a, .x ; c\n";
    if (i % 150 == 149) text += "\tendmodule\n";
  }
  text += "last:\tjp .x";
  const ScopeIndex index(text);
  const std::uint32_t lines = 720;  // a few past the end
  for (std::uint32_t line = 0; line < lines; ++line) {
    for (std::uint32_t character : {0u, 1u, 8u}) {
      ASSERT_EQ(index.word_at(text, line, character), word_at_position(text, line, character)) << line;
    }
    ASSERT_EQ(index.scope_at(text, line, ".x"), scope_at_position(text, line, ".x")) << line;
  }
  // Another text of another size reads from its start.
  EXPECT_EQ(index.scope_at("\tmodule q\n\tnop\n", 1, "w"), (std::vector<std::string>{"q.w", "w"}));
}

TEST(ScopeAtPosition, ConstantForms) {
  using V = std::vector<std::string>;
  for (const char* line : {"K EQU 1", "K eQu 1", "K=1", "K = 1", "K: equ 1", "K:=1"}) {
    const std::string text = std::string("lab\n") + line + "\n";
    EXPECT_EQ(scope_at_position(text, 5, ".l"), (V{"lab.l", ".l"})) << line;
  }
  EXPECT_EQ(scope_at_position("lab\nK equal 1\n", 5, ".l"), (V{"K.l", ".l"}));
}

TEST(Names, DottedPrefixAndNameCharacters) {
  EXPECT_EQ(label_dotted_prefix("a.b.c"), "a.b");
  EXPECT_EQ(label_dotted_prefix(".loop"), std::nullopt);
  EXPECT_EQ(label_dotted_prefix("start"), std::nullopt);
  EXPECT_EQ(label_dotted_prefix("a."), "a");
  for (const char32_t c : {U'a', U'Z', U'7', U'.', U'@', U'_', U'\u00E9', U'\u0416'}) EXPECT_TRUE(is_name_char(c)) << int(c);
  for (const char32_t c : {U' ', U':', U'-', U'$', U'('}) EXPECT_FALSE(is_name_char(c)) << int(c);
}

TEST(Uri, PathToUriEncodesLikeTheEditor) {
  struct Case {
    const char* path;
    std::optional<std::string> uri;
  };
  const std::vector<Case> cases = {
      {"/home/dev/game.asm", "file:///home/dev/game.asm"},
      {"/a b/#1/100%/x:y", "file:///a%20b/%231/100%25/x%3Ay"},
      {"/caf\xC3\xA9/~x_-.", "file:///caf%C3%A9/~x_-."},
      {"/a//./b/", "file:///a/b"},
      {"/a/b/../../../c/..x", "file:///c/..x"},
      {"/", "file:///"},
      {"relative/x.asm", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_to_file_uri(c.path), c.uri) << c.path;
}

TEST(Uri, UriToPath) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"file:///home/dev/game.asm", "/home/dev/game.asm"},
      {"file://localhost/x/y", "/x/y"},
      {"FILE://LocalHost/x", "/x"},
      {"file:///a%20b/%23/%3a", "/a b/#/:"},
      {"file:///a/./b/../c#frag", "/a/c"},
      {"file://server/share/x", std::nullopt},  // another host
      {"file://localhost:80/x", std::nullopt},
      {"http://example.com/x", std::nullopt},
      {"untitled:Untitled-1", std::nullopt},  // no path segments
      {"file:///a%00b", std::nullopt},        // a NUL cannot be part of a path
      {"file:///a%zz", std::nullopt},         // not a URI
      {"file:///a b", std::nullopt},
      {"not a uri", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(url_to_file_path(c.uri), c.path) << c.uri;
}

TEST(Uri, RoundTripsPaths) {
  for (const char* path : {"/home/dev/my game/main.asm", "/x/#hash/50%/a?b", "/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80.asm",
                           "/odd/[brackets]/{braces}/'q'/\"dq\"/a+b=c;d,e&f@g!h$i"}) {
    const auto uri = path_to_file_uri(path);
    ASSERT_TRUE(uri) << path;
    EXPECT_EQ(url_to_file_path(*uri), path) << *uri;
    EXPECT_TRUE(same_document_uri(*uri, *uri)) << *uri;
  }
}

TEST(Uri, PathStringParentAndSameDocument) {
  EXPECT_EQ(uri_to_path_string("file:///a/b.asm"), "/a/b.asm");
  EXPECT_EQ(uri_to_path_string("untitled:Untitled-1"), "untitled:Untitled-1");
  EXPECT_EQ(uri_to_path_string("file:///bad%FF.asm"), "/bad\xEF\xBF\xBD.asm");

  EXPECT_EQ(uri_parent_folder("file:///a/b/c.asm"), "/a/b");
  EXPECT_EQ(uri_parent_folder("file:///c.asm"), "/");
  EXPECT_EQ(uri_parent_folder("file:///a/b/"), "/a");
  EXPECT_EQ(uri_parent_folder("file:///"), std::nullopt);
  EXPECT_EQ(uri_parent_folder("untitled:Untitled-1"), std::nullopt);

  EXPECT_TRUE(same_document_uri("file:///a/b.asm", "file:///a/b.asm"));
  EXPECT_TRUE(same_document_uri("FILE:///a/./b.asm", "file:///a/b.asm"));
  EXPECT_FALSE(same_document_uri("file:///a/c.asm", "file:///a/b.asm"));
  EXPECT_FALSE(same_document_uri("not a uri", "not a uri"));
  EXPECT_FALSE(same_document_uri("", ""));
}

}  // namespace
}  // namespace morvane::lsp
