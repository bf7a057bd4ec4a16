// UTF-8 helpers shared by the reader, the diagnostics and the language server:
// decoding, counting characters, converting between character columns and byte
// offsets, full Unicode case mapping and the word-character test.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

// Decodes the character that starts at byte `pos` and advances `pos` past it.
// A malformed or truncated sequence yields U+FFFD and advances by one byte, so
// a loop over a text always ends. At the end of the text returns 0 without
// moving.
char32_t utf8_decode(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value above U+10FFFF).
void utf8_append(std::string& out, char32_t c);
std::string utf8_encode(char32_t c);

// True when the whole text is well-formed UTF-8 (no surrogates, no overlong forms).
bool utf8_is_valid(std::string_view text);

// The position of the first byte from `pos` on that is not ASCII (0x80 and up), or the text's
// size when there is none.
std::size_t utf8_ascii_prefix(std::string_view text, std::size_t pos = 0);

// Number of characters (code points) in the text; a malformed byte counts as one.
std::size_t utf8_length(std::string_view text);

// Byte offset of the character with index `char_index`; the text's size when the
// text has fewer characters.
std::size_t utf8_byte_offset(std::string_view text, std::size_t char_index);

// Character index of the character that holds byte `byte_offset` (the count of
// characters that start before it); the character count when past the end.
std::size_t utf8_char_index(std::string_view text, std::size_t byte_offset);

// Full Unicode case mapping, language independent: "straße" -> "STRASSE".
std::string utf8_to_lower(std::string_view text);
std::string utf8_to_upper(std::string_view text);

// Word character in the Unicode sense used by identifiers: letters, marks,
// decimal digits and connector punctuation (which includes "_").
bool is_word_char(char32_t c);

// Unicode letter or decimal digit.
bool is_alnum_char(char32_t c);

// Unicode White_Space property.
bool is_white_space_char(char32_t c);

}  // namespace morvane
