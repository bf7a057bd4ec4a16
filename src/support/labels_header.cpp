/*
 * Scans a text's leading comment lines for a key, and turns BLAKE3 digests into hexadecimal text.
 * The header scan works on views into the caller's text and copies only the value it returns. Both
 * digest functions end in the same hex conversion, so a digest of bytes in memory can be compared
 * directly with one streamed from a file.
 */
#include "support/labels_header.hpp"

#include <blake3.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace morvane {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string hex_of(const std::array<std::uint8_t, BLAKE3_OUT_LEN>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (std::uint8_t b : digest) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

}  // namespace

std::optional<std::string> labels_file_header_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline leaves the text empty, which ends the loop after that line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A blank line ends the header too, so later comments are not searched.
    if (line.empty() || line.front() != ';') break;
    line = trim(line.substr(1));
    std::size_t split = 0;
    while (split < line.size() && !is_space(line[split])) ++split;
    if (split == line.size()) continue;  // a key without a value
    // The whole word must match, and the first match with a value wins: "; size  42" gives "42"
    // for `size` and nothing for `siz`.
    if (line.substr(0, split) != key) continue;
    std::string_view value = trim(line.substr(split + 1));
    if (value.empty()) continue;
    return std::string(value);
  }
  return std::nullopt;
}

std::string blake3_hex(std::span<const std::uint8_t> bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return hex_of(digest);
}

std::optional<std::string> file_blake3_hex(const std::string& path) {
  // Only a regular file is an image: a device such as /dev/zero would be read without end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::array<char, 65536> buffer{};
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last, short read sets the stream's fail state but still delivers bytes, so they are
    // hashed before the loop tests the stream again.
    const std::streamsize got = in.gcount();
    if (got > 0) blake3_hasher_update(&hasher, buffer.data(), static_cast<std::size_t>(got));
  }
  // Reaching the end sets only the eof and fail bits; `bad` marks a real read error, where the
  // digest would cover only part of the file.
  if (in.bad()) return std::nullopt;
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return hex_of(digest);
}

}  // namespace morvane
