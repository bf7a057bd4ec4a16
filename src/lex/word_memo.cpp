// The word memo's slow path: classify, and keep the token when a slot can hold it.
#include "lex/word_memo.hpp"

#include "lex/classify.hpp"

namespace morvane {

void WordMemo::classify_and_remember(std::string_view word, uint64_t key, Token& out) {
  classify_word_into(word, out);
  // Tokens with a text (names, strings) are left out: they are seldom repeated as often as the
  // keywords and numbers, and would push those out of their slots.
  if (word.empty() || word.size() > kMaxWord || !out.text.empty() || !out.list.empty() ||
      out.suffix != 0 || out.number != static_cast<int32_t>(out.number))
    return;
  slots_[slot_index(key, word.size())] = Slot{key, static_cast<int32_t>(out.number),
                                              static_cast<uint8_t>(word.size()), out.kind,
                                              out.code, out.flag};
}

}  // namespace morvane
