// Little-endian reading and writing for the object container. Reads never trust a length
// or offset: every accessor takes a 64-bit position, checks it against the bytes at hand
// and gives nothing when the value is not all there.
// Pure functions and plain values; safe from any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morvane {

using ByteSpan = std::span<const std::uint8_t>;
using ByteVector = std::vector<std::uint8_t>;

// Appending fixed-width little-endian values a byte at a time: into room reserved ahead, as
// the tables of many entries a large object holds have, each byte is a store and a count,
// where growing the vector by the value's width would first zero the bytes out of line.
template <class T>
void put_le(ByteVector& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void put_u8(ByteVector& out, std::uint8_t value) { out.push_back(value); }
inline void put_u16(ByteVector& out, std::uint16_t value) { put_le(out, value); }
inline void put_u32(ByteVector& out, std::uint32_t value) { put_le(out, value); }
inline void put_u64(ByteVector& out, std::uint64_t value) { put_le(out, value); }
inline void put_i32(ByteVector& out, std::int32_t value) { put_u32(out, static_cast<std::uint32_t>(value)); }
inline void put_i64(ByteVector& out, std::int64_t value) { put_u64(out, static_cast<std::uint64_t>(value)); }
inline void put_bytes(ByteVector& out, ByteSpan bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void put_zeros(ByteVector& out, std::size_t count) { out.insert(out.end(), count, 0); }
// Overwrites four bytes already written.
inline void patch_u32(ByteVector& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// True when `count` bytes from `at` lie inside a buffer of `size` bytes, without overflow.
constexpr bool fits_in(std::uint64_t size, std::uint64_t at, std::uint64_t count) {
  return at <= size && count <= size - at;
}

// An unsigned little-endian value of sizeof(T) bytes at `at`, or nothing when it does not fit.
template <class T>
std::optional<T> get_le(ByteSpan bytes, std::uint64_t at) {
  if (!fits_in(bytes.size(), at, sizeof(T))) return std::nullopt;
  const std::uint8_t* from = bytes.data() + at;
  if constexpr (std::endian::native == std::endian::little) {
    T value;
    std::memcpy(&value, from, sizeof(T));  // one load on a little-endian machine
    return value;
  } else {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{from[i]} << (8 * i);
    return static_cast<T>(value);
  }
}
inline std::optional<std::uint8_t> get_u8(ByteSpan b, std::uint64_t at) {
  return get_le<std::uint8_t>(b, at);
}
inline std::optional<std::uint16_t> get_u16(ByteSpan b, std::uint64_t at) {
  return get_le<std::uint16_t>(b, at);
}
inline std::optional<std::uint32_t> get_u32(ByteSpan b, std::uint64_t at) {
  return get_le<std::uint32_t>(b, at);
}
inline std::optional<std::uint64_t> get_u64(ByteSpan b, std::uint64_t at) {
  return get_le<std::uint64_t>(b, at);
}

// Reads where the caller has already proved the bytes present (a checked entry's fixed fields).
template <class T>
T load_le(ByteSpan bytes, std::size_t at) {
  return *get_le<T>(bytes, at);
}

// A reading position over a payload. The first read that would pass the end fails, and so
// does every read after it, so a decoder may read a run of fields and test once.
class ByteCursor {
 public:
  explicit ByteCursor(ByteSpan bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  std::uint64_t position() const { return at_; }
  std::uint64_t remaining() const { return failed_ ? 0 : bytes_.size() - at_; }

  template <class T>
  T read() {
    auto value = failed_ ? std::nullopt : get_le<std::make_unsigned_t<T>>(bytes_, at_);
    if (!value) {
      failed_ = true;
      return T{};
    }
    at_ += sizeof(T);
    return static_cast<T>(*value);
  }
  // `count` bytes, or an empty span and the failed state when fewer remain.
  ByteSpan take(std::uint64_t count) {
    if (failed_ || !fits_in(bytes_.size(), at_, count)) {
      failed_ = true;
      return {};
    }
    ByteSpan taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }

 private:
  ByteSpan bytes_;
  std::uint64_t at_ = 0;
  bool failed_ = false;
};

inline ByteSpan as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace morvane
