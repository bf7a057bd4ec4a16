// The name index: texts in large blocks that never move, numbered through an index at
// most three quarters full.
#include "context/name_columns.hpp"

#include <cstring>

namespace morvane {

NameIndex::NameIndex(const NameIndex& other) {
  names_.reserve(other.names_.size());
  hashes_.reserve(other.hashes_.size());
  // Each text is copied into this index's own blocks, so its views don't depend on the other's
  // memory. Going in number order keeps every number, which is why slots_ can be copied as it is.
  for (std::size_t id = 0; id < other.names_.size(); ++id) {
    names_.push_back(keep(other.names_[id]));
    hashes_.push_back(other.hashes_[id]);
  }
  slots_ = other.slots_;
}

std::uint32_t NameIndex::intern(std::string_view name, std::uint64_t hash) {
  const auto next = static_cast<std::uint32_t>(names_.size());
  const std::uint32_t id =
      slots_.find_or_add(name, hash, next, hashes_, [this](std::uint32_t at) { return names_[at]; }, 3, 4);
  // Numbers already given are all below next, so equality means the name is new and its text and
  // hash must follow.
  if (id == next) {
    names_.push_back(keep(name));
    hashes_.push_back(hash);
  }
  return id;
}

std::string_view NameIndex::keep(std::string_view name) {
  const std::size_t n = name.size();
  if (n > room_) {
    // What was left of the previous block stays unused; a name over 16384 bytes gets a block of
    // exactly its size.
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

}  // namespace morvane
