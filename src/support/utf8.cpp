#include "support/utf8.hpp"

#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace morvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_ascii(std::string_view text) { return utf8_ascii_prefix(text) == text.size(); }

}  // namespace

std::size_t utf8_ascii_prefix(std::string_view text, std::size_t pos) {
  // Eight bytes at a time while no byte has its top bit set, then byte by byte.
  for (; pos + 8 <= text.size(); pos += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, text.data() + pos, 8);
    if (chunk & 0x8080808080808080ull) break;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

char32_t utf8_decode(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + len > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(b)) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

void utf8_append(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_encode(char32_t c) {
  std::string out;
  utf8_append(out, c);
  return out;
}

bool utf8_is_valid(std::string_view text) {
  std::size_t pos = 0;
  while ((pos = utf8_ascii_prefix(text, pos)) < text.size()) {
    const std::size_t start = pos;
    const char32_t c = utf8_decode(text, pos);
    // A decoded U+FFFD is genuine only when it took its full three bytes.
    if (c == kReplacement && pos - start != 3) return false;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8_decode(text, pos);
    ++count;
  }
  return count;
}

std::size_t utf8_byte_offset(std::string_view text, std::size_t char_index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < char_index && pos < text.size(); ++i) utf8_decode(text, pos);
  return pos;
}

std::size_t utf8_char_index(std::string_view text, std::size_t byte_offset) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size() && pos < byte_offset) {
    utf8_decode(text, pos);
    ++count;
  }
  return count;
}

namespace {

using CaseMapFn = int32_t (*)(const char*, uint32_t, const char*, int32_t, char*, int32_t, icu::Edits*,
                              UErrorCode&);

std::string map_case(std::string_view text, CaseMapFn fn) {
  // ICU takes 32-bit lengths; larger texts are mapped in pieces split at a
  // character boundary.
  constexpr std::size_t kChunk = 1u << 30;
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + kChunk);
    while (end < text.size() && is_continuation(static_cast<unsigned char>(text[end]))) --end;
    const auto piece = text.substr(start, end - start);
    const auto n = static_cast<int32_t>(piece.size());
    std::vector<char> buf(piece.size() + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = fn("", 0, piece.data(), n, buf.data(), static_cast<int32_t>(buf.size()), nullptr, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buf.assign(static_cast<std::size_t>(len) + 1, '\0');
      status = U_ZERO_ERROR;
      len = fn("", 0, piece.data(), n, buf.data(), static_cast<int32_t>(buf.size()), nullptr, status);
    }
    if (U_FAILURE(status)) {
      out.append(piece);
    } else {
      out.append(buf.data(), static_cast<std::size_t>(len));
    }
    start = end;
  }
  return out;
}

}  // namespace

std::string utf8_to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return map_case(text, &icu::CaseMap::utf8ToLower);
}

std::string utf8_to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return map_case(text, &icu::CaseMap::utf8ToUpper);
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool is_alnum_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

bool is_white_space_char(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace morvane
