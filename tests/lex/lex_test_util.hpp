// Compact text forms of tokens and tokenised lines for table-driven tests.
#pragma once

#include <string>

#include "lex/token.hpp"

namespace morvane::test {

inline const char* kind_name(TokenKind k) {
  static const char* const kNames[] = {
      "None",      "Invalid",   "EOF",       "EOL",        "Identifier", "GlobalRef",
      "Directive", "Mnemonic",  "Number",    "RegPair",    "SpecialReg", "Reg8",
      "IxHalf",    "IyHalf",    "Punct",     "Operator",   "IndirectReg", "Indexed",
      "Condition", "Str",       "OptionName", "Bool",      "Group",      "MacroParam",
      "PseudoCall", "BangWord", "Question"};
  return kNames[static_cast<int>(k)];
}

// "Kind:display", e.g. "Reg8:a", "Number:255", "Group:(1 + a)".
inline std::string describe(const Token& t) {
  return std::string(kind_name(t.kind)) + ":" + token_display(t);
}

// "Kind:display@column", with ="text" added when the source text differs from the display.
inline std::string describe(const LexToken& e) {
  std::string s = describe(e.token) + "@" + std::to_string(e.column);
  if (e.text != token_display(e.token)) s += "=\"" + e.text + "\"";
  return s;
}

inline std::string describe(const TokenLine& line) {
  std::string s;
  for (const LexToken& e : line) {
    if (!s.empty()) s += ' ';
    s += describe(e);
  }
  return s;
}

}  // namespace morvane::test
