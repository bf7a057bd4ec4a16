/*
 * Computes the checksum a byte at a time from a table built at compile time; the one-shot form is
 * the running form fed a single piece.
 */
#include "support/crc32c.hpp"

#include <array>

namespace morvane {

namespace {

constexpr std::array<std::uint32_t, 256> make_crc32c_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    // Eight shifts stand for one input byte: entry 128 reaches 1 after seven, and the eighth
    // leaves 0x82F63B78.
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0x82F63B78u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32cTable = make_crc32c_table();

}  // namespace

std::uint32_t crc32c_update(std::uint32_t state, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) state = kCrc32cTable[(state ^ byte) & 0xFF] ^ (state >> 8);
  return state;
}

std::uint32_t crc32c_checksum(std::span<const std::uint8_t> bytes) {
  return crc32c_end(crc32c_update(crc32c_begin(), bytes));
}

}  // namespace morvane
