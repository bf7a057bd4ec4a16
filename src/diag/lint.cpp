/*
 * Turns the keys of a lint section into a table of levels per warning code, then uses such a table
 * to drop, keep or raise collected warnings. Building does not stop at a faulty default or entry:
 * each becomes a warning on the project file, and the remaining entries still count. Applying
 * works on lists that are already filled, so diagnostics added afterwards are not affected. Both
 * halves ask is_lint_configurable_code, so a code that cannot enter the table is also left alone
 * when the table is applied.
 */
#include "diag/lint.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "support/text_util.hpp"

namespace morvane {

namespace {

std::string configurable_list() {
  std::vector<std::string> names;
  for (const auto code : lint_configurable_codes()) names.push_back(fmt::format("w{}", code));
  return fmt::format("{}", fmt::join(names, ", "));
}

// The operands are unsigned, so the smaller is taken from the larger; a plain 3 - 5 would wrap to
// 4294967294.
std::uint32_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

// The configurable code 1 or 2 away from `code`: the first met, replaced only
// by a later one that is strictly nearer.
std::optional<std::uint32_t> nearest_configurable(std::uint32_t code) {
  // If the candidates were 1200 and then 1203, code 1202 would first take 1200 at distance 2 and
  // then switch to 1203 at distance 1.
  std::optional<std::uint32_t> best;
  for (const auto candidate : lint_configurable_codes()) {
    const auto d = distance(candidate, code);
    if (d < 1 || d > 2) continue;
    if (!best || d < distance(*best, code)) best = candidate;
  }
  return best;
}

AsmDiagnostic lint_warning(const AsmError& error, std::string_view project_file) {
  return diag_warning_str(asm_error_message(error), project_file, asm_error_code(error));
}

}  // namespace

LintValue LintValue::from_string(std::string_view text) {
  return LintValue{std::string(text), toml_quote(text)};
}

LintValue LintValue::from_toml_text(std::string_view toml_text) {
  return LintValue{std::nullopt, std::string(toml_text)};
}

std::optional<LintLevel> lint_level_from_name(std::string_view name) {
  if (name == "allow") return LintLevel::Allow;
  if (name == "warn") return LintLevel::Warn;
  if (name == "deny") return LintLevel::Deny;
  return std::nullopt;
}

// `w+1131`, `E1131` and `01131` all give 1131. The letter is dropped without being compared with
// the kind of the code, and a bare `w` or `+` gives nothing.
std::optional<std::uint32_t> parse_lint_code(std::string_view text) {
  if (!text.empty() && (text[0] == 'w' || text[0] == 'W' || text[0] == 'e' || text[0] == 'E')) {
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967296 passes the digit check but does not fit 32 bits, so it gives nothing instead of a
  // wrapped number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

LintTableBuild build_lint_table(const LintSection& section, std::string_view project_file) {
  LintTableBuild out;
  if (section.default_value) {
    const auto& v = *section.default_value;
    // A default that is not a string, or names no level, is reported and leaves default_level at
    // Warn.
    const auto level = v.string ? lint_level_from_name(*v.string) : std::nullopt;
    if (level) {
      out.table.default_level = *level;
    } else {
      out.diagnostics.push_back(
          lint_warning(AsmError::make(AsmErrorKind::InvalidLintLevel, v.toml_text, "default"), project_file));
    }
  }

  std::vector<const LintEntry*> entries;
  for (const auto& e : section.entries) entries.push_back(&e);
  // Sorting pointers leaves the section untouched and makes the order of the warnings depend on
  // the keys, not on the order in the project file. Equal keys keep their given order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LintEntry* a, const LintEntry* b) { return a->key < b->key; });

  for (const LintEntry* e : entries) {
    const auto& key = e->key;
    // The value is judged before the key, so an entry with both a bad level and an unknown code
    // gives one warning, about the level.
    if (!e->value.string) {
      out.diagnostics.push_back(lint_warning(
          AsmError::make(AsmErrorKind::InvalidLintLevel, e->value.toml_text, key), project_file));
      continue;
    }
    const auto level = lint_level_from_name(*e->value.string);
    if (!level) {
      out.diagnostics.push_back(lint_warning(
          AsmError::make(AsmErrorKind::InvalidLintLevel, fmt::format("\"{}\"", *e->value.string), key),
          project_file));
      continue;
    }
    const auto code = parse_lint_code(key);
    if (code && is_lint_configurable_code(*code)) {
      // Different spellings can reach the same code, and the last in byte order wins: `W1131`
      // sorts before `w1131`, so the level of `w1131` stays.
      out.table.entries[*code] = *level;
    } else if (code && is_known_error_code(*code)) {
      auto d = lint_warning(AsmError::make(AsmErrorKind::LintCodeNotConfigurable, key), project_file);
      d.help = fmt::format("`[lint]` may name: {}", configurable_list());
      out.diagnostics.push_back(std::move(d));
    } else {
      auto d = lint_warning(AsmError::make(AsmErrorKind::UnknownLintCode, key), project_file);
      if (code) {
        if (const auto near = nearest_configurable(*code)) {
          d.help = fmt::format("did you mean `w{}`?", *near);
        }
      }
      out.diagnostics.push_back(std::move(d));
    }
  }
  return out;
}

// `diags` and `errors` must be different lists, since `errors` grows while `diags` is being
// walked.
void apply_lint_levels(const LintTable& table, std::vector<AsmDiagnostic>& diags,
                       std::vector<AsmDiagnostic>& errors) {
  if (table.is_neutral()) return;
  std::vector<AsmDiagnostic> kept;
  kept.reserve(diags.size());
  for (auto& d : diags) {
    if (d.severity != Severity::Warning || !is_lint_configurable_code(d.code)) {
      kept.push_back(std::move(d));
      continue;
    }
    const auto it = table.entries.find(d.code);
    // An entry for the code overrides the default, so a default of deny can still be relaxed for
    // one code.
    const LintLevel level = it != table.entries.end() ? it->second : table.default_level;
    switch (level) {
      case LintLevel::Allow:
        break;
      case LintLevel::Warn:
        kept.push_back(std::move(d));
        break;
      case LintLevel::Deny:
        d.severity = Severity::Error;
        errors.push_back(std::move(d));
        break;
    }
  }
  diags = std::move(kept);
}

void apply_assembler_lint_levels(const LintTable& table, std::vector<AsmDiagnostic>& warnings,
                                 std::vector<AsmDiagnostic>& errors) {
  apply_lint_levels(table, warnings, errors);
}

}  // namespace morvane
