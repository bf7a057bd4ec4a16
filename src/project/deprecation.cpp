/*
 * Holds one constant table of old spellings and scans it in three ways: against command-line
 * arguments, against the keys of a parsed project file and against single source words. The two
 * next_ functions return one warning per call and keep their place in the caller's cursor; the
 * collecting functions start that cursor at 0 and call until nothing comes back.
 */
#include "project/deprecation.hpp"

#include "project/project_keys.hpp"

namespace morvane {

namespace {

// The kind decides which scan reads a row, and the order of rows is the order of warnings. A row
// with a subcommand, such as "-f" for "init", is skipped under other sub-commands.
constexpr Deprecation kDeprecations[] = {
    {"--target", "--device", "", "", DeprecationKind::CommandLine},
    {"-t", "-d", "", "", DeprecationKind::CommandLine},
    {"!target", "!device", "", "", DeprecationKind::Source},
    {"{_target}", "{_device}", "", "", DeprecationKind::Source},
    {"[assembler] target", "[assembler] device", "assembler.target", "", DeprecationKind::ProjectKey},
    {"[[target]] target", "[[target]] device", "target.target", "", DeprecationKind::ProjectKey},
    {"--enable-warnings", "--find-unused", "", "", DeprecationKind::CommandLine},
    {"-W", "-u", "", "", DeprecationKind::CommandLine},
    {"--no-warnings", "--no-find-unused", "", "", DeprecationKind::CommandLine},
    {"[assembler] warnings", "[assembler] find_unused", "assembler.warnings", "",
     DeprecationKind::ProjectKey},
    {"[[target]] warnings", "[[target]] find_unused", "target.warnings", "", DeprecationKind::ProjectKey},
    {"-f", "--force", "", "init", DeprecationKind::CommandLine},
};

// "--target" and "--target=x" match, "--targets" does not. The size test comes first, so the
// character after the old spelling is read only when there is one.
bool spells(std::string_view arg, std::string_view old) {
  if (arg.substr(0, old.size()) != old) return false;
  return arg.size() == old.size() || arg[old.size()] == '=';
}

}  // namespace

std::span<const Deprecation> deprecation_table() { return kDeprecations; }

// The AsmError is built only to supply the message and the code; the result is a warning.
AsmDiagnostic deprecation_diagnostic(const Deprecation& row) {
  AsmError error = AsmError::make(AsmErrorKind::Deprecated, row.old_spelling, row.new_spelling);
  return diag_warning_str(asm_error_message(error), kProgramPseudoFile, asm_error_code(error));
}

std::optional<AsmDiagnostic> next_deprecated_cli_option(std::size_t& cursor, std::string_view subcommand_word,
                                                        const std::vector<std::string>& args) {
  auto table = deprecation_table();
  while (cursor < table.size()) {
    // The cursor moves on before the row is tested, so a return leaves it past the matched row.
    // Otherwise the collecting loops would get the same row again without end.
    const Deprecation& row = table[cursor++];
    if (row.kind != DeprecationKind::CommandLine) continue;
    if (!row.subcommand.empty() && row.subcommand != subcommand_word) continue;
    for (const auto& arg : args) {
      if (spells(arg, row.old_spelling)) return deprecation_diagnostic(row);
    }
  }
  return std::nullopt;
}

std::vector<AsmDiagnostic> deprecated_cli_options(const std::vector<std::string>& args) {
  // With no argument after the program path the word is empty, and rows tied to a sub-command
  // cannot match.
  std::string_view word = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
  std::vector<AsmDiagnostic> warnings;
  std::size_t cursor = 0;
  while (auto warning = next_deprecated_cli_option(cursor, word, args))
    warnings.push_back(std::move(*warning));
  return warnings;
}

std::optional<AsmDiagnostic> next_deprecated_project_key(std::size_t& cursor, const TomlValue& root) {
  auto table = deprecation_table();
  while (cursor < table.size()) {
    const Deprecation& row = table[cursor++];
    if (row.kind == DeprecationKind::ProjectKey && toml_has_dotted_key(root, row.project_key)) {
      return deprecation_diagnostic(row);
    }
  }
  return std::nullopt;
}

std::vector<AsmDiagnostic> check_deprecated_project_keys(const TomlValue& root) {
  std::vector<AsmDiagnostic> warnings;
  std::size_t cursor = 0;
  while (auto warning = next_deprecated_project_key(cursor, root)) warnings.push_back(std::move(*warning));
  return warnings;
}

std::vector<AsmDiagnostic> check_deprecated_project_keys(std::string_view text) {
  auto root = parse_toml(text);
  if (!root) return {};
  return check_deprecated_project_keys(*root);
}

std::optional<AsmError> find_deprecated_directive(std::string_view word) {
  for (const auto& row : deprecation_table()) {
    // The comparison is exact, case included.
    if (row.kind == DeprecationKind::Source && row.old_spelling == word) {
      return AsmError::make(AsmErrorKind::Deprecated, row.old_spelling, row.new_spelling);
    }
  }
  return std::nullopt;
}

}  // namespace morvane
