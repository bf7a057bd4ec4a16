// The TOML documents of a project (morvane.toml, images.toml) as plain values: a tree of
// strings, numbers, booleans, date-times, arrays and tables that remembers where each value
// and key stands, the reader's error with its position, and the value written back as TOML.
// Only toml_document.cpp sees the parsing library. Plain value types: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvane {

// Where a value or key begins: 1-based line, 1-based column counted in characters.
struct TomlPosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  friend bool operator==(const TomlPosition&, const TomlPosition&) = default;
};

struct TomlEntry;

struct TomlValue {
  enum class Kind : std::uint8_t { String, Integer, Float, Boolean, DateTime, Array, Table };

  Kind kind = Kind::Table;
  std::string text;  // String: the text; DateTime: the value in TOML notation
  std::int64_t integer = 0;
  double floating = 0;
  bool boolean = false;
  std::vector<TomlValue> array;
  std::vector<TomlEntry> table;  // in ascending byte order of the keys
  TomlPosition position;

  bool is_table() const { return kind == Kind::Table; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }

  // The entry's value for `key`, or null.
  const TomlValue* find(std::string_view key) const;

  static TomlValue of_string(std::string text);
  static TomlValue of_integer(std::int64_t value);
  static TomlValue of_float(double value);
  static TomlValue of_boolean(bool value);

  // Values compare by content; where they were written does not count.
  friend bool operator==(const TomlValue& a, const TomlValue& b);
};

struct TomlEntry {
  std::string key;
  TomlPosition key_position;
  TomlValue value;

  friend bool operator==(const TomlEntry& a, const TomlEntry& b) {
    return a.key == b.key && a.value == b.value;
  }
};

// A failed read: where it failed and why.
struct TomlError {
  TomlPosition position;
  std::string message;

  friend bool operator==(const TomlError&, const TomlError&) = default;
};

// "line {l}, column {c}: {message}".
std::string toml_error_text(const TomlError& error);

// Parses a whole TOML 1.1 document into its root table. Besides the syntax, a key written
// twice, an integer beyond signed 64 bits, and tables and arrays nested more than
// kMaxTomlDepth deep are errors.
Result<TomlValue, TomlError> parse_toml(std::string_view text);

// How deep tables and arrays may nest: one level for each segment of a key or table header,
// and one for each array. The same as the parser's own limit for nested arrays and inline
// tables; it keeps the parser, which walks the tree recursively, within its stack.
inline constexpr std::uint32_t kMaxTomlDepth = 256;

// The value in TOML notation: a string in double quotes with escapes, integers in decimal,
// floats in their shortest exact form (with ".0" when whole; inf, -inf, nan), booleans,
// date-times as written in TOML, arrays as "[1, 2]" and tables as "{ a = 1, b = 2 }".
std::string toml_notation(const TomlValue& value);

// "a string", "an integer", ...: the kind of a value in the reader's messages.
std::string_view toml_kind_name(const TomlValue& value);

}  // namespace morvane
