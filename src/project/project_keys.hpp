// The keys each table of morvane.toml knows, and the warnings for keys that none knows, with
// a "did you mean" hint. Warnings never fail a load. Constant data and pure functions: safe
// from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "project/toml_value.hpp"

namespace morvane {

// Allowed keys of each table, in the order that settles a tie between two hints.
std::span<const std::string_view> project_file_keys();  // the top level
std::span<const std::string_view> project_keys();       // [project]
std::span<const std::string_view> assembler_keys();     // [assembler], with the older spellings
std::span<const std::string_view> artifacts_keys();
std::span<const std::string_view> tasks_keys();
std::span<const std::string_view> header_keys();  // a target's nex and sna
std::span<const std::string_view> target_keys();  // a target's own keys, then the assembler keys

// From `cursor` on, the next allowed key that begins with `text`; leaves `cursor` after it.
std::optional<std::string_view> next_key_with_prefix(std::span<const std::string_view> keys,
                                                     std::size_t& cursor, std::string_view text);

// The hint for an unknown key: the nearest allowed key 1 or 2 edits away (the earliest on a
// tie), else the one allowed key that begins with it, else none.
std::optional<std::string_view> suggest_project_key(std::string_view key,
                                                    std::span<const std::string_view> keys);

// Appends a warning (code 1124, file "morvane.toml", no line) for every key of `value` that
// `keys` lacks, in ascending byte order; the key is reported as "{prefix}.{key}" (the bare
// key when `prefix` is empty). Does nothing when `value` is not a table.
void check_table_keys(const TomlValue& value, std::span<const std::string_view> keys, std::string_view prefix,
                      std::vector<AsmDiagnostic>& warnings);

// True when the table holds the dotted key; through an array, when any element holds the rest.
bool toml_has_dotted_key(const TomlValue& table, std::string_view dotted_key);

// The unknown-key warnings of a project text (none when it is not a TOML document), and of a
// parsed one: the top level, [project], [assembler], [artifacts], [tasks], then each target
// with its artifacts, tasks, nex and sna. [defines] and [lint] hold the user's own names.
std::vector<AsmDiagnostic> check_unknown_project_keys(std::string_view text);
std::vector<AsmDiagnostic> check_unknown_project_keys(const TomlValue& root);

}  // namespace morvane
