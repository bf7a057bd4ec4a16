/*
 * Decodes, encodes, measures and case-maps UTF-8 text. Counting, offset conversion and validation
 * walk a text with utf8_decode, and its one-byte step over malformed input makes them agree on
 * where a character starts. utf8_ascii_prefix lets validation and case mapping pass quickly over
 * plain ASCII. Case mapping of other text runs through map_case, which reads with ICU's macros
 * instead, keeps ill-formed bytes and adds the special mappings to ICU's single code point ones.
 * No function keeps state between calls.
 */
#include "support/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace morvane {

namespace {

// Stands for a malformed sequence, yet a text may also spell it out as EF BF BD; a caller that
// must tell the two apart has to look at how far the position moved.
constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// An empty text counts as ASCII: its prefix length 0 equals its size.
bool is_ascii(std::string_view text) { return utf8_ascii_prefix(text) == text.size(); }

}  // namespace

std::size_t utf8_ascii_prefix(std::string_view text, std::size_t pos) {
  // Eight bytes at a time while no byte has its top bit set, then byte by byte.
  for (; pos + 8 <= text.size(); pos += 8) {
    uint64_t chunk;
    // memcpy allows a load from any alignment. Byte order does not matter, since the mask only
    // asks whether some byte is 0x80 or more.
    std::memcpy(&chunk, text.data() + pos, 8);
    // `pos` stays at the start of this chunk; the byte loop below then finds the exact byte, at
    // most seven steps on.
    if (chunk & 0x8080808080808080ull) break;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

// Takes the length and the first payload bits from the lead byte, then shifts in six bits per
// continuation byte: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC. `pos` moves only once the
// outcome is known, by the whole length on success and by one byte on failure.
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
  // C0 and C1 are left out because they could only begin overlong forms of ASCII. They fall to the
  // last branch with stray continuation bytes and with F5 and up, which would pass U+10FFFF.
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
  // Has to come before the loop, which reads the following bytes without a bounds check of its
  // own.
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
  // Catches what the lead byte alone cannot show: E0 80 80 gives 0, below the three-byte minimum
  // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

void utf8_append(std::string& out, char32_t c) {
  // Replaced before the length is chosen, so that U+FFFD goes through the three-byte branch like
  // any other character of its range.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // For U+00E9 the upper bits are 3 and the lower six 0x29, which gives C3 A9. The longer forms
    // work alike, with six more bits for each further byte.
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
  // Decoding starts only at a byte of 0x80 or more, so the 0 that utf8_decode returns at the end
  // of a text never comes up here.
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
    // Only the step matters; the decoded value is dropped. "a\xFFb" therefore counts as three
    // characters.
    utf8_decode(text, pos);
    ++count;
  }
  return count;
}

// Walks from the start, so the cost grows with the index. In "aéb" index 2 gives byte 3, as é
// takes two bytes.
std::size_t utf8_byte_offset(std::string_view text, std::size_t char_index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < char_index && pos < text.size(); ++i) utf8_decode(text, pos);
  return pos;
}

// For an offset at the start of a character this undoes utf8_byte_offset: in "aéb" byte 3 gives
// index 2.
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

// Full case mapping without a locale: ICU's string case mappers all take a locale, and the
// objects that hold them bring ICU's locale tables into the program (thousands of pointers
// relocated at every start). What root-locale full mapping adds to the single code point
// mappings is small and fixed: 102 code points whose uppercase is more than one code point,
// İ (U+0130) whose lowercase is i and a combining dot, and the final form of sigma.

struct SpecialUpper {
  // Sixteen bits are enough for the highest entry, U+FB17.
  std::uint16_t code;
  std::uint8_t length;
  // The longest expansion takes six bytes; the seventh is for the literal's closing NUL, which
  // `length` does not count.
  char bytes[7];  // UTF-8, `length` bytes
};

// Ascending by code point.
constexpr SpecialUpper kSpecialUpper[] = {
    {0x00DF, 2, "\x53\x53"}, {0x0149, 3, "\xCA\xBC\x4E"}, {0x01F0, 3, "\x4A\xCC\x8C"},
    {0x0390, 6, "\xCE\x99\xCC\x88\xCC\x81"}, {0x03B0, 6, "\xCE\xA5\xCC\x88\xCC\x81"},
    {0x0587, 4, "\xD4\xB5\xD5\x92"}, {0x1E96, 3, "\x48\xCC\xB1"}, {0x1E97, 3, "\x54\xCC\x88"},
    {0x1E98, 3, "\x57\xCC\x8A"}, {0x1E99, 3, "\x59\xCC\x8A"}, {0x1E9A, 3, "\x41\xCA\xBE"},
    {0x1F50, 4, "\xCE\xA5\xCC\x93"}, {0x1F52, 6, "\xCE\xA5\xCC\x93\xCC\x80"},
    {0x1F54, 6, "\xCE\xA5\xCC\x93\xCC\x81"}, {0x1F56, 6, "\xCE\xA5\xCC\x93\xCD\x82"},
    {0x1F80, 5, "\xE1\xBC\x88\xCE\x99"}, {0x1F81, 5, "\xE1\xBC\x89\xCE\x99"}, {0x1F82, 5, "\xE1\xBC\x8A\xCE\x99"},
    {0x1F83, 5, "\xE1\xBC\x8B\xCE\x99"}, {0x1F84, 5, "\xE1\xBC\x8C\xCE\x99"}, {0x1F85, 5, "\xE1\xBC\x8D\xCE\x99"},
    {0x1F86, 5, "\xE1\xBC\x8E\xCE\x99"}, {0x1F87, 5, "\xE1\xBC\x8F\xCE\x99"}, {0x1F88, 5, "\xE1\xBC\x88\xCE\x99"},
    {0x1F89, 5, "\xE1\xBC\x89\xCE\x99"}, {0x1F8A, 5, "\xE1\xBC\x8A\xCE\x99"}, {0x1F8B, 5, "\xE1\xBC\x8B\xCE\x99"},
    {0x1F8C, 5, "\xE1\xBC\x8C\xCE\x99"}, {0x1F8D, 5, "\xE1\xBC\x8D\xCE\x99"}, {0x1F8E, 5, "\xE1\xBC\x8E\xCE\x99"},
    {0x1F8F, 5, "\xE1\xBC\x8F\xCE\x99"}, {0x1F90, 5, "\xE1\xBC\xA8\xCE\x99"}, {0x1F91, 5, "\xE1\xBC\xA9\xCE\x99"},
    {0x1F92, 5, "\xE1\xBC\xAA\xCE\x99"}, {0x1F93, 5, "\xE1\xBC\xAB\xCE\x99"}, {0x1F94, 5, "\xE1\xBC\xAC\xCE\x99"},
    {0x1F95, 5, "\xE1\xBC\xAD\xCE\x99"}, {0x1F96, 5, "\xE1\xBC\xAE\xCE\x99"}, {0x1F97, 5, "\xE1\xBC\xAF\xCE\x99"},
    {0x1F98, 5, "\xE1\xBC\xA8\xCE\x99"}, {0x1F99, 5, "\xE1\xBC\xA9\xCE\x99"}, {0x1F9A, 5, "\xE1\xBC\xAA\xCE\x99"},
    {0x1F9B, 5, "\xE1\xBC\xAB\xCE\x99"}, {0x1F9C, 5, "\xE1\xBC\xAC\xCE\x99"}, {0x1F9D, 5, "\xE1\xBC\xAD\xCE\x99"},
    {0x1F9E, 5, "\xE1\xBC\xAE\xCE\x99"}, {0x1F9F, 5, "\xE1\xBC\xAF\xCE\x99"}, {0x1FA0, 5, "\xE1\xBD\xA8\xCE\x99"},
    {0x1FA1, 5, "\xE1\xBD\xA9\xCE\x99"}, {0x1FA2, 5, "\xE1\xBD\xAA\xCE\x99"}, {0x1FA3, 5, "\xE1\xBD\xAB\xCE\x99"},
    {0x1FA4, 5, "\xE1\xBD\xAC\xCE\x99"}, {0x1FA5, 5, "\xE1\xBD\xAD\xCE\x99"}, {0x1FA6, 5, "\xE1\xBD\xAE\xCE\x99"},
    {0x1FA7, 5, "\xE1\xBD\xAF\xCE\x99"}, {0x1FA8, 5, "\xE1\xBD\xA8\xCE\x99"}, {0x1FA9, 5, "\xE1\xBD\xA9\xCE\x99"},
    {0x1FAA, 5, "\xE1\xBD\xAA\xCE\x99"}, {0x1FAB, 5, "\xE1\xBD\xAB\xCE\x99"}, {0x1FAC, 5, "\xE1\xBD\xAC\xCE\x99"},
    {0x1FAD, 5, "\xE1\xBD\xAD\xCE\x99"}, {0x1FAE, 5, "\xE1\xBD\xAE\xCE\x99"}, {0x1FAF, 5, "\xE1\xBD\xAF\xCE\x99"},
    {0x1FB2, 5, "\xE1\xBE\xBA\xCE\x99"}, {0x1FB3, 4, "\xCE\x91\xCE\x99"}, {0x1FB4, 4, "\xCE\x86\xCE\x99"},
    {0x1FB6, 4, "\xCE\x91\xCD\x82"}, {0x1FB7, 6, "\xCE\x91\xCD\x82\xCE\x99"}, {0x1FBC, 4, "\xCE\x91\xCE\x99"},
    {0x1FC2, 5, "\xE1\xBF\x8A\xCE\x99"}, {0x1FC3, 4, "\xCE\x97\xCE\x99"}, {0x1FC4, 4, "\xCE\x89\xCE\x99"},
    {0x1FC6, 4, "\xCE\x97\xCD\x82"}, {0x1FC7, 6, "\xCE\x97\xCD\x82\xCE\x99"}, {0x1FCC, 4, "\xCE\x97\xCE\x99"},
    {0x1FD2, 6, "\xCE\x99\xCC\x88\xCC\x80"}, {0x1FD3, 6, "\xCE\x99\xCC\x88\xCC\x81"},
    {0x1FD6, 4, "\xCE\x99\xCD\x82"}, {0x1FD7, 6, "\xCE\x99\xCC\x88\xCD\x82"},
    {0x1FE2, 6, "\xCE\xA5\xCC\x88\xCC\x80"}, {0x1FE3, 6, "\xCE\xA5\xCC\x88\xCC\x81"},
    {0x1FE4, 4, "\xCE\xA1\xCC\x93"}, {0x1FE6, 4, "\xCE\xA5\xCD\x82"}, {0x1FE7, 6, "\xCE\xA5\xCC\x88\xCD\x82"},
    {0x1FF2, 5, "\xE1\xBF\xBA\xCE\x99"}, {0x1FF3, 4, "\xCE\xA9\xCE\x99"}, {0x1FF4, 4, "\xCE\x8F\xCE\x99"},
    {0x1FF6, 4, "\xCE\xA9\xCD\x82"}, {0x1FF7, 6, "\xCE\xA9\xCD\x82\xCE\x99"}, {0x1FFC, 4, "\xCE\xA9\xCE\x99"},
    {0xFB00, 2, "\x46\x46"}, {0xFB01, 2, "\x46\x49"}, {0xFB02, 2, "\x46\x4C"}, {0xFB03, 3, "\x46\x46\x49"},
    {0xFB04, 3, "\x46\x46\x4C"}, {0xFB05, 2, "\x53\x54"}, {0xFB06, 2, "\x53\x54"}, {0xFB13, 4, "\xD5\x84\xD5\x86"},
    {0xFB14, 4, "\xD5\x84\xD4\xB5"}, {0xFB15, 4, "\xD5\x84\xD4\xBB"}, {0xFB16, 4, "\xD5\x8E\xD5\x86"},
    {0xFB17, 4, "\xD5\x84\xD4\xBD"},
};

// Binary search, which relies on the table's ascending order: a row put in the wrong place could
// make itself or others unfindable. Returns null for a character without a special uppercase.
const SpecialUpper* find_special_upper(UChar32 c) {
  // Spares the search for characters outside the table's range, such as those above U+FB17.
  if (c < kSpecialUpper[0].code || c > std::end(kSpecialUpper)[-1].code) return nullptr;
  const auto* it = std::lower_bound(std::begin(kSpecialUpper), std::end(kSpecialUpper), c,
                                    [](const SpecialUpper& row, UChar32 key) { return row.code < key; });
  return it != std::end(kSpecialUpper) && it->code == c ? it : nullptr;
}

void append_code_point(std::string& out, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  std::size_t n = 0;
  // The macro checks nothing, so `c` must be a valid code point; callers pass case mappings of
  // characters that decoded well.
  U8_APPEND_UNSAFE(bytes, n, c);
  out.append(bytes, n);
}

// The code point ending at byte `end` of `text`, or a negative value where the bytes before
// `end` are no whole well-formed sequence.
UChar32 code_point_before(std::string_view text, std::size_t end) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // Needs `end` of at least 1. The walk back passes trail bytes only and stops at most four bytes
  // before `end`, the longest a sequence can be.
  std::size_t lead = end - 1;
  while (lead > 0 && end - lead < U8_MAX_LENGTH && U8_IS_TRAIL(s[lead])) --lead;
  std::size_t pos = lead;
  UChar32 c;
  U8_NEXT(s, pos, end, c);
  // A decode that stops short of `end` means the last bytes belong to no sequence: for 'a'
  // followed by 0x80 it reads just the 'a', and the answer is -1.
  return pos == end ? c : -1;
}

// Whether a cased letter lies next to the sigma in the given direction, past any
// case-ignorable characters: the Final_Sigma condition's two halves.
bool cased_letter_beyond(std::string_view text, std::size_t pos, bool forward) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  for (;;) {
    UChar32 c;
    if (forward) {
      if (pos >= text.size()) return false;
      U8_NEXT(s, pos, text.size(), c);
    } else {
      if (pos == 0) return false;
      c = code_point_before(text, pos);
      // The sequence was well formed, so its encoded length is exactly the number of bytes to step
      // back over.
      if (c >= 0) pos -= static_cast<std::size_t>(U8_LENGTH(c));
    }
    // Ill-formed bytes end the search as the edge of the text does.
    if (c < 0) return false;
    // Asked before the cased test because a character can have both properties, as some modifier
    // letters do; such a character is skipped.
    if (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE)) continue;
    return u_hasBinaryProperty(c, UCHAR_CASED);
  }
}

// Maps one character at a time into a new string. The result may be longer than the text (U+0390
// grows from two bytes to six), so the reserved size is only a first guess.
template <bool Upper>
std::string map_case(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    UChar32 c;
    // Moves `pos` past the character or the ill-formed bytes, so `start` to `pos` is the piece of
    // the text that this round handles.
    U8_NEXT(s, pos, text.size(), c);
    if (c < 0) {  // ill-formed: kept as it is
      out.append(text.substr(start, pos - start));
    } else if (c < 0x80) {
      const bool change = Upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z');
      // ASCII letters differ from their other case in bit 0x20 alone: 'a' is 0x61, 'A' is 0x41.
      out.push_back(static_cast<char>(change ? c ^ 0x20 : c));
    } else if constexpr (Upper) {
      // The table is asked first, since u_toupper maps to a single code point and could not give
      // "SS" for ß.
      if (const SpecialUpper* row = find_special_upper(c)) {
        out.append(row->bytes, row->length);
      } else {
        append_code_point(out, u_toupper(c));
      }
    } else if (c == 0x130) {
      out.append("i\xCC\x87");
    } else if (c == 0x3A3 && cased_letter_beyond(text, start, false) && !cased_letter_beyond(text, pos, true)) {
      out.append("\xCF\x82");  // final sigma
    } else {
      append_code_point(out, u_tolower(c));
    }
  }
  return out;
}

}  // namespace

std::string utf8_to_lower(std::string_view text) {
  // Pure ASCII needs neither ICU nor the context rules. Malformed bytes are 0x80 or more, so a
  // text with any goes to map_case.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return map_case<false>(text);
}

std::string utf8_to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return map_case<true>(text);
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  // The general category becomes a one-bit mask, so one AND tests for several categories. The
  // ASCII branch above gives the same answer without the lookup.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool is_alnum_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  // Marks and connector punctuation are absent here, so a combining accent such as U+0301 is a
  // word character but not an alphanumeric one.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

bool is_white_space_char(char32_t c) {
  // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace morvane
