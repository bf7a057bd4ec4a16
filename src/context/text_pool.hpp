// Compact keeping of the many short texts that symbol uses repeat: file names, scope
// prefixes and symbol names. A TextStore lays texts one after the other in one buffer and
// names each by where it lies; a TextPool keeps each text once and names it by a small
// number. Views into either last until the next text is added. Copies are deep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/text_hash.hpp"

namespace morvane {

struct TextSpan {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

class TextStore {
 public:
  TextSpan append(std::string_view text) {
    const std::size_t n = text.size();
    if (chars_.size() - used_ < n) chars_.resize(std::max({chars_.size() * 2, used_ + n, std::size_t{256}}));
    char* to = chars_.data() + used_;
    const char* from = text.data();
    // Short texts copy with two overlapping moves instead of a library call.
    if (n >= 8 && n <= 16) {
      const std::uint64_t head = text_detail::load8(from);
      const std::uint64_t tail = text_detail::load8(from + n - 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      const auto head = static_cast<std::uint32_t>(text_detail::load4(from));
      const auto tail = static_cast<std::uint32_t>(text_detail::load4(from + n - 4));
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
      std::memcpy(to, from, n);
    }
    const TextSpan span{static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(n)};
    used_ += n;
    return span;
  }
  std::string_view text(TextSpan span) const {
    return std::string_view(chars_.data() + span.offset, span.size);
  }
  std::size_t size() const { return used_; }
  // Forgets every text added after the store was `size` long.
  void cut(std::size_t size) { used_ = size; }
  void clear() { used_ = 0; }

 private:
  std::vector<char> chars_;  // used_ bytes hold texts, the rest is room to grow
  std::size_t used_ = 0;
};

// An open-addressing index from texts to the numbers their owner gave them: linear probing
// over slots that hold a number and the high half of the text's hash. The owner keeps the
// texts and their hashes; a lookup reads a text back through `text_of(id)` only when the
// hash halves match. Shared by the text pool below and the name index of the label tables.
class IdSlots {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // The number of `text`, or kNone; `hash` is text_hash(text).
  template <class TextOf>
  [[gnu::always_inline]] std::uint32_t find(std::string_view text, std::uint64_t hash, TextOf text_of) const {
    if (slots_.empty()) return kNone;
    return slots_[probe(text, hash, text_of)].id_plus_one - 1;  // an empty slot gives kNone
  }

  // The number of `text` when it is there; else `id` is given to it and returned. `hashes`
  // are the hashes of the numbers given so far, kept by the owner in number order, which
  // also counts them; the slots grow once they would be more than `num / den` full.
  template <class TextOf>
  std::uint32_t find_or_add(std::string_view text, std::uint64_t hash, std::uint32_t id,
                            std::span<const std::uint64_t> hashes, TextOf text_of, std::size_t num,
                            std::size_t den) {
    if ((hashes.size() + 1) * den > slots_.size() * num) rebuild(slots_.empty() ? 16 : slots_.size() * 2, hashes);
    Slot& slot = slots_[probe(text, hash, text_of)];
    if (slot.id_plus_one != 0) return slot.id_plus_one - 1;
    slot = Slot{id + 1, static_cast<std::uint32_t>(hash >> 32)};
    return id;
  }
  void clear() { slots_.clear(); }

 private:
  struct Slot {
    std::uint32_t id_plus_one = 0;  // 0: empty
    std::uint32_t tag = 0;          // the high half of the text's hash
  };

  // The slot that holds `text`, or the empty slot where it would go.
  template <class TextOf>
  std::size_t probe(std::string_view text, std::uint64_t hash, TextOf text_of) const {
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.id_plus_one == 0) return i;
      if (slot.tag == tag && same_text(text_of(slot.id_plus_one - 1), text)) return i;
    }
  }

  void rebuild(std::size_t count, std::span<const std::uint64_t> hashes) {
    slots_.assign(count, Slot{});
    const std::size_t mask = count - 1;
    for (std::size_t id = 0; id < hashes.size(); ++id) {
      std::size_t i = hashes[id] & mask;
      while (slots_[i].id_plus_one != 0) i = (i + 1) & mask;
      slots_[i] = Slot{static_cast<std::uint32_t>(id + 1), static_cast<std::uint32_t>(hashes[id] >> 32)};
    }
  }

  std::vector<Slot> slots_;  // a power of two long
};


class TextPool {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // The number of `text`, or kNone when the pool does not hold it; `hash` is text_hash(text).
  std::uint32_t find(std::string_view text, std::uint64_t hash) const;
  // The number of `text`, adding it when it is new; `hash` is text_hash(text).
  std::uint32_t intern(std::string_view text, std::uint64_t hash);
  std::uint32_t intern(std::string_view text) { return intern(text, text_hash(text)); }

  std::string_view text(std::uint32_t id) const { return store_.text(spans_[id]); }
  // The text_hash of the text numbered `id`.
  std::uint64_t hash(std::uint32_t id) const { return hashes_[id]; }
  std::size_t size() const { return spans_.size(); }

 private:
  TextStore store_;
  std::vector<TextSpan> spans_;  // where each text lies in store_
  std::vector<std::uint64_t> hashes_;
  IdSlots slots_;  // at most half full
};

// Interns with a one-entry memory: runs of the same text (one file for many notes in a
// row) cost a comparison, not a hash.
[[gnu::always_inline]] inline std::uint32_t intern_remembered(TextPool& pool, std::uint32_t& last,
                                                              std::string_view text) {
  if (last != TextPool::kNone && same_text(pool.text(last), text)) return last;
  return last = pool.intern(text);
}

}  // namespace morvane
