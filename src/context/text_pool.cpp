// The text pool's index: open addressing with linear probing, at most half full.
#include "context/text_pool.hpp"

#include <utility>

namespace morvane {

std::uint32_t TextPool::find(std::string_view text, std::uint64_t hash) const {
  if (slots_.empty()) return kNone;
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot slot = slots_[i];
    if (slot.id_plus_one == 0) return kNone;
    if (slot.tag == tag && same_text(this->text(slot.id_plus_one - 1), text)) return slot.id_plus_one - 1;
  }
}

std::uint32_t TextPool::intern(std::string_view text, std::uint64_t hash) {
  if ((spans_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const Slot slot = slots_[i];
    if (slot.id_plus_one == 0) break;
    if (slot.tag == tag && same_text(this->text(slot.id_plus_one - 1), text)) return slot.id_plus_one - 1;
  }
  const auto id = static_cast<std::uint32_t>(spans_.size());
  spans_.push_back(store_.append(text));
  hashes_.push_back(hash);
  slots_[i] = Slot{id + 1, tag};
  return id;
}

void TextPool::rehash(std::size_t count) {
  std::vector<Slot> slots(count);
  const std::size_t mask = count - 1;
  for (std::size_t id = 0; id < spans_.size(); ++id) {
    std::size_t i = hashes_[id] & mask;
    while (slots[i].id_plus_one != 0) i = (i + 1) & mask;
    slots[i] = Slot{static_cast<std::uint32_t>(id + 1), static_cast<std::uint32_t>(hashes_[id] >> 32)};
  }
  slots_ = std::move(slots);
}

}  // namespace morvane
