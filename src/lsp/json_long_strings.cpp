#include "lsp/json_long_strings.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::lsp {

using nlohmann::json;

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The bytes of the word that need a look of their own (a quote, a backslash, a control
// character or a byte of a multi-byte sequence), each marked by its high bit. A borrow between
// bytes starts only at a marked byte, so the first marked byte is always one that needs a look;
// the ones after it may be marked falsely, which does not matter as reading stops at the first.
inline std::uint64_t special_bytes(std::uint64_t x) {
  const auto equal = [x](unsigned char c) {
    const std::uint64_t y = x ^ (kOnes * c);
    return (y - kOnes) & ~y & kHighs;
  };
  const std::uint64_t below_space = (x - kOnes * 0x20) & ~x & kHighs;
  return equal('"') | equal('\\') | below_space | (x & kHighs);
}

// Where in the word, read from memory in order, the first marked byte lies.
inline std::size_t first_marked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

inline bool is_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The length of the well-formed multi-byte UTF-8 sequence at `at`, or 0.
std::size_t sequence_length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const auto follows = [&](std::size_t k, unsigned char low, unsigned char high) {
    return at + k < s.size() && byte(k) >= low && byte(k) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// The four hex digits at `at` as a number, or -1.
long hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  long value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const char c = s[at + k];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Writes the UTF-8 form of `c` at `to`; the position after it.
char* put_code_point(char* to, std::uint32_t c) {
  if (c < 0x80) {
    *to++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *to++ = static_cast<char>(0xC0 | (c >> 6));
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *to++ = static_cast<char>(0xE0 | (c >> 12));
    *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *to++ = static_cast<char>(0xF0 | (c >> 18));
    *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return to;
}

// What the two-character escape `\x` stands for, by x; 0 where x makes no such escape.
constexpr std::array<char, 256> kShortEscapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// The \u escape (or surrogate pair of them) whose backslash is at `at`, written at `*to`
// (which moves past it); the position after it in `s`, or 0.
std::size_t decode_unicode_escape(std::string_view s, std::size_t at, char*& to) {
  const long first = hex4(s, at + 2);
  if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return 0;
  if (first < 0xD800 || first > 0xDBFF) {
    to = put_code_point(to, static_cast<std::uint32_t>(first));
    return at + 6;
  }
  // A high surrogate must be followed by the escape of a low one.
  if (at + 8 > s.size() || s[at + 6] != '\\' || s[at + 7] != 'u') return 0;
  const long second = hex4(s, at + 8);
  if (second < 0xDC00 || second > 0xDFFF) return 0;
  to = put_code_point(to, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                              (static_cast<std::uint32_t>(second) - 0xDC00));
  return at + 12;
}

// The first quote after `open` that no backslash escapes (a backslash always takes the
// character after it), or npos. Decoding ends there when the literal is well-formed, and
// the text it decodes to is never longer than the literal.
std::size_t closing_quote(std::string_view s, std::size_t open) {
  for (std::size_t at = open + 1; at < s.size();) {
    const void* found = std::memchr(s.data() + at, '"', s.size() - at);
    if (found == nullptr) break;
    const std::size_t quote = static_cast<const char*>(found) - s.data();
    std::size_t backslashes = 0;
    while (quote - backslashes > open + 1 && s[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    at = quote + 1;
  }
  return std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct LiftedString {
  std::size_t ordinal = 0;  // among the body's string values (not keys), in reading order
  std::string text;
};

}  // namespace

std::size_t decode_json_string(std::string_view s, std::size_t open, std::string& out) {
  out.clear();
  const std::size_t close = closing_quote(s, open);
  if (close == std::string_view::npos) return 0;
  // Room for the literal and a whole block written at its last place: bytes are copied a
  // block at a time, and the bytes of a block past a special one are written over after.
  out.resize(close - open + 16);
  char* const start = out.data();
  char* to = start;
  std::size_t i = open + 1;
  const auto fail = [&out] {
    out.clear();
    return std::size_t{0};
  };
  for (;;) {
    // On to the next byte that needs a look, sixteen or eight bytes at a step while as many
    // are left.
    for (;;) {
#if defined(__SSE2__)
      if (i + 16 <= s.size()) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
        // Bytes from 0x80 up compare below 0x20 as signed numbers: one test for both.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                         _mm_cmplt_epi8(block, _mm_set1_epi8(0x20)));
        if (const auto marks = static_cast<unsigned>(_mm_movemask_epi8(special)); marks != 0) {
          const auto plain = static_cast<std::size_t>(std::countr_zero(marks));
          i += plain;
          to += plain;
          break;
        }
        i += 16;
        to += 16;
        continue;
      }
#endif
      if (i + 8 > s.size()) {
        while (i < s.size() && !is_special(static_cast<unsigned char>(s[i]))) *to++ = s[i++];
        break;
      }
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      std::memcpy(to, &word, 8);
      if (const std::uint64_t marks = special_bytes(word); marks != 0) {
        const std::size_t plain = first_marked(marks);
        i += plain;
        to += plain;
        break;
      }
      i += 8;
      to += 8;
    }
    if (i >= s.size()) return fail();
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      out.resize(static_cast<std::size_t>(to - start));
      return i + 1;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) return fail();
      if (const char plain = kShortEscapes[static_cast<unsigned char>(s[i + 1])]; plain != 0) {
        *to++ = plain;
        i += 2;
        continue;
      }
      if (s[i + 1] != 'u') return fail();
      i = decode_unicode_escape(s, i, to);
      if (i == 0) return fail();
    } else if (c < 0x20) {
      return fail();
    } else {
      const std::size_t length = sequence_length(s, i);
      if (length == 0) return fail();
      std::memcpy(to, s.data() + i, length);
      to += length;
      i += length;
    }
  }
}

json parse_json_body(std::string_view body) {
  // Find every string literal; keep the long values, decoded, and the body without them.
  std::vector<LiftedString> lifted;
  std::string reduced;
  std::string scratch;
  std::size_t copied = 0;  // body bytes up to here are in `reduced` (once something is lifted)
  std::size_t values = 0;
  for (std::size_t at = 0;;) {
    const void* quote = std::memchr(body.data() + at, '"', body.size() - at);
    if (quote == nullptr) break;
    const std::size_t open = static_cast<const char*>(quote) - body.data();
    const std::size_t end = decode_json_string(body, open, scratch);
    // A literal that is not plainly well-formed: the library reads the whole body and says why.
    if (end == 0) return json::parse(body, nullptr, false);
    std::size_t next = end;
    while (next < body.size() && is_blank(body[next])) ++next;
    const bool key = next < body.size() && body[next] == ':';
    if (!key) {
      if (end - open >= kLongStringBytes) {
        reduced.append(body.data() + copied, open - copied);
        reduced += "\"\"";
        copied = end;
        lifted.push_back(LiftedString{values, std::move(scratch)});
        scratch = std::string();
      }
      ++values;
    }
    at = end;
  }
  if (lifted.empty()) return json::parse(body, nullptr, false);
  reduced.append(body.data() + copied, body.size() - copied);

  std::size_t ordinal = 0;
  std::size_t next_lifted = 0;
  const json::parser_callback_t put_back = [&](int, json::parse_event_t event, json& parsed) {
    if (event != json::parse_event_t::value || !parsed.is_string()) return true;
    if (next_lifted < lifted.size() && lifted[next_lifted].ordinal == ordinal)
      parsed.get_ref<std::string&>() = std::move(lifted[next_lifted++].text);
    ++ordinal;
    return true;
  };
  return json::parse(reduced, put_back, false);
}

}  // namespace morvane::lsp
