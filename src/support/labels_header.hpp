// Reading the comment header of a labels file and the BLAKE3 digest of a file: what
// both the labels-file writer and INCLUDE of a labels file (its staleness check) need.
// Pure functions on their arguments; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane {

// The value of `key` in the header of a labels file's text: the comment lines at the top
// ("; key value"), up to the first line that does not begin with ';'. None when the key
// is absent or has no value.
std::optional<std::string> labels_file_header_value(std::string_view text, std::string_view key);

// BLAKE3 of the bytes as 64 lower-case hexadecimal digits.
std::string blake3_hex(std::span<const std::uint8_t> bytes);
// BLAKE3 of a file's bytes as 64 lower-case hexadecimal digits; none when the file
// cannot be read or is not a regular file.
std::optional<std::string> file_blake3_hex(const std::string& path);

}  // namespace morvane
