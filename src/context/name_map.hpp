// A map from symbol names to values for the name tables outside the label columns
// (constants, sections, symbolic values). Entries lie in chunks in the order they were
// first added, and never move; an open-addressing index over them keeps a lookup to one
// text_hash and, mostly, one slot. Unlike a node map, adding an entry costs no allocation
// of its own and dropping the map frees a handful of blocks, not one per name. A caller
// that already hashed the name passes the hash along. Entries are never removed; copies
// are deep.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "context/text_pool.hpp"

namespace morvane {

// Where the entries of a NameMap or NameColumn lie: chunks that double from 16 entries to
// 1024 and then stay at 1024, each reserved in full when it is begun, so that entries never
// move. Small tables stay small, and a large one leaves at most one chunk's room unused.
namespace name_chunks {

inline constexpr std::uint32_t kFirst = 16;
inline constexpr std::uint32_t kDoublings = 7;                                    // chunks 0..6
inline constexpr std::uint32_t kLargest = kFirst << (kDoublings - 1);             // 1024 entries
inline constexpr std::uint32_t kInDoubling = kFirst * ((1u << kDoublings) - 1);  // 2032 entries

constexpr std::size_t capacity(std::size_t k) { return k < kDoublings ? std::size_t{kFirst} << k : kLargest; }

struct Place {
  std::uint32_t chunk;
  std::uint32_t offset;
};

inline Place place(std::uint32_t at) {
  if (at >= kInDoubling) {
    const std::uint32_t past = at - kInDoubling;
    return {kDoublings + past / kLargest, past % kLargest};
  }
  const std::uint32_t scaled = at / kFirst + 1;
  const auto k = static_cast<std::uint32_t>(std::bit_width(scaled) - 1);
  return {k, at - kFirst * ((1u << k) - 1)};
}

}  // namespace name_chunks

template <class V>
class NameMap {
 public:
  using key_type = std::string;
  using mapped_type = V;
  using value_type = std::pair<std::string, V>;  // the name must not be changed through an iterator

  // Walks the entries in the order they were added.
  template <bool kConst>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = std::pair<std::string, V>;
    using Map = std::conditional_t<kConst, const NameMap, NameMap>;
    using Entry = std::conditional_t<kConst, const value_type, value_type>;
    using pointer = Entry*;
    using reference = Entry&;
    Iterator() = default;
    Iterator(Map* map, std::uint32_t at) : map_(map), at_(at) {}
    operator Iterator<true>() const { return {map_, at_}; }
    Entry& operator*() const { return map_->entry(at_); }
    Entry* operator->() const { return &map_->entry(at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    Map* map_ = nullptr;
    std::uint32_t at_ = 0;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  NameMap() = default;
  // A copy reserves each chunk's full room, so that its entries stay put as it grows.
  NameMap(const NameMap& other) : hashes_(other.hashes_), slots_(other.slots_), size_(other.size_) {
    chunks_.reserve(other.chunks_.size());
    for (const std::vector<value_type>& chunk : other.chunks_) {
      chunks_.emplace_back().reserve(chunk_capacity(chunks_.size() - 1));
      chunks_.back().insert(chunks_.back().end(), chunk.begin(), chunk.end());
    }
  }
  NameMap& operator=(const NameMap& other) {
    if (this != &other) *this = NameMap(other);
    return *this;
  }
  NameMap(NameMap&&) noexcept = default;
  NameMap& operator=(NameMap&&) noexcept = default;
  NameMap(std::initializer_list<value_type> entries) {
    for (const auto& [name, value] : entries) (*this)[name] = value;
  }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    chunks_.clear();
    hashes_.clear();
    slots_.clear();
    size_ = 0;
  }

  const_iterator find(std::string_view name, std::uint64_t hash) const { return {this, locate(name, hash)}; }
  iterator find(std::string_view name, std::uint64_t hash) { return {this, locate(name, hash)}; }
  const_iterator find(std::string_view name) const { return find(name, text_hash(name)); }
  iterator find(std::string_view name) { return find(name, text_hash(name)); }
  std::size_t count(std::string_view name) const { return locate(name, text_hash(name)) == size_ ? 0 : 1; }

  const V& at(std::string_view name) const {
    const std::uint32_t at = locate(name, text_hash(name));
    if (at == size_) throw std::out_of_range("NameMap::at");
    return entry(at).second;
  }
  V& at(std::string_view name) { return const_cast<V&>(std::as_const(*this).at(name)); }

  // The entry of `name`, made from `args` when there is none; true when it was made.
  template <class... Args>
  std::pair<iterator, bool> try_emplace_hashed(std::string_view name, std::uint64_t hash, Args&&... args) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t i = hash & mask;
    for (; slots_[i].at_plus_one != 0; i = (i + 1) & mask) {
      const std::uint32_t at = slots_[i].at_plus_one - 1;
      if (slots_[i].tag == tag && same_text(entry(at).first, name)) return {iterator(this, at), false};
    }
    const std::uint32_t at = size_;
    if (chunks_.empty() || chunks_.back().size() == chunk_capacity(chunks_.size() - 1))
      chunks_.emplace_back().reserve(chunk_capacity(chunks_.size() - 1));
    chunks_.back().emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                                std::forward_as_tuple(std::forward<Args>(args)...));
    hashes_.push_back(hash);
    slots_[i] = Slot{at + 1, tag};
    ++size_;
    return {iterator(this, at), true};
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace(std::string_view name, Args&&... args) {
    return try_emplace_hashed(name, text_hash(name), std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> emplace(std::string_view name, Args&&... args) {
    return try_emplace(name, std::forward<Args>(args)...);
  }
  // The value of `name`, made from `args` whether or not it was there: built in place for a
  // new name. try_emplace_hashed leaves the arguments untouched when the name is found.
  template <class... Args>
  V& assign_hashed(std::string_view name, std::uint64_t hash, Args&&... args) {
    auto [it, made] = try_emplace_hashed(name, hash, std::forward<Args>(args)...);
    if (!made) it->second = V{std::forward<Args>(args)...};
    return it->second;
  }
  V& operator[](std::string_view name) { return try_emplace(name).first->second; }

 private:
  static constexpr std::size_t chunk_capacity(std::size_t k) { return name_chunks::capacity(k); }

  struct Slot {
    std::uint32_t at_plus_one = 0;  // 0: empty
    std::uint32_t tag = 0;          // the high half of the name's hash
  };

  value_type& entry(std::uint32_t at) { return const_cast<value_type&>(std::as_const(*this).entry(at)); }
  const value_type& entry(std::uint32_t at) const {
    const name_chunks::Place place = name_chunks::place(at);
    return chunks_[place.chunk][place.offset];
  }

  // The number of the entry of `name`, or size_ when there is none.
  std::uint32_t locate(std::string_view name, std::uint64_t hash) const {
    if (slots_.empty()) return size_;
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.at_plus_one == 0) return size_;
      const std::uint32_t at = slot.at_plus_one - 1;
      if (slot.tag == tag && same_text(entry(at).first, name)) return at;
    }
  }
  void grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t at = 0; at < size_; ++at) {
      std::size_t i = hashes_[at] & mask;
      while (slots_[i].at_plus_one != 0) i = (i + 1) & mask;
      slots_[i] = Slot{at + 1, static_cast<std::uint32_t>(hashes_[at] >> 32)};
    }
  }

  std::vector<std::vector<value_type>> chunks_;  // each filled up to its reserved room
  std::vector<std::uint64_t> hashes_;            // text_hash of each entry's name, for growing
  std::vector<Slot> slots_;                      // a power of two long, at most three quarters full
  std::uint32_t size_ = 0;
};

}  // namespace morvane
