// The program's single list of deprecated spellings (command-line options, project-file keys,
// source words) with their replacements, and the lookups that turn a use into a warning.
// Constant data and pure functions: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/asm_error.hpp"
#include "diag/diagnostic.hpp"
#include "project/toml_value.hpp"

namespace morvane {

enum class DeprecationKind : std::uint8_t { CommandLine = 0, ProjectKey = 1, Source = 2 };

struct Deprecation {
  std::string_view old_spelling;
  std::string_view new_spelling;
  std::string_view project_key;  // dotted key, for ProjectKey rows
  std::string_view subcommand;   // for CommandLine rows: the only sub-command it applies to
  DeprecationKind kind;
};

// The twelve rows, in the order their warnings are given.
std::span<const Deprecation> deprecation_table();

// Warning, code 1103, "`{old}` is deprecated; use `{new}`", on the pseudo-file "Morvane",
// without line or column.
AsmDiagnostic deprecation_diagnostic(const Deprecation& row);

// Walks the table from `cursor` to the next command-line row that `args` spell: a row limited
// to a sub-command needs `subcommand_word` to equal it; the row matches when some argument
// equals the old spelling or begins with it followed by "=". Leaves `cursor` after the row.
std::optional<AsmDiagnostic> next_deprecated_cli_option(std::size_t& cursor, std::string_view subcommand_word,
                                                        const std::vector<std::string>& args);

// Every command-line warning for the arguments (program path first), once per row, in table
// order; the sub-command word is the first argument after the program path.
std::vector<AsmDiagnostic> deprecated_cli_options(const std::vector<std::string>& args);

// Walks the table from `cursor` to the next project-key row whose dotted key the parsed
// project file holds, and gives that row's warning. Leaves `cursor` after the row.
std::optional<AsmDiagnostic> next_deprecated_project_key(std::size_t& cursor, const TomlValue& root);

// The deprecation warnings of a project text, once per row in table order (however many
// targets use the key); none when the text is not a TOML document. The second form takes the
// parsed document.
std::vector<AsmDiagnostic> check_deprecated_project_keys(std::string_view text);
std::vector<AsmDiagnostic> check_deprecated_project_keys(const TomlValue& root);

// For a source word equal to a source row's old spelling, the deprecation error of that row.
std::optional<AsmError> find_deprecated_directive(std::string_view word);

}  // namespace morvane
