/*
 * Checks the formatter by the edits it returns and by the text those edits produce. A table gives
 * an input, options and the expected text, and each row goes through the same four checks. Other
 * tests fix the exact edit positions in UTF-16 columns and the two helpers for line ends and
 * column conversion. The last test builds texts from random pieces and asks just for two
 * properties: edits that do not overlap, and a second formatting that finds nothing to do.
 */
#include "lsp/formatter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "feature_test_util.hpp"

namespace morvane::lsp {
namespace {

// The arguments follow the field order of FormatOptions, since the braces below fill it by
// position. The three clean-up switches default to off, so a row turns on what it tests.
FormatOptions options(std::uint32_t tab, bool spaces, bool trim_whitespace = false,
                      bool insert_newline = false, bool trim_newlines = false) {
  return {tab, spaces, trim_whitespace, insert_newline, trim_newlines};
}

const FormatOptions kSpaces4 = options(4, true);
const FormatOptions kTrimAll4 = options(4, true, true, true, true);

TEST(Formatter, RulesAndOptions) {
  struct Case {
    const char* name;
    std::string text;
    // A copy for the row, so that both formatting runs of a case use the same options.
    FormatOptions options;
    std::string expected;
  };
  // Indentation is measured in columns, then written again. With tab size 4, "\t  " reaches column
  // 4 and then 6, giving six spaces, while "  \t" goes from 2 to the next stop at 4. With tabs of
  // 8, ten spaces become one tab and two spaces.
  const Case cases[] = {
      {"tab then spaces", "\t  ld a,b\n", kSpaces4, "      ld a,b\n"},
      {"spaces then tab", "  \tld a,b\n", kSpaces4, "    ld a,b\n"},
      {"tabs kept at their width", "\t  ld a,b\n", options(8, false), "\t  ld a,b\n"},
      {"spaces to tabs", "          ld a,b\n", options(8, false), "\t  ld a,b\n"},
      {"tab size 0 as 1, spaces", "\t\tnop\n", options(0, true), "  nop\n"},
      {"tab size 0 as 1, tabs", "  nop\n", options(0, false), "\t\tnop\n"},
      {"other white space counts one", "\xC2\xA0\tnop\n", kSpaces4, "    nop\n"},
      {"label in column 0", "start: nop\nend_of_it\n", kTrimAll4, "start: nop\nend_of_it\n"},
      {"blank line kept without trimming", "nop\n \t \nnop\n", kSpaces4, "nop\n \t \nnop\n"},
      {"blank line emptied by trimming", "nop\n \t \nnop\n", options(4, true, true), "nop\n\nnop\n"},
      {"trailing white space", "\tld a,b  \t\n  nop \n", options(2, true, true), "  ld a,b\n  nop\n"},
      {"unterminated string untouched", "\tdb \"abc   \n\tnop  \n", options(4, true, true),
       "\tdb \"abc   \n    nop\n"},
      {"rejected line untouched", "\tld a,(1   \n\tnop  \n", options(4, true, true),
       "\tld a,(1   \n    nop\n"},
      {"macro body like any line", "\tmacro m\n\t  nop\n\tendm\n", kSpaces4,
       "    macro m\n      nop\n    endm\n"},
      {"script block like any line", "\t!vesk {\n\t\tx = 1\n\t}\n", options(2, true),
       "  !vesk {\n    x = 1\n  }\n"},
      {"three blank lines removed", "nop\n\n  \n\t\n", options(4, true, false, false, true), "nop\n"},
      {"only blank lines keep the first", "  \n\n\n", options(4, true, false, false, true), "  \n"},
      {"final line feed added", "nop\n  nop", options(2, true, false, true), "nop\n  nop\n"},
      {"final line feed present", "nop\n", options(4, true, false, true), "nop\n"},
      {"empty text", "", kTrimAll4, ""},
      {"line feed only, even in CRLF text", "\tnop\r\nnop", options(4, true, false, true),
       "    nop\r\nnop\n"},
      {"CRLF line trimmed", "\tnop  \r\n", options(4, true, true), "    nop\r\n"},
      // Both final-newline options on a text ending in blank lines without a line break:
      // exactly one line break at the end.
      {"trailing blanks without line break", "nop\n\n  ", kTrimAll4, "nop\n"},
      {"trailing blanks with line break", "nop\n\n  \n", kTrimAll4, "nop\n"},
      {"trimmed last line gets its line feed", "nop\n  ", options(4, true, true, true), "nop\n\n"},
  };
  for (const Case& c : cases) {
    const std::vector<TextEdit> edits = format_text_edits(c.text, c.options);
    // The protocol does not allow overlapping edits, so this is checked before they are applied.
    EXPECT_TRUE(edits_are_disjoint(c.text, edits)) << c.name;
    const std::string formatted = apply_text_edits(c.text, edits);
    EXPECT_EQ(formatted, c.expected) << c.name;
    // The list must be empty exactly when the text is already as expected. An edit that replaces a
    // range by the same characters would leave the result right but fail here.
    EXPECT_EQ(c.text == c.expected, edits.empty()) << c.name << ": an edit that changes nothing";
    EXPECT_TRUE(format_text_edits(formatted, c.options).empty()) << c.name << ": not idempotent";
  }
}

TEST(Formatter, EditsInTheirOrderWithUtf16Columns) {
  // U+1F600 counts two UTF-16 units: the trailing blanks after it start one column later.
  const std::string text = "\tdb \"\xF0\x9F\x98\x80\"  \nnop\n\n\n";
  // The first line holds a tab, db, a blank and a quoted character: tab 0, letters 1 and 2, blank
  // 3, quote 4, the character at 5 and 6, quote 7. The trailing blanks are therefore 8 to 10.
  const std::vector<TextEdit> edits = format_text_edits(text, kTrimAll4);
  const std::vector<TextEdit> expected = {
      {{{0, 0}, {0, 1}}, "    "},
      {{{0, 8}, {0, 10}}, ""},
      {{{2, 0}, {4, 0}}, ""},
  };
  EXPECT_EQ(edits, expected);

  // A text without a final line break: the deletion ends at the last character.
  EXPECT_EQ(format_text_edits("nop\n\n \t", options(4, true, false, false, true)),
            (std::vector<TextEdit>{{{{1, 0}, {2, 2}}, ""}}));
  // The line feed is inserted after the last character.
  EXPECT_EQ(format_text_edits("nop\n  ret", options(2, true, false, true)),
            (std::vector<TextEdit>{{{{1, 5}, {1, 5}}, "\n"}}));
}

TEST(Formatter, LineBreakAtTheEnd) {
  // No lines at all counts as ending with a line break, so empty text gets no line feed added.
  EXPECT_TRUE(ends_with_line_break({}));
  EXPECT_TRUE(ends_with_line_break({{"nop\n", true}}));
  EXPECT_TRUE(ends_with_line_break({{"nop\r\n", true}}));
  EXPECT_FALSE(ends_with_line_break({{"nop\n", true}, {"nop", true}}));

  // The first literal is split because a "b" right after \x80 would be read as another hex digit.
  // The list has two lines.
  const std::vector<std::string_view> lines = {
      "a\xF0\x9F\x98\x80"
      "b",
      "c"};
  // Two characters are one unit plus two, so column 3. Column 9 stops at the line's end, 1 + 2 + 1
  // = 4, and a line past the last one gives column 0.
  EXPECT_EQ(format_column_to_utf16(lines, 0, 2), (ProtocolPosition{0, 3}));
  EXPECT_EQ(format_column_to_utf16(lines, 0, 9), (ProtocolPosition{0, 4}));
  EXPECT_EQ(format_column_to_utf16(lines, 5, 3), (ProtocolPosition{5, 0}));
}

// Texts made of the pieces that matter to the formatter, under every combination of options:
// the edits never overlap and formatting the result changes nothing.
TEST(Formatter, IdempotentOnGeneratedTexts) {
  const char* pieces[] = {
      " ", "\t", "\n", "\r\n", "\r", "\xC2\xA0", "\xE3\x80\x80",     "nop", "ld a",    ",", "\"", "'",
      ";", "(",  ")",  "x:",   "\v", "\f",       "\xF0\x9F\x98\x80", "\\",  "!vesk {", "}"};
  // A fixed seed gives the same texts in each run, so a failing round can be repeated.
  std::mt19937 random(20261217);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    // Tab sizes run from 0 to 4, so the size that counts as 1 is covered too. Braces evaluate
    // their parts from left to right, which keeps the sequence fixed.
    const FormatOptions o{static_cast<std::uint32_t>(random() % 5), random() % 2 == 0, random() % 2 == 0,
                          random() % 2 == 0, random() % 2 == 0};
    const std::vector<TextEdit> edits = format_text_edits(text, o);
    ASSERT_TRUE(edits_are_disjoint(text, edits)) << testing::PrintToString(text);
    const std::string formatted = apply_text_edits(text, edits);
    ASSERT_TRUE(format_text_edits(formatted, o).empty())
        << testing::PrintToString(text) << " -> " << testing::PrintToString(formatted);
  }
}

}  // namespace
}  // namespace morvane::lsp
