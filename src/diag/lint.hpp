// Lint levels: the [lint] section of a project file turned into a LintTable
// (allow, warn or deny per configurable warning code, with a default level), the
// warnings about faulty entries, and the application of a table to collected
// diagnostics. A LintTable is a plain value; build once, then read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"

namespace morvane {

enum class LintLevel : std::uint8_t { Allow = 0, Warn = 1, Deny = 2 };

struct LintTable {
  std::map<std::uint32_t, LintLevel> entries;
  LintLevel default_level = LintLevel::Warn;

  // A table with no entries and the default warn changes nothing.
  bool is_neutral() const { return entries.empty() && default_level == LintLevel::Warn; }
  friend bool operator==(const LintTable&, const LintTable&) = default;
};

// A value of the [lint] section as the TOML reader gave it: its string when it
// is a TOML string, and its form written as TOML text (a string in double quotes,
// 2, true, [1, 2], ...), which the warnings quote.
struct LintValue {
  std::optional<std::string> string;
  std::string toml_text;

  static LintValue from_string(std::string_view text);
  static LintValue from_toml_text(std::string_view toml_text);
};

// One key of [lint] other than `default`, with its value. `line` is where the
// key stands in the project file (negative when unknown); the warnings name the
// project file without a line.
struct LintEntry {
  std::string key;
  LintValue value;
  std::int64_t line = -1;
};

// The [lint] section: the value of `default`, if given, and the other keys.
struct LintSection {
  std::optional<LintValue> default_value;
  std::vector<LintEntry> entries;
};

struct LintTableBuild {
  LintTable table;
  std::vector<AsmDiagnostic> diagnostics;  // warnings on the project file
};

// Builds the table; every faulty entry gives a warning (1131, 1132 or 1133).
LintTableBuild build_lint_table(const LintSection& section, std::string_view project_file);

// "allow", "warn" or "deny", exactly.
std::optional<LintLevel> lint_level_from_name(std::string_view name);

// A code as [lint] writes it: an optional w/W/e/E, an optional "+", then digits
// (at most 4294967295).
std::optional<std::uint32_t> parse_lint_code(std::string_view text);

// Drops allowed warnings from `diags`, keeps warned ones in order, and moves
// denied ones (now errors) to the end of `errors`. Only warnings with a
// configurable code are touched.
void apply_lint_levels(const LintTable& table, std::vector<AsmDiagnostic>& diags,
                       std::vector<AsmDiagnostic>& errors);

// The same for one assembly: its own copy of the table over its warning and
// error lists.
void apply_assembler_lint_levels(const LintTable& table, std::vector<AsmDiagnostic>& warnings,
                                 std::vector<AsmDiagnostic>& errors);

}  // namespace morvane
