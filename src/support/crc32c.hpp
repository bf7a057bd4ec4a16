// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, initial value and final
// inversion all ones): the checksum of NEX files and of `assert_checksum` spans.
// Pure functions over constant tables; safe from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace morvane {

// The CRC-32C of the bytes. crc32c_checksum("123456789") is 0xE3069283.
std::uint32_t crc32c_checksum(std::span<const std::uint8_t> bytes);

// Running form: start with crc32c_begin(), feed pieces in order, then crc32c_end().
constexpr std::uint32_t crc32c_begin() { return 0xFFFFFFFFu; }
std::uint32_t crc32c_update(std::uint32_t state, std::span<const std::uint8_t> bytes);
constexpr std::uint32_t crc32c_end(std::uint32_t state) { return state ^ 0xFFFFFFFFu; }

}  // namespace morvane
