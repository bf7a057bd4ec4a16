// Console rendering: headers, the full layout with caret line, help and notes,
// the one-line form, the colour decision, and the print helpers' text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string_view>

#include "diag/console.hpp"

namespace morvane {
namespace {

// Checks the exact text that diagnostics turn into, by building records by hand and comparing
// whole strings, so a changed space or line break fails. The record built here feeds the full
// layout and the list printers, which show the same error with three carets and with one. Columns
// are stored from zero and printed from one. Most checks pass the colour choice as an argument,
// but the style check sets a mode that outlives it and so has to put Auto back.
AsmDiagnostic sample_error() {
  auto d = diag_new_str(Severity::Error, 1123, DiagLocation{"main.asm", 12, 10},
                        "index displacement 200 out of range -128..127");
  d.source_line = "\tld a,(ix+200)   ";
  d.caret_width = 3;
  d.help = "use a smaller offset";
  d.notes.push_back(DiagNote{"real.asm", 3, 0, "assembled at this position"});
  return d;
}

// A code of zero leaves out the bracketed part of the header. Other codes follow the severity's
// letter and are padded to four digits, so 7 becomes I0007.
TEST(Console, HeaderText) {
  auto w = diag_warning_str("unused label start", "a.asm", 1049);
  EXPECT_EQ(diag_header_text(w), "Warning [W1049]: unused label start");
  auto e = diag_error_str("oops", "a.asm");
  EXPECT_EQ(diag_header_text(e), "Error: oops");
  auto small = diag_new_str(Severity::Info, 7, {}, "x");
  EXPECT_EQ(diag_header_text(small), "Info [I0007]: x");
}

// Stored column 10 is the first digit of `200`, counting the tab as one character, and prints as
// 11. The three trailing blanks of the source line are dropped. The caret line repeats the tab and
// then has nine spaces, so it lines up whatever the terminal's tab width is.
TEST(Console, FullLayoutWithoutColour) {
  EXPECT_EQ(diag_console_text(sample_error(), false),
            "Error [E1123]: index displacement 200 out of range -128..127\n"
            "main.asm:12:11\n"
            "\tld a,(ix+200)\n"
            "\t         ^^^\n"
            "help: use a smaller offset\n"
            "real.asm:3:1\n"
            "note: assembled at this position\n");
}

// Every coloured piece is closed before its line break, so no colour runs on into the next line.
// The caret line has two pieces, the prefix and the caret, in different colours. The caret width
// is left at 0 here and still gives one caret.
TEST(Console, FullLayoutWithColour) {
  auto d = diag_new_str(Severity::Warning, 1049, DiagLocation{"a.asm", 2, 1}, "unused label x");
  d.source_line = " x";
  EXPECT_EQ(diag_console_text(d, true),
            "\x1b[93mWarning [W1049]: unused label x\x1b[22;39m\n"
            "\x1b[97ma.asm:2:2\x1b[22;39m\n"
            "\x1b[97m x\x1b[22;39m\n"
            "\x1b[97m \x1b[22;39m\x1b[96m^\x1b[22;39m\n");
}

// With no line number the full layout leaves out the position, the source line and the carets,
// even though a source line is set.
TEST(Console, WithoutLineOnlyHeaderHelpAndNotes) {
  auto d = diag_fatal("out.bin", "cannot create `out.bin`: Permission denied");
  d.source_line = "ignored";
  d.help = "check the folder";
  EXPECT_EQ(diag_console_text(d, false),
            "Fatal Error: cannot create `out.bin`: Permission denied\n"
            "help: check the folder\n");
}

TEST(Console, CaretPrefixPadsPastTheLineAndCapsHugeColumns) {
  auto d = diag_new_str(Severity::Error, 0, DiagLocation{"a", 1, 5}, "m");
  d.source_line = "ab";
  // Column 5 lies past the two characters of `ab`, so the prefix is filled up with spaces to five.
  EXPECT_EQ(diag_console_text(d, false), "Error: m\na:1:6\nab\n     ^\n");
  // The largest value less one, so that adding one for the printed column does not wrap round to
  // zero. The prefix and the carets must both be capped, or the text would grow with these
  // numbers.
  d.column = ~std::uint64_t{0} - 1;
  d.caret_width = ~std::uint64_t{0};
  const auto text = diag_console_text(d, false);
  EXPECT_LT(text.size(), 10000u);
}

// Column 3 is the `x`: two accented letters and a tab come before it. Counted in bytes it would be
// 5, as each `é` takes two. The prefix gives one space per letter and keeps the tab.
TEST(Console, CaretPrefixCountsCharacters) {
  auto d = diag_new_str(Severity::Error, 0, DiagLocation{"a", 1, 3}, "m");
  d.source_line = "éé\tx";
  EXPECT_EQ(diag_console_text(d, false), "Error: m\na:1:4\néé\tx\n  \t^\n");
}

// A control character is shown as \xNN; the caret prefix and the carets take its four
// columns, so the caret stays under it and under the characters after it.
TEST(Console, ControlCharactersShowEscaped) {
  struct Case {
    std::string_view line;
    std::uint64_t column;
    std::uint64_t width;
    std::string_view shown;
    std::string_view carets;
  };
  using namespace std::string_view_literals;
  // The `sv` suffix keeps the bytes from a NUL onwards, where a plain literal would end at it. In
  // the ESC row, column 8 is `c`: one column for `a`, four for the escape and six for `[31mb `
  // make eleven spaces. In the row of width 3, two escapes and `z` give 4 + 4 + 1 = 9 carets. In
  // the last row the two trimmed characters count one column each, so the prefix is 8 wide and not
  // 14.
  const Case cases[] = {
      {"\tnop\0"sv, 4, 0, "\tnop\\x00", "\t   ^^^^"},
      {"x\x01y: nop", 1, 1, "x\\x01y: nop", " ^^^^"},
      {"a\x1b[31mb c", 8, 1, "a\\x1B[31mb c", "           ^"},       // ESC before the caret
      {"\x7f\x00z"sv, 0, 3, "\\x7F\\x00z", "^^^^^^^^^"},           // the width's characters
      {"é\x02\tx", 3, 1, "é\\x02\tx", "     \t^"},
      {"ld a,1\x0b\x0c", 8, 1, "ld a,1", "        ^"},              // cut from the end: not shown
  };
  for (const auto& c : cases) {
    auto d = diag_new_str(Severity::Error, 1002, DiagLocation{"a", 1, c.column}, "m");
    d.source_line = std::string(c.line);
    d.caret_width = c.width;
    EXPECT_EQ(diag_console_text(d, false),
              fmt::format("Error [E1002]: m\na:1:{}\n{}\n{}\n", c.column + 1, c.shown, c.carets))
        << c.shown;
  }

  // The message names the same byte; a line feed in a message stays a line break.
  auto d = diag_new_str(Severity::Error, 1002, DiagLocation{"a", 2, 4},
                        std::string("invalid character in label `nop\0`\nnext", 38));
  // The length is given because building the string from the pointer alone would stop at the NUL.
  // Here it is 15 bytes, and the NUL is character 4, under which the caret starts.
  d.source_line = std::string("\tnop\0 ; c\x1bmment", 15);
  EXPECT_EQ(diag_console_text(d, false),
            "Error [E1002]: invalid character in label `nop\\x00`\nnext\n"
            "a:2:5\n"
            "\tnop\\x00 ; c\\x1Bmment\n"
            "\t   ^^^^\n");
  // The form for lists draws a single caret even under an escaped byte that takes four columns.
  EXPECT_EQ(diagnostics_with_notes_text(std::span<const AsmDiagnostic>(&d, 1), false),
            "Error [E1002]: invalid character in label `nop\\x00`\nnext\n"
            "a:2:5\n"
            "\tnop\\x00 ; c\\x1Bmment\n"
            "\t   ^\n");
}

// Errors with a line carry file, line and column in the one-line form. Info and Message leave the
// position out although the copied record still has it, and so does a fatal error without a line.
TEST(Console, OneLineForm) {
  auto e = diag_new_str(Severity::Error, 1003, DiagLocation{"main.asm", 12, 0}, "undefined symbol `x`");
  EXPECT_EQ(diag_display(e), "Error: main.asm:12:1 - undefined symbol `x`");
  auto i = e;
  i.severity = Severity::Info;
  EXPECT_EQ(diag_display(i), "Info: undefined symbol `x`");
  auto m = e;
  m.severity = Severity::Message;
  EXPECT_EQ(diag_display(m), "Message: undefined symbol `x`");
  EXPECT_EQ(diag_display(diag_fatal("f", "gone")), "Fatal Error: gone");
}

TEST(Console, ListPrinters) {
  std::vector<AsmDiagnostic> list;
  list.push_back(diag_new_str(Severity::Info, 0, DiagLocation{"a.asm", 4, 0}, "size 12"));
  list.push_back(sample_error());
  list.push_back(diag_new_str(Severity::Message, 1056, DiagLocation{"a.asm", 5, 0}, "hi"));
  auto no_line = diag_warning_str("`x` is deprecated; use `y`", "a.asm", 1103);
  no_line.source_line = "  x";
  no_line.column = 2;
  list.push_back(no_line);

  // Picks out the Info entry and prints its position without a column. The Message entry `hi`
  // appears in neither of the two outputs.
  EXPECT_EQ(diagnostic_lines_text(list, false), "Info: size 12\na.asm:4\n");
  // Errors and warnings come out in list order, each with one caret, so the sample's width of 3 is
  // not used. Unlike the full layout, this form still shows the source line and caret of a warning
  // that has no line number, and just omits the position.
  EXPECT_EQ(diagnostics_with_notes_text(list, false),
            "Error [E1123]: index displacement 200 out of range -128..127\n"
            "main.asm:12:11\n"
            "\tld a,(ix+200)\n"
            "\t         ^\n"
            "help: use a smaller offset\n"
            "real.asm:3:1\n"
            "note: assembled at this position\n"
            "Warning [W1103]: `x` is deprecated; use `y`\n"
            "  x\n"
            "  ^\n");
}

TEST(Console, ColourDecision) {
  struct Case {
    ColourMode mode;
    TerminalFacts facts;
    bool colour;
  };
  // In Auto, any one of the facts can turn colour off: NO_COLOR being present, a terminal named
  // exactly `dumb`, or output that is not a terminal. Always and Never override all three.
  const Case cases[] = {
      {ColourMode::Auto, {false, std::nullopt, true}, true},
      {ColourMode::Auto, {false, std::string("xterm"), true}, true},
      {ColourMode::Auto, {true, std::nullopt, true}, false},  // NO_COLOR, even empty
      {ColourMode::Auto, {false, std::string("dumb"), true}, false},
      {ColourMode::Auto, {false, std::string("dumber"), true}, true},
      {ColourMode::Auto, {false, std::nullopt, false}, false},  // redirected
      {ColourMode::Always, {true, std::string("dumb"), false}, true},
      {ColourMode::Never, {false, std::nullopt, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(colour_enabled(c.mode, c.facts), c.colour);
  EXPECT_EQ(colour_mode_from_name("always"), ColourMode::Always);
  EXPECT_EQ(colour_mode_from_name("never"), ColourMode::Never);
  // An unknown name falls back to Auto and is not reported as an error.
  EXPECT_EQ(colour_mode_from_name("sometimes"), ColourMode::Auto);
}

TEST(Console, StyleTextFollowsTheMode) {
  set_colour_mode(ColourMode::Never);
  EXPECT_EQ(style_text(Style::Red, "x"), "x");
  set_colour_mode(ColourMode::Always);
  EXPECT_EQ(style_text(Style::Magenta, "x"), "\x1b[95mx\x1b[22;39m");
  set_colour_mode(ColourMode::Auto);
}

// Entries 3 and 4 share file and line, so their order in the result shows that the sort keeps
// equal positions as they came.
TEST(Console, SortByFileThenLine) {
  std::vector<AsmDiagnostic> list = {
      diag_new_str(Severity::Error, 0, {"b.asm", 1, 0}, "1"),
      diag_new_str(Severity::Error, 0, {"a.asm", 9, 0}, "2"),
      diag_new_str(Severity::Error, 0, {"a.asm", 2, 0}, "3"),
      diag_new_str(Severity::Error, 0, {"a.asm", 2, 0}, "4"),
  };
  sort_diagnostics_by_position(list);
  std::string order;
  for (const auto& d : list) order += d.message;
  EXPECT_EQ(order, "3421");
}

}  // namespace
}  // namespace morvane
