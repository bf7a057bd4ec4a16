// The small readers shared by the project-file and images-file records: one TOML value into
// a text, a switch, a list of texts or an unsigned number, and the reader's errors, each at
// the position of the value that failed. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/toml_value.hpp"
#include "support/result.hpp"

namespace morvane {

template <class T>
using TomlResult = Result<T, TomlError>;

// "invalid type: {what the value is}, expected {expected}".
TomlError toml_type_error(const TomlValue& value, std::string_view expected);
// "invalid length {length}, expected {expected}", at the array.
TomlError toml_length_error(const TomlValue& array, std::size_t length, std::string_view expected);
// "duplicate field `{}`".
TomlError toml_duplicate_field(TomlPosition at, std::string_view field);
// "missing field `{}`".
TomlError toml_missing_field(TomlPosition at, std::string_view field);

TomlResult<std::string> toml_read_string(const TomlValue& value);
TomlResult<bool> toml_read_bool(const TomlValue& value);
// An array whose elements are all strings.
TomlResult<std::vector<std::string>> toml_read_strings(const TomlValue& value);
TomlResult<std::uint64_t> toml_read_u64(const TomlValue& value);
TomlResult<std::uint16_t> toml_read_u16(const TomlValue& value);

}  // namespace morvane
