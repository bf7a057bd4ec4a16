// Tokens of the assembly language: the `Token` value every later stage works on, the `LexToken`
// entry of a tokenised line, and the helpers that display, compare and search tokens.
// Plain values and pure functions: a token is as thread-safe as any std::string/std::vector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lex/names.hpp"

namespace morvane {

// The 27 kinds of token. The numbering is fixed.
enum class TokenKind : uint8_t {
  None = 0,
  Invalid,
  Eof,
  Eol,
  Identifier,
  GlobalRef,
  Directive,
  Mnemonic,
  Number,
  RegPair,
  SpecialReg,
  Reg8,
  IxHalf,
  IyHalf,
  Punct,
  Operator,
  IndirectReg,
  Indexed,
  Condition,
  Str,
  OptionName,
  Bool,
  Group,
  MacroParam,
  PseudoCall,
  BangWord,
  Question,
};

// One token. A flat tagged value: `kind` says which payload fields mean something.
//   code        8-bit payload: DirectiveKind, Mnemonic, RegPair (also of Indexed and SpecialReg),
//               Reg8, half (4/5), Punct, Operator, IndirectReg, Condition, OptionName,
//               PseudoCallKind of a PseudoCall
//   suffix      PseudoSuffix of a Suffix pseudo-call
//   flag        value of a Bool; global flag of a Sizeof/Suffix pseudo-call
//   number      value of a Number
//   text        name of Identifier/GlobalRef (GlobalRef without `@`), text of Str/MacroParam,
//               the whole word of BangWord, the name of Sizeof/Suffix, the function of ScriptCall
//   list        Indexed: source order, begins with Number 0; Group: reverse source order;
//               ScriptCall: the argument tokens
// Fields that the kind does not use stay at their defaults, which the constructors guarantee.
struct Token {
  TokenKind kind = TokenKind::None;
  uint8_t code = 0;
  uint8_t suffix = 0;
  bool flag = false;
  int64_t number = 0;
  std::string text;
  std::vector<Token> list;

  Token() = default;
  // Most tokens carry neither text nor list: a copy skips the library's copying of both when
  // they are empty, and an assignment reuses the buffers the target already has.
  Token(const Token& other)
      : kind(other.kind),
        code(other.code),
        suffix(other.suffix),
        flag(other.flag),
        number(other.number),
        text(other.text.empty() ? std::string() : other.text),
        list(other.list.empty() ? std::vector<Token>() : other.list) {}
  Token(Token&&) noexcept = default;
  Token& operator=(const Token& other) {
    kind = other.kind;
    code = other.code;
    suffix = other.suffix;
    flag = other.flag;
    number = other.number;
    if (!other.text.empty() || !text.empty()) assign_text_of(other);
    if (!other.list.empty() || !list.empty()) assign_list_of(other);
    return *this;
  }
  Token& operator=(Token&&) noexcept = default;

  // Constructors, one per kind.
  static Token none() { return Token{}; }
  static Token invalid() { return of(TokenKind::Invalid); }
  static Token eof() { return of(TokenKind::Eof); }
  static Token eol() { return of(TokenKind::Eol); }
  static Token question() { return of(TokenKind::Question); }
  static Token identifier(std::string name) { return with_text(TokenKind::Identifier, std::move(name)); }
  static Token global_ref(std::string name) { return with_text(TokenKind::GlobalRef, std::move(name)); }
  static Token str(std::string s) { return with_text(TokenKind::Str, std::move(s)); }
  static Token macro_param(std::string s) { return with_text(TokenKind::MacroParam, std::move(s)); }
  static Token bang_word(std::string w) { return with_text(TokenKind::BangWord, std::move(w)); }
  static Token directive(DirectiveKind k) { return with_code(TokenKind::Directive, static_cast<uint8_t>(k)); }
  static Token mnemonic(Mnemonic m) { return with_code(TokenKind::Mnemonic, static_cast<uint8_t>(m)); }
  static Token num(int64_t v) {
    Token t = of(TokenKind::Number);
    t.number = v;
    return t;
  }
  static Token reg_pair(RegPair r) { return with_code(TokenKind::RegPair, static_cast<uint8_t>(r)); }
  // 8 for I, 9 for R.
  static Token special_reg(RegPair r) { return with_code(TokenKind::SpecialReg, static_cast<uint8_t>(r)); }
  static Token reg8(Reg8 r) { return with_code(TokenKind::Reg8, static_cast<uint8_t>(r)); }
  static Token ix_half(uint8_t half) { return with_code(TokenKind::IxHalf, half); }
  static Token iy_half(uint8_t half) { return with_code(TokenKind::IyHalf, half); }
  static Token punct(Punct p) { return with_code(TokenKind::Punct, static_cast<uint8_t>(p)); }
  static Token op(Operator o) { return with_code(TokenKind::Operator, static_cast<uint8_t>(o)); }
  static Token indirect_reg(IndirectReg r) { return with_code(TokenKind::IndirectReg, static_cast<uint8_t>(r)); }
  // `pair` is RegPair::IX or RegPair::IY; `items` in source order, beginning with Number 0.
  static Token indexed(RegPair pair, std::vector<Token> items) {
    Token t = with_code(TokenKind::Indexed, static_cast<uint8_t>(pair));
    t.list = std::move(items);
    return t;
  }
  static Token condition(Condition c) { return with_code(TokenKind::Condition, static_cast<uint8_t>(c)); }
  static Token option_name(OptionName o) { return with_code(TokenKind::OptionName, static_cast<uint8_t>(o)); }
  static Token boolean(bool v) {
    Token t = of(TokenKind::Bool);
    t.flag = v;
    return t;
  }
  // `items` in reverse source order: the last element is the first token written.
  static Token group(std::vector<Token> items) {
    Token t = of(TokenKind::Group);
    t.list = std::move(items);
    return t;
  }
  static Token sizeof_call(std::string name, bool global) {
    Token t = with_code(TokenKind::PseudoCall, static_cast<uint8_t>(PseudoCallKind::Sizeof));
    t.text = std::move(name);
    t.flag = global;
    return t;
  }
  static Token suffix_call(std::string name, bool global, PseudoSuffix s) {
    Token t = with_code(TokenKind::PseudoCall, static_cast<uint8_t>(PseudoCallKind::Suffix));
    t.text = std::move(name);
    t.flag = global;
    t.suffix = static_cast<uint8_t>(s);
    return t;
  }
  static Token script_call(std::string function, std::vector<Token> args) {
    Token t = with_code(TokenKind::PseudoCall, static_cast<uint8_t>(PseudoCallKind::ScriptCall));
    t.text = std::move(function);
    t.list = std::move(args);
    return t;
  }

  // Kind tests.
  bool is(TokenKind k) const { return kind == k; }
  bool is_op(Operator o) const { return kind == TokenKind::Operator && code == static_cast<uint8_t>(o); }
  bool is_punct(Punct p) const { return kind == TokenKind::Punct && code == static_cast<uint8_t>(p); }
  bool is_mnemonic(Mnemonic m) const { return kind == TokenKind::Mnemonic && code == static_cast<uint8_t>(m); }
  bool is_directive(DirectiveKind d) const { return kind == TokenKind::Directive && code == static_cast<uint8_t>(d); }
  bool is_reg_pair(RegPair r) const { return kind == TokenKind::RegPair && code == static_cast<uint8_t>(r); }
  bool is_reg8(Reg8 r) const { return kind == TokenKind::Reg8 && code == static_cast<uint8_t>(r); }

  // Typed views of `code`; meaningful only for the matching kind.
  DirectiveKind directive_kind() const { return static_cast<DirectiveKind>(code); }
  Mnemonic mnemonic_code() const { return static_cast<Mnemonic>(code); }
  RegPair reg_pair_code() const { return static_cast<RegPair>(code); }
  Reg8 reg8_code() const { return static_cast<Reg8>(code); }
  Punct punct_code() const { return static_cast<Punct>(code); }
  Operator op_code() const { return static_cast<Operator>(code); }
  IndirectReg indirect_code() const { return static_cast<IndirectReg>(code); }
  Condition condition_code() const { return static_cast<Condition>(code); }
  OptionName option_code() const { return static_cast<OptionName>(code); }
  PseudoCallKind call_kind() const { return static_cast<PseudoCallKind>(code); }
  PseudoSuffix suffix_code() const { return static_cast<PseudoSuffix>(suffix); }
  bool bool_value() const { return flag; }
  bool global() const { return flag; }

  friend bool operator==(const Token& a, const Token& b);

 private:
  // The parts of a copy assignment that deal with a text or a list; out of line, as most
  // assignments have neither.
  void assign_text_of(const Token& other);
  void assign_list_of(const Token& other);

  static Token of(TokenKind k) {
    Token t;
    t.kind = k;
    return t;
  }
  static Token with_code(TokenKind k, uint8_t c) {
    Token t = of(k);
    t.code = c;
    return t;
  }
  static Token with_text(TokenKind k, std::string s) {
    Token t = of(k);
    t.text = std::move(s);
    return t;
  }
};

// Empties a token list, keeping its capacity. Out of line: most lists are empty already, and the
// loop that destroys the items would weigh on every caller.
void clear_token_list(std::vector<Token>& list);

// Resets a token to None, keeping the capacity of its text and list.
inline void token_reset(Token& t) {
  t.kind = TokenKind::None;
  t.code = 0;
  t.suffix = 0;
  t.flag = false;
  t.number = 0;
  t.text.clear();
  if (!t.list.empty()) clear_token_list(t.list);
}

// Sets `s` to `text`, reusing its buffer. Entries and tokens are reused line after line, so `s`
// usually holds a word already: the bytes it has are overwritten in place and only the excess
// is appended, which for the short words of a line costs far less than the library's general
// replace. `text` may lie inside `s` only when it is no longer than `s`: the forward copy in
// place handles that.
inline void assign_text(std::string& s, std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t have = s.size();
  const char* in = text.data();
  if (n <= have) {
    char* out = s.data();
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
    s.erase(n);  // after the copy: the end mark may fall inside a `text` that lies in `s`
    return;
  }
  if (n > s.capacity()) {
    s.assign(text);
    return;
  }
  char* out = s.data();
  for (std::size_t i = 0; i < have; ++i) out[i] = in[i];
  s.append(in + have, n - have);
}

// One entry of a tokenised line. `text` is the source spelling (empty for merged and folded
// entries, EOL and EOF); `column` counts characters from 0 within the line.
struct LexToken {
  std::string text;
  Token token;
  uint64_t column = 0;

  friend bool operator==(const LexToken& a, const LexToken& b) {
    return a.column == b.column && a.text == b.text && a.token == b.token;
  }
};

using TokenLine = std::vector<LexToken>;

// Display text of a token ("ld", "(ix 0 + 5)", "\"text\"", ...).
std::string token_display(const Token& t);
inline std::string token_to_string(const Token& t) { return token_display(t); }
// Appends the display text to `out` without a temporary.
void token_display_to(const Token& t, std::string& out);

// Kind and payload equal; texts case-sensitively, lists element by element.
bool token_eq(const Token& a, const Token& b);
inline bool operator==(const Token& a, const Token& b) { return token_eq(a, b); }
// Deep copies.
inline Token token_clone(const Token& t) { return t; }
inline std::vector<Token> tokens_to_vec(std::span<const Token> tokens) {
  return std::vector<Token>(tokens.begin(), tokens.end());
}

// True when the list, or a list of an Indexed or Group token in it at any depth, holds `$`.
bool token_list_uses_current_address(std::span<const Token> tokens);
// True when some element equals the token.
bool token_slice_contains(std::span<const Token> tokens, const Token& t);

// Name under which an entry may start a pseudo-call: an Identifier's name lower-cased, "vesk"
// for the directive word vesk, otherwise none.
std::optional<std::string> token_call_name(const LexToken& entry);

// Display name of an option code ("case-insensitive" for 4).
std::string_view option_name_display(uint8_t code);

}  // namespace morvane
