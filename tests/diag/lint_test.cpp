// Lint levels: reading codes and levels, building the table from a [lint]
// section with its warnings, and applying a table to collected diagnostics.
#include <gtest/gtest.h>

#include "diag/lint.hpp"

namespace morvane {
namespace {

// Checks how a `[lint]` section becomes a table of levels, and how that table then sorts collected
// diagnostics. Building reads the default and the keys, skips what it cannot use and gives a
// warning for each such entry. Applying edits the diagnostics in place: allowed ones vanish,
// denied ones move to the error list as errors, and codes that may not be configured stay as they
// are. The text below is the expected help for a key of that last kind, so it must change together
// with the set of configurable codes.
const char* kAllCodes =
    "`[lint]` may name: w1009, w1010, w1011, w1012, w1025, w1049, w1050, w1059, w1068, w1069, "
    "w1073, w1079, w1083, w1084, w1086, w1090, w1094, w1103, w1120, w1124, w1129, w1130, "
    "w1148, w1161, w1233";

LintEntry entry(std::string key, std::string level) {
  return LintEntry{std::move(key), LintValue::from_string(level)};
}

// Accepts at most one letter, then at most one plus sign, then digits to the end. The value must
// fit 32 bits: 4294967295 is read and 4294967296 is refused. Whether the code exists is not
// checked here, but when the table is built.
TEST(Lint, ParseCode) {
  for (const char* text : {"W1049", "w1049", "e1049", "E1049", "1049", "+1049", "w+1049"}) {
    EXPECT_EQ(parse_lint_code(text), 1049u) << text;
  }
  for (const char* text : {"ww1049", "-1049", "", "w", "+", "w+", "w1049x", "4294967296", "w 1049"}) {
    EXPECT_EQ(parse_lint_code(text), std::nullopt) << text;
  }
  EXPECT_EQ(parse_lint_code("4294967295"), 4294967295u);
}

TEST(Lint, LevelNames) {
  EXPECT_EQ(lint_level_from_name("allow"), LintLevel::Allow);
  EXPECT_EQ(lint_level_from_name("warn"), LintLevel::Warn);
  EXPECT_EQ(lint_level_from_name("deny"), LintLevel::Deny);
  EXPECT_EQ(lint_level_from_name("Deny"), std::nullopt);
  EXPECT_EQ(lint_level_from_name(""), std::nullopt);
}

TEST(Lint, EmptySectionGivesNeutralTable) {
  const auto built = build_lint_table(LintSection{}, "morvane.toml");
  EXPECT_TRUE(built.table.is_neutral());
  EXPECT_TRUE(built.diagnostics.empty());
}

// Each entry is wrong in its own way, so none may reach the table. Code 1131 stands for an unknown
// code, 1132 for a known one that is not configurable, and 1133 for a bad level.
TEST(Lint, BuildWarningsAndHints) {
  LintSection section;
  section.default_value = LintValue::from_toml_text("3");
  section.entries = {
      entry("w1142", "warn"),  entry("w1003", "deny"),
      entry("w1050x", "deny"), entry("w1051", "deny"),
      entry("w1500", "deny"),  entry("ww1049", "deny"),
      entry("w1049", "Deny"),  LintEntry{"w1050", LintValue::from_toml_text("2")},
  };
  const auto built = build_lint_table(section, "morvane.toml");
  EXPECT_TRUE(built.table.entries.empty());
  // The default `3` is not a level, so the default stays at Warn.
  EXPECT_EQ(built.table.default_level, LintLevel::Warn);

  struct Expected {
    std::uint32_t code;
    std::string message;
    std::optional<std::string> help;
  };
  // `default` first, then the keys in byte order.
  const std::vector<Expected> expected = {
      {1133, "invalid level `3` for `[lint] default`: expected `allow`, `warn` or `deny`", {}},
      {1132, "`[lint] w1003` is not configurable", kAllCodes},
      {1133, "invalid level `\"Deny\"` for `[lint] w1049`: expected `allow`, `warn` or `deny`", {}},
      {1133, "invalid level `2` for `[lint] w1050`: expected `allow`, `warn` or `deny`", {}},
      {1131, "unknown diagnostic code `w1050x` in `[lint]`", {}},
      {1131, "unknown diagnostic code `w1051` in `[lint]`", "did you mean `w1050`?"},
      {1132, "`[lint] w1142` is not configurable", kAllCodes},
      {1131, "unknown diagnostic code `w1500` in `[lint]`", {}},
      {1131, "unknown diagnostic code `ww1049` in `[lint]`", {}},
  };
  // Stops the test on a wrong count, since the loop below indexes both lists together.
  ASSERT_EQ(built.diagnostics.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& d = built.diagnostics[i];
    EXPECT_EQ(d.code, expected[i].code) << i;
    EXPECT_EQ(d.message, expected[i].message) << i;
    EXPECT_EQ(d.help, expected[i].help) << i;
    EXPECT_EQ(d.severity, Severity::Warning);
    EXPECT_EQ(d.file, "morvane.toml");
    EXPECT_FALSE(d.has_line());
  }
}

TEST(Lint, DefaultStringQuotedInWarning) {
  LintSection section;
  section.default_value = LintValue::from_string("never");
  const auto built = build_lint_table(section, "p.toml");
  ASSERT_EQ(built.diagnostics.size(), 1u);
  EXPECT_EQ(built.diagnostics[0].message,
            "invalid level `\"never\"` for `[lint] default`: expected `allow`, `warn` or `deny`");
}

// `w1049` and `1049` name the same code. The digit `1` sorts before `w`, so `w1049` is applied
// last and Allow wins, although it is listed first. Such a repeat gives no warning.
TEST(Lint, LaterKeyInByteOrderWins) {
  LintSection section;
  section.entries = {entry("w1049", "allow"), entry("1049", "deny"), entry("W1010", "deny")};
  const auto built = build_lint_table(section, "p.toml");
  EXPECT_TRUE(built.diagnostics.empty());
  EXPECT_EQ(built.table.entries.at(1049), LintLevel::Allow);
  EXPECT_EQ(built.table.entries.at(1010), LintLevel::Deny);
}

AsmDiagnostic warning(std::uint32_t code, std::string text) { return diag_warning_str(text, "a.asm", code); }

// Marks errors with `!`, so that one string shows the order, the contents and whether a warning
// was turned into an error.
std::string messages(const std::vector<AsmDiagnostic>& list) {
  std::string out;
  for (const auto& d : list) out += d.message + (d.severity == Severity::Error ? "!" : "") + ";";
  return out;
}

TEST(Lint, ApplyLevels) {
  const std::vector<AsmDiagnostic> input = {warning(1049, "unused a"), warning(1003, "not configurable"),
                                            warning(1010, "trunc"),    diag_error_str("real error", "a.asm"),
                                            warning(1049, "unused b"), warning(1025, "extra")};

  struct Case {
    LintTable table;
    std::string kept;
    std::string denied;
  };
  // With Deny as default, 1049, 1010 and 1025 move over while 1003 stays, as it is not
  // configurable. In the last row the default Allow drops 1025, the entry for 1049 keeps both of
  // its warnings, and 1010 is denied. An entry for a code thus beats the default.
  const Case cases[] = {
      {LintTable{}, "unused a;not configurable;trunc;real error!;unused b;extra;", ""},
      {LintTable{{}, LintLevel::Deny}, "not configurable;real error!;", "unused a!;trunc!;unused b!;extra!;"},
      {LintTable{{{1049, LintLevel::Allow}}, LintLevel::Warn}, "not configurable;trunc;real error!;extra;",
       ""},
      {LintTable{{{1049, LintLevel::Warn}, {1010, LintLevel::Deny}}, LintLevel::Allow},
       "unused a;not configurable;real error!;unused b;", "trunc!;"},
  };
  for (const auto& c : cases) {
    // Works on a copy because the call changes the list, and every case needs the full input.
    auto list = input;
    // An error already present must stay in front, with the denied ones added after it.
    std::vector<AsmDiagnostic> errors = {diag_error_str("earlier", "x")};
    apply_lint_levels(c.table, list, errors);
    EXPECT_EQ(messages(list), c.kept);
    EXPECT_EQ(messages(errors), "earlier!;" + c.denied);
  }
}

// The unknown key `w9999` leaves one warning from building the table. Applying that same table,
// whose default is Deny, must leave it a warning, so a faulty `[lint]` section does not produce
// errors by itself.
TEST(Lint, TableBuilderWarningsAreNeverDenied) {
  LintSection section;
  section.default_value = LintValue::from_string("deny");
  section.entries = {entry("w9999", "deny")};
  auto built = build_lint_table(section, "p.toml");
  std::vector<AsmDiagnostic> errors;
  apply_assembler_lint_levels(built.table, built.diagnostics, errors);
  EXPECT_EQ(built.diagnostics.size(), 1u);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace morvane
