// Word classification: what one word of source text is (character literal, string, mnemonic,
// directive, operator, number, register, condition, option name, boolean, global reference,
// identifier, or nothing valid), and the small predicates that go with it.
// Pure functions over constant tables built once on first use: safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "lex/token.hpp"

namespace morvane {

// The token of one word, by the first rule that applies. Never fails: a word that fits no rule
// is an Invalid token.
Token classify_word(std::string_view word);
// The same, written into `out` (whose old payload is cleared), so a caller can reuse the
// buffers of a token it keeps.
void classify_word_into(std::string_view word, Token& out);

// The option code of a word (lower-cased first): verbose 0 ... format 7; none otherwise.
std::optional<OptionName> option_name_index(std::string_view word);

// True when the name matches the identifier pattern "^[a-zA-Z_.][\w.]*[:]?$" (Unicode word
// characters).
bool is_identifier(std::string_view name);

}  // namespace morvane
