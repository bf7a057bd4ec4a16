// A quick hash and equality test for short texts (names, file names), a word at a step:
// the symbol tables, the text pools and the object string table all key their indexes by it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvane {

// Spreads every input bit over the whole word, so that the low bits can pick a slot.
constexpr std::uint64_t mix_bits(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h;
}

namespace text_detail {

inline std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline std::uint64_t load4(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// The last `tail` (1 to 8) bytes of a text of `size` bytes that ends at `end`, as one
// word; the loads overlap the bytes before them rather than loop over single bytes.
inline std::uint64_t load_tail(const char* end, std::size_t tail, std::size_t size) {
  if (size >= 8) return load8(end - 8);
  if (tail >= 4) return load4(end - tail) << 32 | load4(end - 4);
  const auto* u = reinterpret_cast<const unsigned char*>(end - tail);
  return std::uint64_t{u[0]} << 16 | std::uint64_t{u[tail / 2]} << 8 | u[tail - 1];
}

}  // namespace text_detail

// A quick hash of a short text, eight bytes at a step. Equal texts hash alike.
inline std::uint64_t text_hash(std::string_view text) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = (text.size() + 1) * k;
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n > 8; p += 8, n -= 8) {
    h = (h ^ text_detail::load8(p)) * k;
    h ^= h >> 32;
  }
  if (n > 0) h = (h ^ text_detail::load_tail(p + n, n, text.size())) * k;
  return mix_bits(h);
}

// Equality of two texts, a word at a step, without a library call.
inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (text_detail::load8(p + i) != text_detail::load8(q + i)) return false;
    return text_detail::load8(p + n - 8) == text_detail::load8(q + n - 8);
  }
  if (n == 0) return true;
  return text_detail::load_tail(p + n, n, n) == text_detail::load_tail(q + n, n, n);
}

}  // namespace morvane
