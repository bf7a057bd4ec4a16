/*
 * Maps a parsed TOML tree onto the records of a project file. parse_project_file parses the text,
 * then deserialize_project_file hands each known top-level key to the reader of its section. Most
 * sections go through read_section, which calls one setter by key or by position, so the order of
 * the field tables is part of the file format. An empty Error means success; the first engaged one
 * stops the reading and travels up with its position, and the half-filled record is dropped. Keys
 * that no reader knows are skipped without a word, except in the lint table, which keeps them all.
 */
#include "project/project_file.hpp"

#include <array>
#include <bitset>

#include <fmt/format.h>

#include "project/toml_read.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

using Error = std::optional<TomlError>;

// Shapes a section may take, and the one rule for each: a table reads by key, an array by
// position (at least `fields` elements; more are ignored), a date-time as a section with
// nothing set, anything else is refused as not being the record.
template <class ByKey, class ByPosition>
Error read_section(const TomlValue& value, std::string_view record, std::size_t fields, ByKey by_key,
                   ByPosition by_position) {
  // The callbacks decide what an entry means; this function only walks the value and stops at the
  // first error they return.
  switch (value.kind) {
    case TomlValue::Kind::Table:
      for (const auto& entry : value.table) {
        if (Error e = by_key(entry)) return e;
      }
      return std::nullopt;
    case TomlValue::Kind::Array:
      // With four fields, an array of three is refused before anything is read, while an array of
      // five gives its first four values and the fifth is not looked at.
      if (value.array.size() < fields) {
        return toml_length_error(value, value.array.size(),
                                 fmt::format("struct {} with {} elements", record, fields));
      }
      for (std::size_t i = 0; i < fields; ++i) {
        if (Error e = by_position(i, value.array[i])) return e;
      }
      return std::nullopt;
    case TomlValue::Kind::DateTime:
      return std::nullopt;
    default:
      return toml_type_error(value, fmt::format("struct {}", record));
  }
}

// Takes a finished read, so the type check is made by the reader named in the call. On failure the
// field keeps what it had.
template <class T>
Error assign(std::optional<T>& field, TomlResult<T> read) {
  if (!read) return std::move(read).error();
  field = std::move(read).value();
  return std::nullopt;
}

// The names of a project and of its targets, and the project's version, become the texts of
// __NAME__="..." and __VERSION__="..." as they are; a quote or a line break in them would
// end the text early or break the definition.
Error check_define_text(const TomlValue& value, std::string_view what) {
  // Looks at `text` alone, so the value must already be known to be a string; read_define_text
  // makes sure of that.
  if (is_define_text(value.text)) return std::nullopt;
  return TomlError{value.position, fmt::format("{} may not hold a double quote or a control character", what)};
}

Error read_define_text(std::optional<std::string>& field, const TomlValue& value, std::string_view what) {
  // The type check comes first, so a number is reported as a wrong type and not as bad text. If
  // the second check fails the field is already set, but the callers then drop the whole record.
  if (Error e = assign(field, toml_read_string(value))) return e;
  return check_define_text(value, what);
}

// [project]

constexpr std::array<std::string_view, 4> kProjectFields = {"name", "version", "main", "output"};

// The index returned is both the case number in set_project_field and the element's place in the
// array form.
std::optional<std::size_t> project_section_field_visitor(std::string_view key) {
  for (std::size_t i = 0; i < kProjectFields.size(); ++i) {
    if (kProjectFields[i] == key) return i;
  }
  return std::nullopt;
}

Error set_project_field(ProjectSection& s, std::size_t field, const TomlValue& v) {
  switch (field) {
    case 0:
      return read_define_text(s.name, v, "the project name");
    case 1:
      return read_define_text(s.version, v, "the project version");
    case 2:
      return assign(s.main, toml_read_string(v));
    // Stands for field 3, `output`. Both callers keep the index below four; a fifth field would
    // land here too unless it gets a case of its own.
    default:
      return assign(s.output, toml_read_string(v));
  }
}

// [assembler] and a target's assembler keys

enum class AsmField : std::uint8_t {
  // The value of an enumerator serves three times: as index into kAsmFieldNames, as bit in the
  // `seen` set and as place in the array form. Moving one changes how existing array-style
  // sections are read.
  Device,
  Ram,
  Format,
  GcModules,
  GcLibraries,
  Z80n,
  Cspect,
  CaseInsensitive,
  IncludeDirs,
  MaxCodeSize,
  Origin,
  FindUnused,
  Verbose,
};
// Must grow with the enum and the name table. A table with too few names still compiles and leaves
// empty names at its end.
constexpr std::size_t kAsmFieldCount = 13;
// Each field by its first key, the name a duplicate-field error gives.
constexpr std::array<std::string_view, kAsmFieldCount> kAsmFieldNames = {
    "device",           "ram",          "format",        "gc_modules", "gc_libraries", "z80n",    "cspect",
    "case_insensitive", "include_dirs", "max_code_size", "origin",     "find_unused",  "verbose",
};

std::optional<AsmField> assembler_settings_field_visitor(std::string_view key) {
  // The two older spellings are mapped before the table is searched, so they share a field, and
  // thus a `seen` bit, with `device` and `find_unused`.
  if (key == "target") return AsmField::Device;
  if (key == "warnings") return AsmField::FindUnused;
  for (std::size_t i = 0; i < kAsmFieldCount; ++i) {
    if (kAsmFieldNames[i] == key) return static_cast<AsmField>(i);
  }
  return std::nullopt;
}

// Holds the one choice of value type for each field, used by the table form, the array form and
// the keys written directly in a target.
Error set_assembler_field(AssemblerSettings& s, AsmField field, const TomlValue& v) {
  switch (field) {
    case AsmField::Device:
      return assign(s.device, toml_read_string(v));
    case AsmField::Ram:
      return assign(s.ram, toml_read_string(v));
    case AsmField::Format:
      return assign(s.format, toml_read_string(v));
    case AsmField::GcModules:
      return assign(s.gc_modules, toml_read_bool(v));
    case AsmField::GcLibraries:
      return assign(s.gc_libraries, toml_read_bool(v));
    case AsmField::Z80n:
      return assign(s.z80n, toml_read_bool(v));
    case AsmField::Cspect:
      return assign(s.cspect, toml_read_bool(v));
    case AsmField::CaseInsensitive:
      return assign(s.case_insensitive, toml_read_bool(v));
    case AsmField::IncludeDirs:
      return assign(s.include_dirs, toml_read_strings(v));
    case AsmField::MaxCodeSize:
      return assign(s.max_code_size, toml_read_u64(v));
    case AsmField::Origin:
      return assign(s.origin, toml_read_u16(v));
    case AsmField::FindUnused:
      return assign(s.find_unused, toml_read_bool(v));
    case AsmField::Verbose:
      return assign(s.verbose, toml_read_bool(v));
  }
  return std::nullopt;
}

// Reads one assembler key into `s`; a field met a second time (a key and its older
// spelling) is refused at `duplicate_at`.
Error read_assembler_entry(AssemblerSettings& s, std::bitset<kAsmFieldCount>& seen, const TomlEntry& entry,
                           TomlPosition duplicate_at) {
  const auto field = assembler_settings_field_visitor(entry.key);
  // Unknown keys are dropped here, for the [assembler] table as well as for what a target leaves
  // over.
  if (!field) return std::nullopt;
  const auto index = static_cast<std::size_t>(*field);
  // Tested before the value is read: with `device` and then `target` in one table, the second is
  // refused as a duplicate of `device`, even if its value has the wrong type.
  if (seen[index]) return toml_duplicate_field(duplicate_at, kAsmFieldNames[index]);
  seen[index] = true;
  return set_assembler_field(s, *field, entry.value);
}

// [[target]]

enum class TargetField : std::uint8_t {
  // The order has to match kTargetFields, since the visitor casts a table index to this enum. It
  // has no meaning in the file, because a target cannot be written as an array.
  Name,
  Main,
  Output,
  Link,
  Archive,
  Objects,
  Depends,
  Default,
  Intermediate,
  Artifacts,
  Nex,
  Sna,
  Tasks,
};
constexpr std::array<std::string_view, 13> kTargetFields = {
    "name",    "main",         "output",    "link", "archive", "objects", "depends",
    "default", "intermediate", "artifacts", "nex",  "sna",     "tasks",
};

std::optional<TargetField> target_section_field_visitor(std::string_view key) {
  for (std::size_t i = 0; i < kTargetFields.size(); ++i) {
    if (kTargetFields[i] == key) return static_cast<TargetField>(i);
  }
  return std::nullopt;
}

// Nested tables are read by their own section readers, whose errors pass through assign with the
// inner position intact.
Error set_target_field(TargetSection& t, TargetField field, const TomlValue& v) {
  switch (field) {
    case TargetField::Name:
      return read_define_text(t.name, v, "a target name");
    case TargetField::Main:
      return assign(t.main, toml_read_string(v));
    case TargetField::Output:
      return assign(t.output, toml_read_string(v));
    case TargetField::Link:
      return assign(t.link, toml_read_bool(v));
    case TargetField::Archive:
      return assign(t.archive, toml_read_bool(v));
    case TargetField::Objects:
      return assign(t.objects, toml_read_strings(v));
    case TargetField::Depends:
      return assign(t.depends, toml_read_strings(v));
    case TargetField::Default:
      return assign(t.is_default, toml_read_bool(v));
    case TargetField::Intermediate:
      return assign(t.intermediate, toml_read_bool(v));
    case TargetField::Artifacts:
      return assign(t.artifacts, deserialize_artifacts_section(v));
    case TargetField::Nex:
      return assign(t.nex, deserialize_header_section(v));
    case TargetField::Sna:
      return assign(t.sna, deserialize_header_section(v));
    case TargetField::Tasks:
      return assign(t.tasks, deserialize_tasks_section(v));
  }
  return std::nullopt;
}

// [lint]

LintValue lint_value(const TomlValue& v) {
  // A string is handed on by its bare text, any other value by its TOML notation, so the two stay
  // apart for LintValue.
  return v.is_string() ? LintValue::from_string(v.text) : LintValue::from_toml_text(toml_notation(v));
}

}  // namespace

Result<ProjectSection, TomlError> deserialize_project_section(const TomlValue& value) {
  ProjectSection s;
  Error e = read_section(
      value, "ProjectSection", kProjectFields.size(),
      [&](const TomlEntry& entry) -> Error {
        // An unknown key yields an empty Error, which read_section takes as success and goes on.
        const auto field = project_section_field_visitor(entry.key);
        return field ? set_project_field(s, *field, entry.value) : std::nullopt;
      },
      [&](std::size_t i, const TomlValue& v) { return set_project_field(s, i, v); });
  if (e) return Err{std::move(*e)};
  return s;
}

Result<AssemblerSettings, TomlError> deserialize_assembler_settings(const TomlValue& value) {
  AssemblerSettings s;
  // Needed for the table form only; by position each field comes up exactly once.
  std::bitset<kAsmFieldCount> seen;
  // A key and its older spelling belong to no single value: the error names the table.
  Error e = read_section(
      value, "AssemblerSettings", kAsmFieldCount,
      [&](const TomlEntry& entry) { return read_assembler_entry(s, seen, entry, value.position); },
      [&](std::size_t i, const TomlValue& v) { return set_assembler_field(s, static_cast<AsmField>(i), v); });
  if (e) return Err{std::move(*e)};
  return s;
}

Result<AssemblerSettings, TomlError> deserialize_assembler_settings_flat(
    const std::vector<const TomlEntry*>& entries) {
  // Differs from the [assembler] reader in where a duplicate is reported: at the value of the
  // second entry, as there is no table of its own to point to.
  AssemblerSettings s;
  std::bitset<kAsmFieldCount> seen;
  for (const TomlEntry* entry : entries) {
    if (Error e = read_assembler_entry(s, seen, *entry, entry->value.position)) return Err{std::move(*e)};
  }
  return s;
}

Result<TargetSection, TomlError> deserialize_target_section(const TomlValue& value) {
  TargetSection t;
  // Gives a target with nothing set, not even a name; it is for the caller to refuse that.
  if (value.kind == TomlValue::Kind::DateTime) return t;
  if (!value.is_table()) return Err{toml_type_error(value, "struct TargetSection")};
  // Holds pointers into `value.table`, which stay valid because `value` is not changed and
  // outlives this call.
  std::vector<const TomlEntry*> leftover;
  for (const auto& entry : value.table) {
    const auto field = target_section_field_visitor(entry.key);
    if (!field) {
      // Not an error yet: the key may be an assembler setting. With `name`, `z80n` and `foo` in a
      // target, `name` is set at once, `z80n` ends up in `t.settings` and `foo` is ignored.
      leftover.push_back(&entry);
      continue;
    }
    if (Error e = set_target_field(t, *field, entry.value)) return Err{std::move(*e)};
  }
  // Runs after the loop, so a wrong value in one of the target's own keys is reported before a
  // wrong assembler key, even when the latter stands first in the file.
  auto settings = deserialize_assembler_settings_flat(leftover);
  if (!settings) return Err{std::move(settings).error()};
  t.settings = std::move(settings).value();
  return t;
}

Result<HeaderSection, TomlError> deserialize_header_section(const TomlValue& value) {
  HeaderSection h;
  // The values are stored as TOML values without a type check, since they are turned into
  // expressions only when an assembly is completed. This setter therefore cannot fail.
  auto set = [&](std::size_t field, const TomlValue& v) -> Error {
    (field == 0 ? h.sp : h.pc) = v;
    return std::nullopt;
  };
  Error e = read_section(
      value, "HeaderSection", 2,
      [&](const TomlEntry& entry) -> Error {
        if (entry.key == "sp") return set(0, entry.value);
        if (entry.key == "pc") return set(1, entry.value);
        return std::nullopt;
      },
      set);
  if (e) return Err{std::move(*e)};
  return h;
}

Result<TasksSection, TomlError> deserialize_tasks_section(const TomlValue& value) {
  TasksSection t;
  // Field 0 is `pre_build` and field 1 `post_build`; the array form is thus a pair of string lists
  // in that order.
  auto set = [&](std::size_t field, const TomlValue& v) {
    return assign(field == 0 ? t.pre_build : t.post_build, toml_read_strings(v));
  };
  Error e = read_section(
      value, "TasksSection", 2,
      [&](const TomlEntry& entry) -> Error {
        if (entry.key == "pre_build") return set(0, entry.value);
        if (entry.key == "post_build") return set(1, entry.value);
        return std::nullopt;
      },
      set);
  if (e) return Err{std::move(*e)};
  return t;
}

Result<LintSection, TomlError> deserialize_lint_section(const TomlValue& value) {
  LintSection s;
  if (value.kind == TomlValue::Kind::DateTime) return s;
  // An array is refused here, unlike in the other sections: the keys are free names, so a position
  // would say nothing.
  if (!value.is_table()) return Err{toml_type_error(value, "struct LintSection")};
  for (const auto& entry : value.table) {
    if (entry.key == "default") {
      s.default_value = lint_value(entry.value);
    } else {
      // Each key other than `default` is kept, in file order and with its line, and no name is
      // judged here. build_lint_table gets the entries later and returns the warnings.
      s.entries.push_back(LintEntry{entry.key, lint_value(entry.value), entry.key_position.line});
    }
  }
  return s;
}

Result<ArtifactsSection, TomlError> deserialize_artifacts_section(const TomlValue& value) {
  ArtifactsSection a;
  // Has to be in the same order as the pointers in `set`: `reloc` is index 2 in both, and so is
  // the third element of the array form.
  constexpr std::array<std::string_view, 4> kKeys = {"labels", "sld", "reloc", "report_discards"};
  auto set = [&](std::size_t field, const TomlValue& v) {
    std::optional<std::string>* fields[] = {&a.labels, &a.sld, &a.reloc, &a.report_discards};
    return assign(*fields[field], toml_read_string(v));
  };
  Error e = read_section(
      value, "ArtifactsSection", kKeys.size(),
      [&](const TomlEntry& entry) -> Error {
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
          if (kKeys[i] == entry.key) return set(i, entry.value);
        }
        return std::nullopt;
      },
      set);
  if (e) return Err{std::move(*e)};
  return a;
}

Result<ProjectFile, TomlError> deserialize_project_file(const TomlValue& root) {
  ProjectFile file;
  for (const auto& entry : root.table) {
    const std::string& key = entry.key;
    const TomlValue& v = entry.value;
    // Stays empty for an unknown key, so such a key passes the check at the end of the loop.
    Error e;
    if (key == "project") {
      e = assign(file.project, deserialize_project_section(v));
    } else if (key == "assembler") {
      e = assign(file.assembler, deserialize_assembler_settings(v));
    } else if (key == "defines") {
      // A map sorts by name, so the order of the defines in the file is lost. The values are kept
      // as TOML values.
      std::map<std::string, TomlValue> defines;
      if (v.is_table()) {
        for (const auto& define : v.table) defines.emplace(define.key, define.value);
      } else if (v.kind != TomlValue::Kind::DateTime) {
        return Err{toml_type_error(v, "a map")};
      }
      // Set even when the table is empty, so an empty table and an absent one can still be told
      // apart.
      file.defines = std::move(defines);
    } else if (key == "artifacts") {
      e = assign(file.artifacts, deserialize_artifacts_section(v));
    } else if (key == "tasks") {
      e = assign(file.tasks, deserialize_tasks_section(v));
    } else if (key == "lint") {
      e = assign(file.lint, deserialize_lint_section(v));
    } else if (key == "target") {
      // A single `[target]` table is not an array and is refused; only `[[target]]` or an array
      // value gets through.
      if (!v.is_array()) return Err{toml_type_error(v, "a sequence")};
      file.target.reserve(v.array.size());
      for (const auto& element : v.array) {
        auto target = deserialize_target_section(element);
        if (!target) return Err{std::move(target).error()};
        file.target.push_back(std::move(target).value());
      }
    }
    // The one exit for the branches that use assign; `defines` and `target` return their errors
    // themselves.
    if (e) return Err{std::move(*e)};
  }
  return file;
}

// Refuses the double quote, U+0000 to U+001F and U+007F to U+009F. An empty text passes.
bool is_define_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // utf8_decode moves `pos` on, which is what ends the loop. Whole characters are tested, not
    // bytes: `À` is C3 80 in UTF-8, and a byte test would refuse it for the 80, although its code
    // point is U+00C0.
    const char32_t c = utf8_decode(text, pos);
    if (c == U'"' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

Result<ProjectFile, std::string> parse_project_file(std::string_view text) {
  auto root = parse_toml(text);
  // Syntax errors and wrong values both go through toml_error_text, so the caller sees one form of
  // message for either stage.
  if (!root) return Err{toml_error_text(root.error())};
  auto file = deserialize_project_file(*root);
  if (!file) return Err{toml_error_text(file.error())};
  return std::move(file).value();
}

}  // namespace morvane
