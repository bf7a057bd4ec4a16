// Lookups over the name tables.
#include "lex/names.hpp"

#include <fmt/format.h>

#include "lex/word_case.hpp"

namespace morvane {

// The enum and the table expand from one macro list, so the index of a match is its enumerator:
// "adc" is found at 1, which is Mnemonic::Adc.
std::optional<Mnemonic> mnemonic_from_lower(std::string_view lower_word) {
  for (std::size_t i = 0; i < kMnemonicNames.size(); ++i)
    if (kMnemonicNames[i] == lower_word) return static_cast<Mnemonic>(i);
  return std::nullopt;
}

uint8_t mnemonic_id(std::string_view word) {
  WordLower lower(word);
  auto m = mnemonic_from_lower(lower.view());
  // Real ids run from 0 to 90, so 255 cannot be mistaken for one.
  return m ? static_cast<uint8_t>(*m) : kNoMnemonic;
}

std::string_view mnemonic_to_string(uint8_t id) {
  return id < kMnemonicNames.size() ? kMnemonicNames[id] : std::string_view{};
}

std::string_view directive_kind_to_string(DirectiveKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kDirectiveDisplayNames.size() ? kDirectiveDisplayNames[i] : std::string_view{};
}

std::optional<DirectiveKind> directive_kind_from_spelling(std::string_view lower_spelling) {
  // Spellings may share a kind: "binary" and "incbin" both give Incbin. The comparison is exact,
  // so "ORG" or "!opt" finds nothing.
  for (const DirectiveSpelling& s : kDirectiveSpellings)
    if (s.spelling == lower_spelling) return s.kind;
  return std::nullopt;
}

std::optional<PseudoSuffix> suffix_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kPseudoSuffixNames.size(); ++i)
    if (kPseudoSuffixNames[i] == name) return static_cast<PseudoSuffix>(i);
  return std::nullopt;
}

std::string_view suffix_kind_name(uint8_t code) {
  return code < kPseudoSuffixNames.size() ? kPseudoSuffixNames[code] : kPseudoSuffixNames[0];
}

uint8_t nex_bank_order(uint8_t bank) {
  // Position of each of the banks 0..7 in the list 5, 2, 0, 1, 3, 4, 6, 7.
  static constexpr uint8_t kLowBankKeys[8] = {2, 3, 1, 4, 5, 0, 6, 7};
  // The low keys are a permutation of 0..7, so a higher bank can serve as its own key and still
  // sort after them: bank 5 gives 0, bank 0 gives 2, bank 8 gives 8.
  return bank < 8 ? kLowBankKeys[bank] : bank;
}

std::string byte_or_bytes(uint64_t count) {
  return fmt::format("{} {}", count, count == 1 ? "byte" : "bytes");
}

}  // namespace morvane
