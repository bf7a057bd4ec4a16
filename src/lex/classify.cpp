// Word classification. All fixed spellings (mnemonics, directive spellings, registers,
// conditions, operators, option names, booleans) live in one hash table built by the compiler,
// so a run neither builds it nor dirties its pages. A
// short ASCII word is lower-cased into a zero-padded 16-byte key in one pass, so a lookup costs a
// multiplication and a compare of two 64-bit words per probe; other words go through full
// Unicode lower-casing first.
#include "lex/classify.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "lex/ascii_class.hpp"
#include "lex/number.hpp"
#include "lex/word_case.hpp"
#include "lex/zx_char.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

constexpr std::size_t kMaxKey = 16;  // "init_cycle_limit"

// A lower-case spelling of at most kMaxKey bytes: its bytes zero-padded to 16, as two words.
struct Key {
  uint64_t lo = 0;
  uint64_t hi = 0;
  std::size_t size = 0;

  friend constexpr bool operator==(const Key& a, const Key& b) {
    return a.lo == b.lo && a.hi == b.hi && a.size == b.size;
  }
};

// A buffer of lower-case bytes, zero past the text and at least 16 bytes beyond any start at
// which a key is taken.
struct KeyBuffer {
  char bytes[kMaxKey + 1 + 16] = {};

  // The key of the `size` bytes from `at`; `size` is at most kMaxKey.
  Key key(std::size_t at, std::size_t size) const {
    Key k;
    std::memcpy(&k.lo, bytes + at, 8);
    std::memcpy(&k.hi, bytes + at + 8, 8);
    k.size = size;
    return k;
  }
};

// The key of a spelling of the tables, the same as KeyBuffer::key gives at run time (the
// bytes of each word in memory order), computed by the compiler.
static_assert(std::endian::native == std::endian::little);
constexpr Key constant_key(std::string_view spelling) {
  Key k;
  for (std::size_t i = 0; i < spelling.size(); ++i) {
    const uint64_t byte = static_cast<unsigned char>(spelling[i]);
    if (i < 8)
      k.lo |= byte << (8 * i);
    else
      k.hi |= byte << (8 * (i - 8));
  }
  k.size = spelling.size();
  return k;
}

// The key of a text already in lower case; none when it is longer than any keyword.
std::optional<Key> key_of_lower(std::string_view lower) {
  if (lower.empty() || lower.size() > kMaxKey) return std::nullopt;
  KeyBuffer buf;
  std::memcpy(buf.bytes, lower.data(), lower.size());
  return buf.key(0, lower.size());
}

// What one lower-case spelling can be. A spelling may be a mnemonic and a directive at once
// (`test`); `fixed_kind` is the register/condition/operator/... reading, None when there is none.
struct Keyword {
  Key key;  // size 0: a free slot
  int16_t mnemonic = -1;
  int16_t directive = -1;
  TokenKind fixed_kind = TokenKind::None;
  uint8_t fixed_code = 0;
  bool fixed_flag = false;
};

class KeywordTable {
 public:
  static constexpr std::size_t kSlots = 1024;  // power of two, well above the ~230 spellings

  constexpr KeywordTable() {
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

  const Keyword* find(const Key& key) const {
    for (std::size_t i = hash(key);; i = (i + 1) & (kSlots - 1)) {
      const Keyword& k = slots_[i];
      if (k.key.size == 0) return nullptr;
      if (k.key == key) return &k;
    }
  }

  const Keyword* find(const std::optional<Key>& key) const { return key ? find(*key) : nullptr; }

  // False when no spelling of `size` bytes ends in the ASCII byte `last` (lower case): most
  // names and numbers are told apart from every keyword by that alone, without a lookup.
  bool may_end(std::size_t size, unsigned char last) const {
    return (ends_[size][last >> 6] >> (last & 63) & 1) != 0;
  }

 private:
  // Multiplicative hashing of the key's words: the top bits of the product depend on every byte.
  static constexpr std::size_t hash(const Key& k) {
    const uint64_t x = (k.lo ^ (k.hi * 0xC2B2AE3D27D4EB4Full) ^ k.size) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x >> 54);  // 10 bits: kSlots
  }
  static_assert(kSlots == 1024);

  // The slot of a spelling (the tables hold lower-case ASCII of at most kMaxKey bytes).
  constexpr Keyword& slot(std::string_view spelling) {
    const Key key = constant_key(spelling);
    const auto last = static_cast<unsigned char>(spelling.back());
    ends_[spelling.size()][last >> 6] |= uint64_t{1} << (last & 63);
    for (std::size_t i = hash(key);; i = (i + 1) & (kSlots - 1)) {
      Keyword& k = slots_[i];
      if (k.key.size == 0) k.key = key;
      if (k.key == key) return k;
    }
  }

  constexpr void fixed(std::string_view key, TokenKind kind, uint8_t code, bool flag = false) {
    Keyword& k = slot(key);
    if (k.fixed_kind != TokenKind::None) return;
    k.fixed_kind = kind;
    k.fixed_code = code;
    k.fixed_flag = flag;
  }

  std::array<Keyword, kSlots> slots_{};
  // The last bytes of the spellings of each size, as a set of the 128 ASCII bytes.
  std::array<std::array<uint64_t, 2>, kMaxKey + 1> ends_{};
};

constexpr KeywordTable kKeywords;

constexpr const KeywordTable& keywords() { return kKeywords; }

// is_identifier for an ASCII word: the same pattern with ASCII word characters only.
bool is_ascii_identifier(std::string_view s) {
  if (s.empty() || !ascii_has(s[0], kAsciiNameStart)) return false;
  std::size_t end = s.size();
  if (end >= 2 && s[end - 1] == ':') --end;
  for (std::size_t pos = 1; pos < end; ++pos)
    if (!ascii_has(s[pos], kAsciiNameChar)) return false;
  return true;
}

// The keyword readings of a word: `word` for the word lower-cased, `directive` for it with one
// leading `!` dropped when it has one (else the same as `word`).
struct KeywordReadings {
  const Keyword* word = nullptr;
  const Keyword* directive = nullptr;
  bool ascii = false;       // the word is all ASCII
  bool identifier = false;  // an ASCII word: it matches is_ascii_identifier
};

// Lookups of an ASCII word of 1 to kMaxKey + 1 bytes; false when the word has a byte from 0x80
// up (and then the readings mean nothing). One pass over the bytes checks them against the
// identifier pattern, which needs name characters before the last byte (the first is checked
// apart) and allows a colon as the last; the word is lower-cased for a lookup only when some
// keyword of its size ends in its last byte.
bool ascii_keyword_readings(std::string_view w, KeywordReadings& out) {
  const std::size_t n = w.size();
  unsigned high = 0;
  uint8_t inner = kAsciiNameChar;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto c = static_cast<unsigned char>(w[i]);
    high |= c;
    inner &= kAsciiClasses[c];
  }
  const auto last = static_cast<unsigned char>(w[n - 1]);
  if ((high | last) >= 0x80) return false;
  out.ascii = true;
  out.identifier = ascii_has(w[0], kAsciiNameStart) && (inner & kAsciiNameChar) != 0 &&
                   (ascii_has(w[n - 1], kAsciiNameChar) || (last == ':' && n >= 2));
  const KeywordTable& table = keywords();
  const auto last_lower = static_cast<unsigned char>(kAsciiLower[last]);
  const bool bang = w.front() == '!';
  const bool as_word = n <= kMaxKey && table.may_end(n, last_lower);
  const bool as_directive = bang && n >= 2 && table.may_end(n - 1, last_lower);
  if (as_word || as_directive) {
    KeyBuffer buf;
    for (std::size_t i = 0; i < n; ++i) buf.bytes[i] = kAsciiLower[static_cast<unsigned char>(w[i])];
    if (as_word) out.word = table.find(buf.key(0, n));
    if (as_directive) out.directive = table.find(buf.key(1, n - 1));
  }
  if (!bang) out.directive = out.word;
  return true;
}

// Lookups of any word after full Unicode lower-casing. ASCII words longer than any keyword
// (with its `!`) are no keyword; non-ASCII words may shrink when lower-cased.
KeywordReadings keyword_readings(std::string_view w) {
  KeywordReadings out;
  if (w.size() <= kMaxKey + 1 && ascii_keyword_readings(w, out)) return out;
  if (is_ascii_text(w)) {
    out.ascii = true;
    out.identifier = is_ascii_identifier(w);
    return out;
  }
  const std::string lower = utf8_to_lower(w);
  const KeywordTable& table = keywords();
  out.word = table.find(key_of_lower(lower));
  out.directive = out.word;
  if (!lower.empty() && lower.front() == '!')
    out.directive = table.find(key_of_lower(std::string_view(lower).substr(1)));
  return out;
}

}  // namespace

bool is_identifier(std::string_view s) {
  if (s.empty() || !ascii_has(s[0], kAsciiNameStart)) return false;
  std::size_t end = s.size();
  if (end >= 2 && s[end - 1] == ':') --end;
  std::size_t pos = 1;
  while (pos < end) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      if (!ascii_has(static_cast<char>(c), kAsciiNameChar)) return false;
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

namespace {

// Sets the kind and payload of `out` and gives its text payload, which is always a part of the
// word ("" for a token without text). The text of `out` is left to the caller, into which it
// is inlined: every word the memo misses (most names) would pay for the call.
[[gnu::always_inline]] inline std::string_view classify_fields(std::string_view w, Token& out) {
  out.kind = TokenKind::Invalid;
  out.code = 0;
  out.suffix = 0;
  out.flag = false;
  out.number = 0;
  if (!out.list.empty()) clear_token_list(out.list);
  if (w.empty()) return {};
  const char first = w.front();

  // Quoted words: character literals and strings.
  if (w.size() >= 2 && first == w.back() && (first == '\'' || first == '"')) {
    if (first == '\'' && utf8_length(w) == 3) {
      std::size_t pos = 1;
      const char32_t c = utf8_decode(w, pos);
      out.kind = TokenKind::Number;
      out.number = static_cast<int64_t>(zx_char_or_same(c) & 0xFF);
      return {};
    }
    out.kind = TokenKind::Str;
    return w.substr(1, w.size() - 2);
  }

  const KeywordReadings kw = keyword_readings(w);

  // Mnemonics, unless written with `!` (so `!test` stays the directive).
  if (kw.word && kw.word->mnemonic >= 0 && first != '!') {
    out.kind = TokenKind::Mnemonic;
    out.code = static_cast<uint8_t>(kw.word->mnemonic);
    return {};
  }

  // Directive spellings, with or without one leading `!`.
  if (kw.directive && kw.directive->directive >= 0) {
    out.kind = TokenKind::Directive;
    out.code = static_cast<uint8_t>(kw.directive->directive);
    return {};
  }

  if (first == '!') {
    if (w.size() == 1) {
      out.kind = TokenKind::Operator;
      out.code = static_cast<uint8_t>(Operator::Not);
      return {};
    }
    out.kind = TokenKind::BangWord;
    return w;
  }

  // Numbers come before registers and the other fixed words, but no fixed word reads as a
  // number (the tests check this), so a fixed word can be taken without trying.
  if (kw.word && kw.word->fixed_kind != TokenKind::None) {
    out.kind = kw.word->fixed_kind;
    if (kw.word->fixed_kind == TokenKind::Bool)
      out.flag = kw.word->fixed_flag;
    else
      out.code = kw.word->fixed_code;
    return {};
  }

  if (ascii_has(first, kAsciiDecimal) || first == '$' || first == '%') {
    if (auto value = parse_number(w)) {
      out.kind = TokenKind::Number;
      out.number = *value;
      return {};
    }
  }

  if (first == '@') {
    std::string_view rest = w.substr(1);
    if (!rest.empty() && is_identifier(rest)) {
      out.kind = TokenKind::GlobalRef;
      return rest;
    }
  }
  if (w.size() == 1 && first == '?') {
    out.kind = TokenKind::Question;
    return {};
  }
  if (kw.ascii ? kw.identifier : is_identifier(w)) {
    out.kind = TokenKind::Identifier;
    return w;
  }
  return {};
}

}  // namespace

void classify_word_into(std::string_view w, Token& out) {
  assign_text(out.text, classify_fields(w, out));
}

Token classify_word(std::string_view w) {
  Token t;
  classify_word_into(w, t);
  return t;
}

}  // namespace morvane
