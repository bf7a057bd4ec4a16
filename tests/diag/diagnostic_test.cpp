// Diagnostic records: constructors, caret placement from backticked names and
// the statement-position operations.
#include <gtest/gtest.h>

#include "diag/diagnostic.hpp"
#include "diag/statement_position.hpp"

namespace morvane {
namespace {

// Checks how diagnostic records are filled in and then changed on their way to being shown. A
// record starts from a constructor, gets its source line, and has its caret placed by looking up
// the backticked names of its message in that line. The statement-position operations do all of
// this at once and add a note when the statement's real place differs from the shown one. Columns
// count characters from zero, and the modifiers take a record and return it, so callers must keep
// the result.
TEST(Diagnostic, ConstructorsSetSeverityCodeAndPosition) {
  const auto fatal = diag_fatal("out.bin", "cannot create");
  EXPECT_EQ(fatal.severity, Severity::FatalError);
  EXPECT_EQ(fatal.code, 0u);
  EXPECT_EQ(fatal.file, "out.bin");
  EXPECT_FALSE(fatal.has_line());

  const auto warning = diag_warning_str("unused label x", "morvane.toml", 1049);
  EXPECT_EQ(warning.severity, Severity::Warning);
  EXPECT_EQ(warning.code, 1049u);
  EXPECT_FALSE(warning.has_line());

  const auto error = diag_error_str("bad", "a.asm");
  EXPECT_EQ(error.severity, Severity::Error);
  EXPECT_EQ(error.file, "a.asm");

  // The error's text puts the symbol's name in backticks, the form the caret search relies on. The
  // caret width stays 0 until that search or the caller sets it.
  const auto from_error = diag_error_from_asm_error(1003, DiagLocation{"main.asm", 4, 7},
                                                    AsmError::make(AsmErrorKind::UndefinedSymbol, "x"));
  EXPECT_EQ(from_error.message, "undefined symbol `x`");
  EXPECT_EQ(from_error.code, 1003u);
  EXPECT_EQ(from_error.line, 4);
  EXPECT_EQ(from_error.column, 7u);
  EXPECT_TRUE(from_error.source_line.empty());
  EXPECT_TRUE(from_error.notes.empty());
  EXPECT_FALSE(from_error.help.has_value());
  EXPECT_EQ(from_error.caret_width, 0u);

  // There is no source file to name here, so the program's name fills the file field.
  const auto io = diag_from_io_error(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.file, "Morvane");
  EXPECT_EQ(io.severity, Severity::FatalError);
  EXPECT_EQ(io.message, "No such file or directory");
}

TEST(Diagnostic, SeverityNamesAndLetters) {
  EXPECT_EQ(severity_name(Severity::FatalError), "Fatal Error");
  EXPECT_EQ(severity_letter(Severity::Message), 'M');
  EXPECT_EQ(severity_letter(Severity::Info), 'I');
}

TEST(Diagnostic, ModifiersSetAndClearHelp) {
  auto d = diag_with_help_str(diag_error_str("m", "f"), "try this");
  EXPECT_EQ(d.help, "try this");
  // An empty optional removes help that was set earlier; it does not leave it alone.
  d = diag_with_help(std::move(d), std::nullopt);
  EXPECT_FALSE(d.help.has_value());
  d = diag_add_assembled_here_note(std::move(d), DiagLocation{"real.asm", 9, 2});
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.notes[0], (DiagNote{"real.asm", 9, 2, "assembled at this position"}));
}

TEST(Diagnostic, CaretFromBackticks) {
  struct Case {
    const char* message;
    const char* line;
    std::uint64_t column;  // expected
    std::uint64_t width;
  };
  // A match takes in what belongs to the symbol in front of the name: `.loop` gives width 5, and
  // `gfx.loop` starts at column 5 with width 8. Names are tried in message order, not line order,
  // so `draw` at column 5 wins over `call` at column 0 when `zz` is absent. In `dé é,x` the `x` is
  // character 5, though it is byte 7.
  const Case cases[] = {
      // No backticks: unchanged (column 3, width 0 from the start values).
      {"unexpected end of line", "  ld a,", 3, 0},
      {"undefined symbol `loop`", "  jr nz,.loop", 8, 5},
      {"undefined symbol `loop`", "call gfx.loop", 5, 8},
      {"undefined symbol `x`", "ld a,@x", 5, 2},
      // Only inside a longer word: not found.
      {"undefined symbol `ab`", "abc", 3, 0},
      // The first name present in the line decides, even when it is the second.
      {"`{}` is private to library `{}`: `gfx` and `draw`", "call draw", 5, 4},
      {"`zz` then `draw` then `call`", "call draw", 5, 4},
      // Columns count characters, not bytes.
      {"undefined symbol `x`", "dé é,x", 5, 1},
      {"undefined symbol `ü`", "ld a,ü", 5, 1},
      // An empty name is skipped.
      {"`` and `b`", "a b", 2, 1},
  };
  for (const auto& c : cases) {
    // The source line has to be set before the search, which looks in it. Column 3 is a start
    // value that shows when no name was found.
    auto d = diag_with_source_line_str(diag_new_str(Severity::Error, 0, {"f", 1, 3}, c.message), c.line);
    d = diag_set_span_from_backticks(std::move(d));
    EXPECT_EQ(d.column, c.column) << c.message << " / " << c.line;
    EXPECT_EQ(d.caret_width, c.width) << c.message << " / " << c.line;
  }
}

TEST(StatementPositionOps, LocationsAndPositionNote) {
  StatementPosition renamed{"shown.asm", "\t  ld a,(ix+x)", "real.asm", 100, 4, 7};
  EXPECT_EQ(stmt_location_first_nonblank(renamed), (DiagLocation{"shown.asm", 100, 3}));
  EXPECT_EQ(stmt_origin_location(renamed), (DiagLocation{"real.asm", 7, 0}));

  auto d = diag_error_str("undefined symbol `x`", "elsewhere");
  d.notes.push_back(DiagNote{"old", 1, 0, "old note"});
  // File, line and source line are taken from the statement, and the old note is replaced, not
  // added to. The caret lands on the `x` at column 12, because the one at column 10 is part of the
  // word `ix`.
  d = emit_diag_with_position_note(std::move(d), renamed);
  EXPECT_EQ(d.file, "shown.asm");
  EXPECT_EQ(d.line, 100);
  EXPECT_EQ(d.source_line, renamed.line_text);
  EXPECT_EQ(d.column, 12u);
  EXPECT_EQ(d.caret_width, 1u);
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.notes[0], (DiagNote{"real.asm", 7, 0, "assembled at this position"}));

  // File and line agree in both places, so there is no origin to report and no note is added.
  StatementPosition plain{"a.asm", "nop", "a.asm", 3, 0, 3};
  EXPECT_FALSE(stmt_origin_location(plain).has_value());
  auto p = emit_diag_with_position_note(diag_error_str("m", "x"), plain);
  EXPECT_TRUE(p.notes.empty());
  EXPECT_EQ(stmt_location_first_nonblank(plain).column, 0u);

  // Non-ASCII white space counts as one column per character.
  StatementPosition wide{"a.asm", "\u3000nop", "a.asm", 1, 0, 1};
  // The ideographic space is three bytes in UTF-8 but moves the column by one.
  EXPECT_EQ(stmt_location_first_nonblank(wide).column, 1u);
}

}  // namespace
}  // namespace morvane
