// Word classification. All fixed spellings (mnemonics, directive spellings, registers,
// conditions, operators, option names, booleans) live in one hash table built on first use, so
// a word costs one lower-casing and at most two probes before the number and identifier tests.
#include "lex/classify.hpp"

#include <array>

#include "lex/number.hpp"
#include "lex/word_case.hpp"
#include "lex/zx_char.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// What one lower-case spelling can be. A spelling may be a mnemonic and a directive at once
// (`test`); `fixed_kind` is the register/condition/operator/... reading, None when there is none.
struct Keyword {
  std::string_view key;
  int16_t mnemonic = -1;
  int16_t directive = -1;
  TokenKind fixed_kind = TokenKind::None;
  uint8_t fixed_code = 0;
  bool fixed_flag = false;
};

class KeywordTable {
 public:
  static constexpr std::size_t kSlots = 1024;  // power of two, well above the ~230 spellings
  static constexpr std::size_t kMaxKey = 16;   // "init_cycle_limit"
  static_assert(kMaxKey + 1 <= 32);

  KeywordTable() {
    for (std::size_t i = 0; i < kMnemonicNames.size(); ++i)
      slot(kMnemonicNames[i]).mnemonic = static_cast<int16_t>(i);
    for (const DirectiveSpelling& s : kDirectiveSpellings)
      slot(s.spelling).directive = static_cast<int16_t>(s.kind);
    // The fixed readings in the order of precedence of the classifier: the first one entered
    // for a spelling wins (so `c` stays a register and never becomes a condition).
    for (uint8_t i = 0; i < 8; ++i) fixed(kRegPairNames[i], TokenKind::RegPair, i);
    for (uint8_t i = 0; i < 8; ++i)
      if (i != static_cast<uint8_t>(Reg8::HLInd)) fixed(kReg8Names[i], TokenKind::Reg8, i);
    fixed("i", TokenKind::SpecialReg, static_cast<uint8_t>(RegPair::I));
    fixed("r", TokenKind::SpecialReg, static_cast<uint8_t>(RegPair::R));
    for (uint8_t i = 0; i < 3; ++i) fixed(kPunctNames[i], TokenKind::Punct, i);
    for (uint8_t i = 0; i < kOperatorNames.size(); ++i)
      fixed(kOperatorNames[i], TokenKind::Operator, i);
    fixed("==", TokenKind::Operator, static_cast<uint8_t>(Operator::Assign));
    fixed("equ", TokenKind::Operator, static_cast<uint8_t>(Operator::Assign));
    fixed("asmpc", TokenKind::Operator, static_cast<uint8_t>(Operator::Dollar));
    fixed("ixh", TokenKind::IxHalf, kHalfHigh);
    fixed("ixl", TokenKind::IxHalf, kHalfLow);
    fixed("iyh", TokenKind::IyHalf, kHalfHigh);
    fixed("iyl", TokenKind::IyHalf, kHalfLow);
    for (uint8_t i = 0; i < 8; ++i) fixed(kConditionNames[i], TokenKind::Condition, i);
    for (uint8_t i = 0; i < 8; ++i) fixed(kOptionSpellings[i], TokenKind::OptionName, i);
    for (std::string_view w : {"on", "true", "yes"}) fixed(w, TokenKind::Bool, 0, true);
    for (std::string_view w : {"off", "false", "no"}) fixed(w, TokenKind::Bool, 0, false);
  }

  const Keyword* find(std::string_view key) const {
    if (key.empty() || key.size() > kMaxKey) return nullptr;
    for (std::size_t i = hash(key);; i = (i + 1) & (kSlots - 1)) {
      const Keyword& k = slots_[i];
      if (k.key.empty()) return nullptr;
      if (same_key(k.key, key)) return &k;
    }
  }

 private:
  // Keys are short: a byte loop beats a call to memcmp.
  static bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  static std::size_t hash(std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h & (kSlots - 1);
  }

  Keyword& slot(std::string_view key) {
    for (std::size_t i = hash(key);; i = (i + 1) & (kSlots - 1)) {
      Keyword& k = slots_[i];
      if (k.key.empty()) k.key = key;
      if (k.key == key) return k;
    }
  }

  void fixed(std::string_view key, TokenKind kind, uint8_t code, bool flag = false) {
    Keyword& k = slot(key);
    if (k.fixed_kind != TokenKind::None) return;
    k.fixed_kind = kind;
    k.fixed_code = code;
    k.fixed_flag = flag;
  }

  std::array<Keyword, kSlots> slots_{};
};

const KeywordTable& keywords() {
  static const KeywordTable table;
  return table;
}

bool is_ascii_identifier_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

bool is_ascii_identifier_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.';
}

}  // namespace

bool is_identifier(std::string_view s) {
  if (s.empty() || !is_ascii_identifier_start(static_cast<unsigned char>(s[0]))) return false;
  std::size_t end = s.size();
  if (end >= 2 && s[end - 1] == ':') --end;
  std::size_t pos = 1;
  while (pos < end) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      if (!is_ascii_identifier_char(c)) return false;
      ++pos;
      continue;
    }
    const std::size_t before = pos;
    const char32_t cp = utf8_decode(s.substr(0, end), pos);
    if (pos == before || !is_word_char(cp)) return false;
    // A malformed sequence decodes as U+FFFD, which is no word character.
  }
  return true;
}

std::optional<OptionName> option_name_index(std::string_view word) {
  WordLower lower(word);
  for (std::size_t i = 0; i < kOptionSpellings.size(); ++i)
    if (kOptionSpellings[i] == lower.view()) return static_cast<OptionName>(i);
  return std::nullopt;
}

void classify_word_into(std::string_view w, Token& out) {
  token_reset(out);
  if (w.empty()) {
    out.kind = TokenKind::Invalid;
    return;
  }
  const char first = w.front();

  // Quoted words: character literals and strings.
  if (w.size() >= 2 && first == w.back() && (first == '\'' || first == '"')) {
    if (first == '\'' && utf8_length(w) == 3) {
      std::size_t pos = 1;
      const char32_t c = utf8_decode(w, pos);
      out.kind = TokenKind::Number;
      out.number = static_cast<int64_t>(zx_char_or_same(c) & 0xFF);
      return;
    }
    out.kind = TokenKind::Str;
    out.text.assign(w.substr(1, w.size() - 2));
    return;
  }

  const KeywordTable& table = keywords();
  // The lower-cased word, looked up in the table. ASCII words are folded in a small buffer;
  // words longer than any keyword skip the lookup, except non-ASCII ones, which may shrink when
  // lower-cased.
  char buf[KeywordTable::kMaxKey + 1];
  std::string lower_heap;
  std::string_view lc;
  bool ascii = w.size() <= sizeof(buf);
  if (ascii) {
    for (std::size_t i = 0; i < w.size(); ++i) {
      const char c = w[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        ascii = false;
        break;
      }
      buf[i] = ascii_lower(c);
    }
  }
  if (ascii) {
    lc = std::string_view(buf, w.size());
  } else if (!is_ascii_text(w)) {
    lower_heap = utf8_to_lower(w);
    lc = lower_heap;
  }
  const Keyword* kw = table.find(lc);

  // Mnemonics, unless written with `!` (so `!test` stays the directive).
  if (kw && kw->mnemonic >= 0 && first != '!') {
    out.kind = TokenKind::Mnemonic;
    out.code = static_cast<uint8_t>(kw->mnemonic);
    return;
  }

  // Directive spellings, with or without one leading `!`.
  const Keyword* dk = (!lc.empty() && lc.front() == '!') ? table.find(lc.substr(1)) : kw;
  if (dk && dk->directive >= 0) {
    out.kind = TokenKind::Directive;
    out.code = static_cast<uint8_t>(dk->directive);
    return;
  }

  if (first == '!') {
    if (w.size() == 1) {
      out.kind = TokenKind::Operator;
      out.code = static_cast<uint8_t>(Operator::Not);
    } else {
      out.kind = TokenKind::BangWord;
      out.text.assign(w);
    }
    return;
  }

  // Numbers come before registers and the other fixed words, but no fixed word reads as a
  // number (the tests check this), so a fixed word can be taken without trying.
  if (kw && kw->fixed_kind != TokenKind::None) {
    out.kind = kw->fixed_kind;
    if (kw->fixed_kind == TokenKind::Bool)
      out.flag = kw->fixed_flag;
    else
      out.code = kw->fixed_code;
    return;
  }

  if (auto value = parse_number(w)) {
    out.kind = TokenKind::Number;
    out.number = *value;
    return;
  }

  if (first == '@') {
    std::string_view rest = w.substr(1);
    if (!rest.empty() && is_identifier(rest)) {
      out.kind = TokenKind::GlobalRef;
      out.text.assign(rest);
      return;
    }
  }
  if (w == "?") {
    out.kind = TokenKind::Question;
    return;
  }
  if (is_identifier(w)) {
    out.kind = TokenKind::Identifier;
    out.text.assign(w);
    return;
  }
  out.kind = TokenKind::Invalid;
}

Token classify_word(std::string_view w) {
  Token t;
  classify_word_into(w, t);
  return t;
}

}  // namespace morvane
