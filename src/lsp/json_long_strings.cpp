#include "lsp/json_long_strings.hpp"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace morvane::lsp {

using nlohmann::json;

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any byte of the word needs a look of its own: a quote, a backslash, a control
// character or a byte of a multi-byte sequence.
inline bool has_special_byte(std::uint64_t x) {
  const auto equal = [x](unsigned char c) {
    const std::uint64_t y = x ^ (kOnes * c);
    return (y - kOnes) & ~y & kHighs;
  };
  const std::uint64_t below_space = (x - kOnes * 0x20) & ~x & kHighs;
  return (equal('"') | equal('\\') | below_space | (x & kHighs)) != 0;
}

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

void append_code_point(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The escape whose backslash is at `at`, appended to `out`; the position after it, or 0.
std::size_t decode_escape(std::string_view s, std::size_t at, std::string& out) {
  if (at + 1 >= s.size()) return 0;
  switch (s[at + 1]) {
    case '"': out += '"'; return at + 2;
    case '\\': out += '\\'; return at + 2;
    case '/': out += '/'; return at + 2;
    case 'b': out += '\b'; return at + 2;
    case 'f': out += '\f'; return at + 2;
    case 'n': out += '\n'; return at + 2;
    case 'r': out += '\r'; return at + 2;
    case 't': out += '\t'; return at + 2;
    case 'u': break;
    default: return 0;
  }
  const long first = hex4(s, at + 2);
  if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return 0;
  if (first < 0xD800 || first > 0xDBFF) {
    append_code_point(out, static_cast<std::uint32_t>(first));
    return at + 6;
  }
  // A high surrogate must be followed by the escape of a low one.
  if (at + 8 > s.size() || s[at + 6] != '\\' || s[at + 7] != 'u') return 0;
  const long second = hex4(s, at + 8);
  if (second < 0xDC00 || second > 0xDFFF) return 0;
  append_code_point(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                             (static_cast<std::uint32_t>(second) - 0xDC00));
  return at + 12;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct LiftedString {
  std::size_t ordinal = 0;  // among the body's string values (not keys), in reading order
  std::string text;
};

}  // namespace

std::size_t decode_json_string(std::string_view s, std::size_t open, std::string& out) {
  out.clear();
  std::size_t i = open + 1;
  std::size_t run = i;  // the start of the bytes not yet copied
  for (;;) {
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (has_special_byte(word)) break;
      i += 8;
    }
    if (i >= s.size()) return 0;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      out.append(s.data() + run, i - run);
      return i + 1;
    }
    if (c == '\\') {
      out.append(s.data() + run, i - run);
      i = decode_escape(s, i, out);
      if (i == 0) return 0;
      run = i;
    } else if (c < 0x20) {
      return 0;
    } else if (c < 0x80) {
      ++i;
    } else {
      const std::size_t length = sequence_length(s, i);
      if (length == 0) return 0;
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
