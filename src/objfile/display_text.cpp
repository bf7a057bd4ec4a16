/*
 * Walks text one decoded character at a time to escape what a terminal would act on, and pads text
 * by its count of characters rather than bytes.
 */
#include "objfile/display_text.hpp"

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace morvane {

std::string display_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = utf8_decode(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    // The decoder also gives U+FFFD for a bad byte, so the source bytes tell the two apart: a real
    // U+FFFD (EF BF BD) is kept, a lone 0x9B becomes "\x9b".
    if (c == 0xFFFD && bytes != "\xEF\xBF\xBD")  // a byte that is no UTF-8 (the decoder moved by one)
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[0]));
    else if (c < 0x20 || c == 0x7F)
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    else if (c >= 0x80 && c <= 0x9F)
      out += fmt::format("\\u{{{:02x}}}", static_cast<unsigned>(c));
    else
      out.append(bytes);
  }
  return out;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  // A two-byte "é" counts as one, so width 3 adds two spaces.
  const std::size_t length = utf8_length(text);
  if (length < width) out.append(width - length, ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t length = utf8_length(text);
  std::string out(length < width ? width - length : 0, ' ');
  out.append(text);
  return out;
}

}  // namespace morvane
