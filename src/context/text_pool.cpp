// The text pool: texts in a store, numbered through an index at most half full.
#include "context/text_pool.hpp"

#include <utility>

namespace morvane {

std::uint32_t TextPool::find(std::string_view text, std::uint64_t hash) const {
  return slots_.find(text, hash, [this](std::uint32_t id) { return this->text(id); });
}

std::uint32_t TextPool::intern(std::string_view text, std::uint64_t hash) {
  const auto next = static_cast<std::uint32_t>(spans_.size());
  const std::uint32_t id =
      slots_.find_or_add(text, hash, next, hashes_, [this](std::uint32_t at) { return this->text(at); }, 1, 2);
  if (id == next) {
    spans_.push_back(store_.append(text));
    hashes_.push_back(hash);
  }
  return id;
}

}  // namespace morvane
