/*
 * Compares the keys of a parsed project document with fixed lists and turns unlisted ones into
 * warnings, with a hint where a close match exists. check_unknown_project_keys walks the tables in
 * a set order and hands them to check_table_keys, which asks suggest_project_key for the hint. The
 * warnings gather in one vector passed by reference, so their order is that of the walk.
 * toml_has_dotted_key stands apart from this and only answers whether a dotted path is present.
 */
#include "project/project_keys.hpp"

#include <array>

#include <fmt/format.h>

#include "diag/asm_error.hpp"
#include "support/text_util.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

constexpr std::string_view kProjectFileName = "morvane.toml";

constexpr std::array<std::string_view, 7> kProjectFileKeys = {"project", "assembler", "defines", "artifacts",
                                                              "tasks",   "lint",      "target"};
constexpr std::array<std::string_view, 4> kProjectKeys = {"name", "version", "main", "output"};
constexpr std::array<std::string_view, 4> kArtifactsKeys = {"labels", "sld", "reloc", "report_discards"};
constexpr std::array<std::string_view, 2> kTasksKeys = {"pre_build", "post_build"};
constexpr std::array<std::string_view, 2> kHeaderKeys = {"sp", "pc"};
constexpr std::array<std::string_view, 28> kTargetKeys = {
    "name", "main", "output", "link", "archive", "objects", "depends", "default", "intermediate", "artifacts",
    "tasks", "nex", "sna",
    // the assembler keys, in their own order
    "device", "target", "ram", "format", "gc_modules", "gc_libraries", "z80n", "cspect", "case_insensitive",
    "include_dirs", "max_code_size", "origin", "find_unused", "warnings", "verbose"};
// A view of the tail of kTargetKeys, so the assembler names are written once. The 13 counts the
// target's own keys, `name` to `sna`; a key added among those must raise it as well, or `sna`
// would pass as an assembler key.
constexpr std::span<const std::string_view> kAssemblerKeys = std::span(kTargetKeys).subspan(13);

}  // namespace

// The spans returned here view constant arrays that live as long as the program, so callers may
// keep them.
std::span<const std::string_view> project_file_keys() { return kProjectFileKeys; }
std::span<const std::string_view> project_keys() { return kProjectKeys; }
std::span<const std::string_view> assembler_keys() { return kAssemblerKeys; }
std::span<const std::string_view> artifacts_keys() { return kArtifactsKeys; }
std::span<const std::string_view> tasks_keys() { return kTasksKeys; }
std::span<const std::string_view> header_keys() { return kHeaderKeys; }
std::span<const std::string_view> target_keys() { return kTargetKeys; }

std::optional<std::string_view> next_key_with_prefix(std::span<const std::string_view> keys,
                                                     std::size_t& cursor, std::string_view text) {
  while (cursor < keys.size()) {
    // The cursor moves on before the test, so after a match a further call resumes behind it and
    // can find a second one.
    const std::string_view key = keys[cursor++];
    if (key.starts_with(text)) return key;
  }
  return std::nullopt;
}

std::optional<std::string_view> suggest_project_key(std::string_view key,
                                                    std::span<const std::string_view> keys) {
  std::optional<std::string_view> nearest;
  // One more than the largest distance accepted, so only 1 or 2 edits can win.
  std::uint64_t nearest_distance = 3;
  const std::size_t length = utf8_length(key);
  for (const std::string_view candidate : keys) {
    // Keys are short; a long text cannot come within two edits of one, and is not compared.
    const std::size_t candidate_length = utf8_length(candidate);
    // The distance is at least the difference in length, so skipping a pair that differs by more
    // than 2 loses no hint.
    if (length > candidate_length + 2 || candidate_length > length + 2) continue;
    const std::uint64_t distance = edit_distance(key, candidate);
    // Strictly smaller keeps the earlier key on a tie: `p` is one edit from both `sp` and `pc`,
    // and gives `sp`.
    if (distance >= 1 && distance < nearest_distance) {
      nearest = candidate;
      nearest_distance = distance;
    }
  }
  if (nearest) return nearest;
  std::size_t cursor = 0;
  const auto first = next_key_with_prefix(keys, cursor, key);
  // The second call continues from the cursor, so a hint is given only when the prefix is
  // unambiguous. Among the assembler keys `inc` gives `include_dirs`, while `gc_` fits both
  // `gc_modules` and `gc_libraries` and gives none.
  if (first && !next_key_with_prefix(keys, cursor, key)) return first;
  return std::nullopt;
}

void check_table_keys(const TomlValue& value, std::span<const std::string_view> keys, std::string_view prefix,
                      std::vector<AsmDiagnostic>& warnings) {
  if (!value.is_table()) return;
  // The entries are already in ascending byte order of their keys.
  for (const auto& entry : value.table) {
    bool known = false;
    for (const std::string_view allowed : keys) known = known || allowed == entry.key;
    if (known) continue;
    const std::string reported = prefix.empty() ? entry.key : fmt::format("{}.{}", prefix, entry.key);
    const AsmError error = AsmError::make(AsmErrorKind::UnknownProjectKey, reported);
    AsmDiagnostic warning =
        diag_warning_str(asm_error_message(error), kProjectFileName, asm_error_code(error));
    // Compares the bare key, not the reported one, since a prefix such as `target.` would add to
    // the distance.
    if (const auto hint = suggest_project_key(entry.key, keys))
      warning.help = fmt::format("did you mean `{}`?", *hint);
    warnings.push_back(std::move(warning));
  }
}

bool toml_has_dotted_key(const TomlValue& table, std::string_view dotted_key) {
  // Without a dot `find` gives npos, and `substr(0, npos)` takes the whole text as the head. For
  // `target.nex.sp` the head is `target` and the rest `nex.sp`.
  const std::size_t dot = dotted_key.find('.');
  const std::string_view head = dotted_key.substr(0, dot);
  const TomlValue* value = table.is_table() ? table.find(head) : nullptr;
  if (!value) return false;
  // Must come before the rest is cut off: npos + 1 wraps to 0, and the rest would be the whole key
  // again.
  if (dot == std::string_view::npos) return true;
  const std::string_view rest = dotted_key.substr(dot + 1);
  if (value->is_array()) {
    // An element that is not a table answers false in the recursive call, and an empty array holds
    // no dotted key at all.
    for (const auto& element : value->array) {
      if (toml_has_dotted_key(element, rest)) return true;
    }
    return false;
  }
  return value->is_table() && toml_has_dotted_key(*value, rest);
}

std::vector<AsmDiagnostic> check_unknown_project_keys(std::string_view text) {
  auto root = parse_toml(text);
  if (!root) return {};
  return check_unknown_project_keys(*root);
}

std::vector<AsmDiagnostic> check_unknown_project_keys(const TomlValue& root) {
  std::vector<AsmDiagnostic> warnings;
  check_table_keys(root, project_file_keys(), "", warnings);
  const auto check = [&](const TomlValue& table, std::string_view key, std::span<const std::string_view> keys,
                         std::string_view prefix) {
    if (const TomlValue* value = table.find(key)) check_table_keys(*value, keys, prefix, warnings);
  };
  check(root, "project", project_keys(), "project");
  check(root, "assembler", assembler_keys(), "assembler");
  check(root, "artifacts", artifacts_keys(), "artifacts");
  check(root, "tasks", tasks_keys(), "tasks");
  const TomlValue* targets = root.find("target");
  if (targets && targets->is_array()) {
    for (const auto& target : targets->array) {
      // The lookups below call `find` on the element, so only tables may reach them.
      if (!target.is_table()) continue;
      check_table_keys(target, target_keys(), "target", warnings);
      check(target, "artifacts", artifacts_keys(), "target.artifacts");
      check(target, "tasks", tasks_keys(), "target.tasks");
      for (const std::string_view header : {"nex", "sna"}) {
        // The formatted prefix is a temporary that lives until the call returns, which is enough
        // because check_table_keys only formats from it.
        check(target, header, header_keys(), fmt::format("target.{}", header));
      }
    }
  }
  return warnings;
}

}  // namespace morvane
