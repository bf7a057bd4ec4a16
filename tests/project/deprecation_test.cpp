/*
 * Checks the table of deprecated spellings and what is built from it: a diagnostic for one row,
 * the warnings for a whole argument list, and the lookup of a directive in source text. The
 * table's order matters, because rows are picked by index and several warnings come out in row
 * order, so a new or moved row changes the expected results.
 */
#include <gtest/gtest.h>

#include "project/deprecation.hpp"

namespace morvane {
namespace {

std::vector<std::string> messages(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& d : deprecated_cli_options(args)) out.push_back(d.message);
  return out;
}

TEST(DeprecationTable, TwelveRowsInWarningOrder) {
  auto table = deprecation_table();
  ASSERT_EQ(table.size(), 12u);
  EXPECT_EQ(table[0].old_spelling, "--target");
  EXPECT_EQ(table[4].project_key, "assembler.target");
  EXPECT_EQ(table[11].subcommand, "init");
  EXPECT_EQ(table[11].kind, DeprecationKind::CommandLine);
}

TEST(DeprecationDiagnostic, IsACodedWarningWithoutPosition) {
  auto d = deprecation_diagnostic(deprecation_table()[1]);
  EXPECT_EQ(d.severity, Severity::Warning);
  EXPECT_EQ(d.code, 1103u);
  EXPECT_EQ(d.message, "`-t` is deprecated; use `-d`");
  EXPECT_EQ(d.file, "Morvane");
  EXPECT_FALSE(d.has_line());
  EXPECT_EQ(d.column, 0u);
}

TEST(DeprecatedCliOptions, ScansEveryArgumentText) {
  using V = std::vector<std::string>;
  struct Case {
    V args;
    V expected;
  };
  // An option matches as a whole or up to an `=`, so `--target=zx48` warns while `-tzx48` and
  // `--targets` do not. `-f` warns after `init`, but `-f nex` without that subcommand stays quiet.
  const Case cases[] = {
      {{"morvane", "-t", "zx48", "x.asm", "-t", "zx48"}, {"`-t` is deprecated; use `-d`"}},  // once per row
      {{"morvane", "--target=zx48"}, {"`--target` is deprecated; use `--device`"}},
      {{"morvane", "-tzx48"}, {}},
      {{"morvane", "-vW"}, {}},
      {{"morvane", "--targets"}, {}},
      {{"morvane", "--device=zx48"}, {}},
      {{"morvane", "init", "-f"}, {"`-f` is deprecated; use `--force`"}},
      {{"morvane", "-f", "nex", "x.asm"}, {}},
      {{"morvane", "-W", "--target", "zx", "--no-warnings", "-t"},  // table order, not argument order
       {"`--target` is deprecated; use `--device`", "`-t` is deprecated; use `-d`",
        "`-W` is deprecated; use `-u`", "`--no-warnings` is deprecated; use `--no-find-unused`"}},
      {{"morvane", "-D", "-W"}, {"`-W` is deprecated; use `-u`"}},  // a value is scanned too
      {{"-t"}, {"`-t` is deprecated; use `-d`"}},                   // the program path as well
      {{"morvane"}, {}},
  };
  // Whole lists are compared, so a surplus warning fails as surely as a missing one. No case has
  // an empty `args`, which `back()` needs.
  for (const auto& c : cases) EXPECT_EQ(messages(c.args), c.expected) << c.args.back();
}

TEST(FindDeprecatedDirective, OnlySourceRows) {
  auto hit = find_deprecated_directive("!target");
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(asm_error_code(*hit), 1103u);
  EXPECT_EQ(asm_error_message(*hit), "`!target` is deprecated; use `!device`");
  EXPECT_TRUE(find_deprecated_directive("{_target}").has_value());
  // The table holds `--target` too, but as a command-line row, which this lookup passes over. The
  // comparison is also exact in case.
  EXPECT_FALSE(find_deprecated_directive("--target").has_value());
  EXPECT_FALSE(find_deprecated_directive("!TARGET").has_value());
}

}  // namespace
}  // namespace morvane
