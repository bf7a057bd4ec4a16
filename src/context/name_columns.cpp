// The name index: texts in large blocks that never move, and open addressing with linear
// probing over their numbers.
#include "context/name_columns.hpp"

#include <cstring>

namespace morvane {

NameIndex::NameIndex(const NameIndex& other) {
  names_.reserve(other.names_.size());
  hashes_.reserve(other.hashes_.size());
  for (std::size_t id = 0; id < other.names_.size(); ++id) {
    names_.push_back(keep(other.names_[id]));
    hashes_.push_back(other.hashes_[id]);
  }
  slots_ = other.slots_;
}

std::uint32_t NameIndex::intern(std::string_view name, std::uint64_t hash) {
  if ((names_.size() + 1) * 4 > slots_.size() * 3) grow();
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const Slot slot = slots_[i];
    if (slot.id_plus_one == 0) break;
    if (slot.tag == tag && same_text(names_[slot.id_plus_one - 1], name)) return slot.id_plus_one - 1;
  }
  const auto id = static_cast<std::uint32_t>(names_.size());
  names_.push_back(keep(name));
  hashes_.push_back(hash);
  slots_[i] = Slot{id + 1, tag};
  return id;
}

std::string_view NameIndex::keep(std::string_view name) {
  const std::size_t n = name.size();
  if (n > room_) {
    const std::size_t size = std::max(kBlock, n);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    room_ = size;
  }
  char* const at = free_;
  if (n > 0) std::memcpy(at, name.data(), n);
  free_ += n;
  room_ -= n;
  return {at, n};
}

void NameIndex::grow() {
  slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t id = 0; id < names_.size(); ++id) {
    std::size_t i = hashes_[id] & mask;
    while (slots_[i].id_plus_one != 0) i = (i + 1) & mask;
    slots_[i] = Slot{id + 1, static_cast<std::uint32_t>(hashes_[id] >> 32)};
  }
}

}  // namespace morvane
