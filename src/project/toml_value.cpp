/*
 * Builds, searches, compares and prints the values of a TOML tree. The kind of a value decides
 * which of its fields counts; the other fields are ignored in comparing and printing. Both of
 * these recurse through arrays and tables, printing by appending to one shared string. No state is
 * kept between calls.
 */
#include "project/toml_value.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "support/text_util.hpp"

namespace morvane {

namespace {

// An empty key is legal in TOML but only in quotes, so it must not count as bare.
bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buffer[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // whatever the locale.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view digits(buffer, ec == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
  // 3.0 arrives here as "3" and leaves as "3.0", while "0.5" and "1e+22" already show that they
  // are floats.
  out += digits;
  // TOML tells a float from an integer by its point or exponent.
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_notation(std::string& out, const TomlValue& value) {
  switch (value.kind) {
    case TomlValue::Kind::String:
      out += toml_quote(value.text);
      break;
    case TomlValue::Kind::Integer:
      out += fmt::format("{}", value.integer);
      break;
    case TomlValue::Kind::Float:
      append_float(out, value.floating);
      break;
    case TomlValue::Kind::Boolean:
      out += value.boolean ? "true" : "false";
      break;
    case TomlValue::Kind::DateTime:
      out += value.text;
      break;
    case TomlValue::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.array) {
        if (!first) out += ", ";
        first = false;
        append_notation(out, element);
      }
      out.push_back(']');
      break;
    }
    case TomlValue::Kind::Table: {
      // Without this case the general path would print two blanks between the braces.
      if (value.table.empty()) {
        out += "{}";
        break;
      }
      out += "{ ";
      bool first = true;
      for (const auto& entry : value.table) {
        if (!first) out += ", ";
        first = false;
        if (is_bare_key(entry.key)) {
          out += entry.key;
        } else {
          out += toml_quote(entry.key);
        }
        out += " = ";
        append_notation(out, entry.value);
      }
      out += " }";
      break;
    }
  }
}

}  // namespace

// A linear search that returns the first match. The pointer leads into this value's own table, so
// it is valid only until that table changes or goes away. A value that is not a table normally has
// no entries and gives null.
const TomlValue* TomlValue::find(std::string_view key) const {
  for (const auto& entry : table) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

TomlValue TomlValue::of_string(std::string text) {
  TomlValue v;
  v.kind = Kind::String;
  v.text = std::move(text);
  return v;
}

TomlValue TomlValue::of_integer(std::int64_t value) {
  TomlValue v;
  v.kind = Kind::Integer;
  v.integer = value;
  return v;
}

TomlValue TomlValue::of_float(double value) {
  TomlValue v;
  v.kind = Kind::Float;
  v.floating = value;
  return v;
}

TomlValue TomlValue::of_boolean(bool value) {
  TomlValue v;
  v.kind = Kind::Boolean;
  v.boolean = value;
  return v;
}

bool operator==(const TomlValue& a, const TomlValue& b) {
  // Integer 1 and float 1.0 differ in kind and so are unequal.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TomlValue::Kind::String:
    case TomlValue::Kind::DateTime:
      return a.text == b.text;
    case TomlValue::Kind::Integer:
      return a.integer == b.integer;
    case TomlValue::Kind::Float:
      // NaN never equals itself under ==, so two NaNs are matched explicitly; otherwise a value
      // holding one would differ from its own copy.
      return a.floating == b.floating || (std::isnan(a.floating) && std::isnan(b.floating));
    case TomlValue::Kind::Boolean:
      return a.boolean == b.boolean;
    case TomlValue::Kind::Array:
      return a.array == b.array;
    case TomlValue::Kind::Table:
      // Entries are compared in sequence, which relies on both tables keeping their keys sorted.
      return a.table == b.table;
  }
  return false;
}

std::string toml_error_text(const TomlError& error) {
  return fmt::format("line {}, column {}: {}", error.position.line, error.position.column, error.message);
}

std::string toml_notation(const TomlValue& value) {
  std::string out;
  append_notation(out, value);
  return out;
}

std::string_view toml_kind_name(const TomlValue& value) {
  switch (value.kind) {
    case TomlValue::Kind::String:
      return "a string";
    case TomlValue::Kind::Integer:
      return "an integer";
    case TomlValue::Kind::Float:
      return "a float";
    case TomlValue::Kind::Boolean:
      return "a boolean";
    case TomlValue::Kind::DateTime:
      return "a date-time";
    case TomlValue::Kind::Array:
      return "an array";
    case TomlValue::Kind::Table:
      return "a table";
  }
  return "a value";
}

}  // namespace morvane
