/*
 * Turns one TOML value into a C++ value, or into an error that carries the position of the value
 * at fault. Each reader checks the kind first and converts nothing between kinds, so the text "5"
 * is not accepted as a number. The error builders only format a message; wrapping it in Err is
 * left to the caller.
 */
#include "project/toml_read.hpp"

#include <fmt/format.h>

namespace morvane {

TomlError toml_type_error(const TomlValue& value, std::string_view expected) {
  return TomlError{value.position,
                   fmt::format("invalid type: {}, expected {}", toml_kind_name(value), expected)};
}

// The length is the caller's figure and is not compared with the array here.
TomlError toml_length_error(const TomlValue& array, std::size_t length, std::string_view expected) {
  return TomlError{array.position, fmt::format("invalid length {}, expected {}", length, expected)};
}

TomlError toml_duplicate_field(TomlPosition at, std::string_view field) {
  return TomlError{at, fmt::format("duplicate field `{}`", field)};
}

TomlError toml_missing_field(TomlPosition at, std::string_view field) {
  return TomlError{at, fmt::format("missing field `{}`", field)};
}

TomlResult<std::string> toml_read_string(const TomlValue& value) {
  if (!value.is_string()) return Err{toml_type_error(value, "a string")};
  return value.text;
}

TomlResult<bool> toml_read_bool(const TomlValue& value) {
  if (value.kind != TomlValue::Kind::Boolean) return Err{toml_type_error(value, "a boolean")};
  return value.boolean;
}

TomlResult<std::vector<std::string>> toml_read_strings(const TomlValue& value) {
  if (!value.is_array()) return Err{toml_type_error(value, "a sequence")};
  std::vector<std::string> texts;
  texts.reserve(value.array.size());
  // A failure points at the element, not at the array. An empty array gives an empty list.
  for (const auto& element : value.array) {
    if (!element.is_string()) return Err{toml_type_error(element, "a string")};
    texts.push_back(element.text);
  }
  return texts;
}

TomlResult<std::uint64_t> toml_read_u64(const TomlValue& value) {
  if (value.kind != TomlValue::Kind::Integer) return Err{toml_type_error(value, "an integer")};
  // The source is a signed 64-bit integer, so no value above 2^63 - 1 can come out.
  if (value.integer < 0) {
    return Err{TomlError{
        value.position,
        fmt::format("invalid value: integer `{}`, expected a non-negative integer", value.integer)}};
  }
  return static_cast<std::uint64_t>(value.integer);
}

TomlResult<std::uint16_t> toml_read_u16(const TomlValue& value) {
  if (value.kind != TomlValue::Kind::Integer) return Err{toml_type_error(value, "an integer")};
  // Must come before the cast, which would wrap 65536 to 0 and -1 to 65535.
  if (value.integer < 0 || value.integer > 0xFFFF) {
    return Err{TomlError{
        value.position,
        fmt::format("invalid value: integer `{}`, expected an integer from 0 to 65535", value.integer)}};
  }
  return static_cast<std::uint16_t>(value.integer);
}

}  // namespace morvane
