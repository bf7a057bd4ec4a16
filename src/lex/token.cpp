// Display, comparison and search helpers of tokens.
#include "lex/token.hpp"

#include <fmt/format.h>

namespace morvane {

namespace {

// N comes from the table's own type, so the bound follows the table; a code past its end gives
// empty text and the display then shows nothing for it.
template <std::size_t N>
std::string_view table_name(const std::array<std::string_view, N>& table, uint8_t code) {
  return code < N ? table[code] : std::string_view{};
}

}  // namespace

std::string_view option_name_display(uint8_t code) { return table_name(kOptionDisplayNames, code); }

// Appends to `out` without clearing it, which lets nested tokens write into the same string
// through recursion.
void token_display_to(const Token& t, std::string& out) {
  switch (t.kind) {
    case TokenKind::None: out += "None"; return;
    case TokenKind::Invalid: out += "Invalid"; return;
    case TokenKind::Eof: out += "EOF"; return;
    case TokenKind::Eol: out += "EOL"; return;
    case TokenKind::Identifier: out += t.text; return;
    case TokenKind::GlobalRef: out += '@'; out += t.text; return;
    case TokenKind::Directive: out += directive_kind_to_string(t.directive_kind()); return;
    case TokenKind::Mnemonic: out += mnemonic_to_string(t.code); return;
    case TokenKind::Number: out += fmt::format("{}", t.number); return;
    case TokenKind::RegPair: out += table_name(kRegPairNames, t.code); return;
    case TokenKind::SpecialReg: out += t.code == 8 ? "I" : "R"; return;
    case TokenKind::Reg8: out += table_name(kReg8Names, t.code); return;
    case TokenKind::IxHalf: out += t.code == kHalfHigh ? "ixh" : "ixl"; return;
    case TokenKind::IyHalf: out += t.code == kHalfHigh ? "iyh" : "iyl"; return;
    case TokenKind::Punct: out += table_name(kPunctNames, t.code); return;
    case TokenKind::Operator: out += table_name(kOperatorNames, t.code); return;
    case TokenKind::IndirectReg: out += table_name(kIndirectRegNames, t.code); return;
    case TokenKind::Indexed:
      out += '(';
      out += table_name(kRegPairNames, t.code);
      // Each item brings its own leading space, since the register name always comes first: code 4
      // with the items `+` and 5 gives "(ix + 5)".
      for (const Token& item : t.list) {
        out += ' ';
        token_display_to(item, out);
      }
      out += ')';
      return;
    case TokenKind::Condition: out += table_name(kConditionNames, t.code); return;
    case TokenKind::Str: out += '"'; out += t.text; out += '"'; return;
    case TokenKind::OptionName: out += option_name_display(t.code); return;
    case TokenKind::Bool: out += t.flag ? "true" : "false"; return;
    case TokenKind::Group:
      out += '(';
      // Nothing precedes the first item here, so the space goes only between items; an empty group
      // shows as "()".
      for (std::size_t i = 0; i < t.list.size(); ++i) {
        if (i != 0) out += ' ';
        token_display_to(t.list[i], out);
      }
      out += ')';
      return;
    case TokenKind::MacroParam: out += t.text; return;
    case TokenKind::PseudoCall:
      // Sizeof and Suffix only write their opening and break to the shared tail below; ScriptCall
      // writes its whole text and returns.
      switch (t.call_kind()) {
        case PseudoCallKind::Sizeof:
          out += "sizeof(";
          break;
        case PseudoCallKind::Suffix:
          out += suffix_kind_name(t.suffix);
          out += '(';
          break;
        case PseudoCallKind::ScriptCall:
          out += "vesk(\"";
          out += t.text;
          out += '"';
          // The quoted name is already out, so every argument starts with a comma: name `f` with 1
          // and 2 gives vesk("f", 1, 2).
          for (const Token& arg : t.list) {
            out += ", ";
            token_display_to(arg, out);
          }
          out += ')';
          return;
      }
      // Tail for Sizeof and Suffix: suffix code 1 with the flag set and the text `main` gives
      // "_bank(@main)".
      if (t.flag) out += '@';
      out += t.text;
      out += ')';
      return;
    case TokenKind::BangWord: out += t.text; return;
    case TokenKind::Question: out += '?'; return;
  }
}

void clear_token_list(std::vector<Token>& list) { list.clear(); }

void Token::assign_text_of(const Token& other) {
  if (this != &other) assign_text(text, other.text);
}

void Token::assign_list_of(const Token& other) {
  if (this == &other) return;
  if (!list.empty() && &other >= list.data() && &other < list.data() + list.size()) {
    // A token taking an item of its own list: the item goes before the list changes.
    std::vector<Token> items = other.list;
    // The move destroys the old items, `other` among them, so `other` must not be read after this
    // line.
    list = std::move(items);
    return;
  }
  if (other.list.empty()) {
    // Clearing destroys the items but keeps the vector's capacity for the next fill.
    list.clear();
    return;
  }
  // Element by element, so that the items keep their own buffers too; a list that must grow
  // does so once (an emptied list, the usual case, would else grow item by item).
  if (list.size() > other.list.size()) list.resize(other.list.size());
  if (list.capacity() < other.list.size()) list.reserve(other.list.size());
  // Going from 2 items to 5 assigns items 0 and 1 and appends 2 to 4; going from 5 to 2 has
  // already cut the list, so both are assigned and nothing is appended.
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = other.list[i];
  for (std::size_t i = list.size(); i < other.list.size(); ++i) list.push_back(other.list[i]);
}

std::string token_display(const Token& t) {
  std::string out;
  token_display_to(t, out);
  return out;
}

// Compares only the fields that carry meaning for the kind, so a difference in another field, such
// as `code` on two numbers, does not make tokens unequal.
bool token_eq(const Token& a, const Token& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TokenKind::None:
    case TokenKind::Invalid:
    case TokenKind::Eof:
    case TokenKind::Eol:
    case TokenKind::Question:
      return true;
    case TokenKind::Identifier:
    case TokenKind::GlobalRef:
    case TokenKind::Str:
    case TokenKind::MacroParam:
    case TokenKind::BangWord:
      return a.text == b.text;
    case TokenKind::Number:
      return a.number == b.number;
    case TokenKind::Bool:
      return a.flag == b.flag;
    case TokenKind::Indexed:
      return a.code == b.code && a.list == b.list;
    case TokenKind::Group:
      return a.list == b.list;
    case TokenKind::PseudoCall:
      // Once code and text agree, each form adds its own fields: the flag for Sizeof, flag and
      // suffix for Suffix, the argument list for ScriptCall.
      if (a.code != b.code || a.text != b.text) return false;
      switch (a.call_kind()) {
        case PseudoCallKind::Sizeof: return a.flag == b.flag;
        case PseudoCallKind::Suffix: return a.flag == b.flag && a.suffix == b.suffix;
        case PseudoCallKind::ScriptCall: return a.list == b.list;
      }
      return false;
    // Kinds without a case above, such as mnemonics, registers and operators, are compared by
    // `code` alone. A new kind that keeps its value in another field needs its own case.
    default:
      return a.code == b.code;
  }
}

// Searches depth first for the `$` operator and stops at the first one. Indexed and Group are the
// only kinds whose lists are entered; an empty span gives false.
bool token_list_uses_current_address(std::span<const Token> tokens) {
  for (const Token& t : tokens) {
    if (t.is_op(Operator::Dollar)) return true;
    if ((t.kind == TokenKind::Indexed || t.kind == TokenKind::Group) &&
        token_list_uses_current_address(t.list))
      return true;
  }
  return false;
}

// Looks at the top level only: a token inside a group's list is not found unless the whole group
// equals `t`.
bool token_slice_contains(std::span<const Token> tokens, const Token& t) {
  for (const Token& item : tokens)
    if (item == t) return true;
  return false;
}

}  // namespace morvane
