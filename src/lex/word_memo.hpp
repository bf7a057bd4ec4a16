// A memo of word classification for one reader: the token of each recent short word, found
// again by the word's exact bytes, so that the words a source keeps repeating (mnemonics,
// registers, conditions, small numbers) are classified once. A word's token depends on its bytes
// alone, so what the memo gives is exactly what classify_word_into gives.
// A memo belongs to one reader and is not shared between threads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lex/token.hpp"

namespace morvane {

class WordMemo {
 public:
  // The key of a word: its bytes shifted in one by one (key << 8 | byte), which a scanner can
  // build as it reads the word. For a word of at most 8 bytes the key and the size tell the
  // bytes; longer words are never looked up.
  static uint64_t add_byte(uint64_t key, char c) {
    return key << 8 | static_cast<unsigned char>(c);
  }
  static uint64_t key_of(std::string_view word) {
    uint64_t key = 0;
    for (char c : word) key = add_byte(key, c);
    return key;
  }

  // The token of `word` written into `out`, as classify_word_into(word, out) writes it; `key`
  // is key_of(word).
  void classify_into(std::string_view word, uint64_t key, Token& out) {
    if (!find_into(word, key, out)) classify_and_remember(word, key, out);
  }
  void classify_into(std::string_view word, Token& out) { classify_into(word, key_of(word), out); }

 private:
  static constexpr std::size_t kMaxWord = 8;  // bytes of a word the memo keeps
  static constexpr int kSlotBits = 10;        // direct-mapped slots: 1024
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

  // One remembered word: its key (size 0 for a free slot) and its token, which has no text and
  // no list, and a number that fits 32 bits (as every number of up to 8 characters does).
  struct Slot {
    uint64_t key = 0;
    int32_t number = 0;
    uint8_t size = 0;
    TokenKind kind = TokenKind::None;
    uint8_t code = 0;
    bool flag = false;
  };
  static_assert(sizeof(Slot) == 16);

  // Multiplicative hashing: the top bits of the product depend on every byte.
  static std::size_t slot_index(uint64_t key, std::size_t size) {
    return static_cast<std::size_t>(((key ^ size) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  }

  // Writes the remembered token of `word` into `out`; false when the memo has none.
  bool find_into(std::string_view word, uint64_t key, Token& out) const {
    if (word.empty() || word.size() > kMaxWord) return false;
    const Slot& slot = slots_[slot_index(key, word.size())];
    if (slot.size != word.size() || slot.key != key) return false;
    out.kind = slot.kind;
    out.code = slot.code;
    out.suffix = 0;
    out.flag = slot.flag;
    out.number = slot.number;
    out.text.clear();
    if (!out.list.empty()) clear_token_list(out.list);
    return true;
  }

  void classify_and_remember(std::string_view word, uint64_t key, Token& out);

  // On the heap: a reader stays small to keep on the stack and cheap to move.
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

}  // namespace morvane
