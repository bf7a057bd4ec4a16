// The tables keyed by symbol names (label and constant values, lines, banks, scope
// records, extents, definition sites, owners, sections), kept as columns over one shared
// index of names. A name is stored, hashed and given a slot once, in the NameIndex; each
// NameColumn keeps only its values, in the order they were first added to that column, and
// the number of each name's entry. A column holds no way to its index: the owner of both
// pairs them for each use in a NameTable. Defining a label then enters its name once and
// appends to a few flat arrays, where separate maps would each copy the name and probe a
// table of their own. Plain values for one thread; copies are deep.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "context/text_pool.hpp"

namespace morvane {

// Where the entries of a NameColumn lie: chunks that double from 16 entries to
// 1024 and then stay at 1024, each reserved in full when it is begun, so that entries never
// move. Small tables stay small, and a large one leaves at most one chunk's room unused.
namespace name_chunks {

inline constexpr std::uint32_t kFirst = 16;
inline constexpr std::uint32_t kDoublings = 7;                                   // chunks 0..6
inline constexpr std::uint32_t kLargest = kFirst << (kDoublings - 1);            // 1024 entries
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

// Each name once, numbered in the order it was first entered. A name's text never moves
// while the index lives: views of it stay valid, as do views held by a moved-from index's
// successor. Names are never removed; copies are deep and keep the numbers.
class NameIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  NameIndex() = default;
  NameIndex(const NameIndex& other);
  NameIndex& operator=(const NameIndex& other) {
    if (this != &other) *this = NameIndex(other);
    return *this;
  }
  NameIndex(NameIndex&& other) noexcept { *this = std::move(other); }
  // The moved-from index is left empty, with no room in blocks it no longer owns.
  NameIndex& operator=(NameIndex&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    room_ = std::exchange(other.room_, 0);
    names_ = std::move(other.names_);
    hashes_ = std::move(other.hashes_);
    slots_ = std::move(other.slots_);
    other.blocks_.clear();
    other.names_.clear();
    other.hashes_.clear();
    other.slots_.clear();
    return *this;
  }

  // The number of `name`, or kNone; `hash` is text_hash(name).
  std::uint32_t find(std::string_view name, std::uint64_t hash) const {
    return slots_.find(name, hash, [this](std::uint32_t id) { return names_[id]; });
  }
  // The number of `name`, entering it when it is new; `hash` is text_hash(name).
  std::uint32_t intern(std::string_view name, std::uint64_t hash);

  std::string_view text(std::uint32_t id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }

 private:
  static constexpr std::size_t kBlock = 16384;

  std::string_view keep(std::string_view name);

  std::vector<std::unique_ptr<char[]>> blocks_;  // the names' texts; a block never moves
  char* free_ = nullptr;                         // the unused end of the newest block
  std::size_t room_ = 0;
  std::vector<std::string_view> names_;  // into blocks_
  std::vector<std::uint64_t> hashes_;    // text_hash of each name, for growing
  IdSlots slots_;                        // at most three quarters full
};

// The values of one table keyed by names, as storage only: an entry holds its name's
// number in a NameIndex, not the name, and the column holds no way to that index. The
// owner of both pairs them for each use (NameTable below), so a copy of the owner is a
// plain copy of each part. Entries lie in the order they were added and never move.
template <class V>
class NameColumn {
 public:
  NameColumn() = default;
  // A copy reserves each chunk's full room, so that its entries stay put as it grows.
  NameColumn(const NameColumn& other) : at_of_id_(other.at_of_id_), size_(other.size_) {
    chunks_.reserve(other.chunks_.size());
    for (const std::vector<Stored>& chunk : other.chunks_) {
      chunks_.emplace_back().reserve(chunk_capacity(chunks_.size() - 1));
      chunks_.back().insert(chunks_.back().end(), chunk.begin(), chunk.end());
    }
  }
  NameColumn& operator=(const NameColumn& other) {
    if (this != &other) *this = NameColumn(other);
    return *this;
  }
  // The moved-from column is left empty.
  NameColumn(NameColumn&& other) noexcept
      : chunks_(std::move(other.chunks_)),
        at_of_id_(std::move(other.at_of_id_)),
        size_(std::exchange(other.size_, 0)) {
    other.clear();
  }
  NameColumn& operator=(NameColumn&& other) noexcept {
    chunks_ = std::move(other.chunks_);
    at_of_id_ = std::move(other.at_of_id_);
    size_ = std::exchange(other.size_, 0);
    other.clear();
    return *this;
  }

  std::uint32_t size() const { return size_; }
  void clear() {
    chunks_.clear();
    at_of_id_.clear();
    size_ = 0;
  }

  // The place of the entry of the name numbered `id`, or size() when there is none.
  std::uint32_t place_of(std::uint32_t id) const {
    if (id >= at_of_id_.size()) return size_;
    const std::uint32_t at = at_of_id_[id];
    return at == NameIndex::kNone ? size_ : at;
  }
  std::uint32_t id_at(std::uint32_t at) const { return entry(at).id; }
  const V& value_at(std::uint32_t at) const { return entry(at).value; }
  V& value_at(std::uint32_t at) { return entry(at).value; }

  // The place of the entry of the name numbered `id`, made from `args` when there is none;
  // true when it was made. The arguments stay untouched when the entry was there.
  template <class... Args>
  std::pair<std::uint32_t, bool> try_emplace_id(std::uint32_t id, Args&&... args) {
    // The numbers grow by half at a time, not by one for each new name.
    if (id >= at_of_id_.size())
      at_of_id_.resize(std::max(std::size_t{id} + 1, at_of_id_.size() * 3 / 2), NameIndex::kNone);
    std::uint32_t& at = at_of_id_[id];
    if (at != NameIndex::kNone) return {at, false};
    at = size_;
    if (chunks_.empty() || chunks_.back().size() == chunk_capacity(chunks_.size() - 1))
      chunks_.emplace_back().reserve(chunk_capacity(chunks_.size() - 1));
    chunks_.back().emplace_back(id, std::forward<Args>(args)...);
    return {size_++, true};
  }

 private:
  static constexpr std::size_t chunk_capacity(std::size_t k) { return name_chunks::capacity(k); }

  struct Stored {
    // Built in place, the value from `args`.
    template <class... Args>
    explicit Stored(std::uint32_t name_id, Args&&... args) : id(name_id), value(std::forward<Args>(args)...) {}
    std::uint32_t id;  // the name's number in the index
    V value;
  };

  const Stored& entry(std::uint32_t at) const {
    const name_chunks::Place place = name_chunks::place(at);
    return chunks_[place.chunk][place.offset];
  }
  Stored& entry(std::uint32_t at) { return const_cast<Stored&>(std::as_const(*this).entry(at)); }

  std::vector<std::vector<Stored>> chunks_;  // each filled up to its reserved room
  std::vector<std::uint32_t> at_of_id_;      // entry place by name number; kNone: absent
  std::uint32_t size_ = 0;
};

// Walks a column's entries in the order they were added, showing each as the pair of its
// name (a view into the index) and its value in place; the name cannot be changed
// through it. Like the NameTable it came from, an iterator is for one use, not to keep.
template <class V, bool kConst>
class NameIterator {
 public:
  using Column = std::conditional_t<kConst, const NameColumn<V>, NameColumn<V>>;
  using Value = std::conditional_t<kConst, const V, V>;
  struct Ref {
    std::string_view first;
    Value& second;
  };
  struct Arrow {
    Ref ref;
    const Ref* operator->() const { return &ref; }
  };
  using iterator_category = std::input_iterator_tag;
  using difference_type = std::ptrdiff_t;
  using value_type = std::pair<std::string_view, V>;
  using pointer = Arrow;
  using reference = Ref;

  NameIterator() = default;
  NameIterator(const NameIndex* index, Column* column, std::uint32_t at)
      : index_(index), column_(column), at_(at) {}
  operator NameIterator<V, true>() const { return {index_, column_, at_}; }

  Ref operator*() const { return Ref{index_->text(column_->id_at(at_)), column_->value_at(at_)}; }
  Arrow operator->() const { return Arrow{**this}; }
  // The number in the index of the name the iterator is at.
  std::uint32_t id() const { return column_->id_at(at_); }
  NameIterator& operator++() {
    ++at_;
    return *this;
  }
  NameIterator operator++(int) {
    NameIterator before = *this;
    ++at_;
    return before;
  }
  // Iterators of one column compare by place.
  friend bool operator==(const NameIterator& a, const NameIterator& b) { return a.at_ == b.at_; }

 private:
  const NameIndex* index_ = nullptr;
  Column* column_ = nullptr;
  std::uint32_t at_ = 0;
};

// A column and the index that numbers its names, paired for one use: reads and writes
// like a map from names to values, in the order the names were first added to the
// column. The owner of the index and the column makes one for each use; it holds two
// references and is never stored, so nothing has to be re-pointed when the owner is
// copied or moved. A NameTable<V, true> reads only.
template <class V, bool kConst = false>
class NameTable {
 public:
  using Index = std::conditional_t<kConst, const NameIndex, NameIndex>;
  using Column = std::conditional_t<kConst, const NameColumn<V>, NameColumn<V>>;
  using Value = std::conditional_t<kConst, const V, V>;
  using key_type = std::string_view;
  using mapped_type = V;
  using iterator = NameIterator<V, kConst>;
  using const_iterator = NameIterator<V, true>;

  NameTable(Index& index, Column& column) : index_(index), column_(column) {}
  operator NameTable<V, true>() const { return {index_, column_}; }

  iterator begin() const { return iterator_at(0); }
  iterator end() const { return iterator_at(column_.size()); }
  std::size_t size() const { return column_.size(); }
  bool empty() const { return column_.size() == 0; }
  // The entry added last, or end().
  iterator newest() const { return iterator_at(empty() ? 0 : column_.size() - 1); }

  // The entry of the name numbered `id` in the index, or end().
  iterator find_id(std::uint32_t id) const { return iterator_at(column_.place_of(id)); }
  // The entry of `name`, or end(); `hash` is text_hash(name).
  iterator find(std::string_view name, std::uint64_t hash) const { return find_id(index_.find(name, hash)); }
  iterator find(std::string_view name) const { return find(name, text_hash(name)); }
  std::size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
  Value& at(std::string_view name) const {
    const iterator it = find(name);
    if (it == end()) throw std::out_of_range("NameTable::at");
    return it->second;
  }

  // The entry of the name numbered `id`, made from `args` when there is none; true when
  // it was made. The arguments stay untouched when the entry was there.
  template <class... Args>
  std::pair<iterator, bool> try_emplace_id(std::uint32_t id, Args&&... args) const requires(!kConst) {
    const auto [place, made] = column_.try_emplace_id(id, std::forward<Args>(args)...);
    return {iterator_at(place), made};
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace_hashed(std::string_view name, std::uint64_t hash,
                                               Args&&... args) const requires(!kConst) {
    return try_emplace_id(index_.intern(name, hash), std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace(std::string_view name, Args&&... args) const requires(!kConst) {
    return try_emplace_hashed(name, text_hash(name), std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> emplace(std::string_view name, Args&&... args) const requires(!kConst) {
    return try_emplace(name, std::forward<Args>(args)...);
  }
  // The value of the name, made from `args` whether or not it was there: built in place
  // for a new name.
  template <class... Args>
  V& assign_id(std::uint32_t id, Args&&... args) const requires(!kConst) {
    auto [it, made] = try_emplace_id(id, std::forward<Args>(args)...);
    if (!made) it->second = V{std::forward<Args>(args)...};
    return it->second;
  }
  template <class... Args>
  V& assign_hashed(std::string_view name, std::uint64_t hash, Args&&... args) const requires(!kConst) {
    return assign_id(index_.intern(name, hash), std::forward<Args>(args)...);
  }
  V& operator[](std::string_view name) const requires(!kConst) { return try_emplace(name).first->second; }
  // Forgets the column's entries; the index keeps the names and their numbers.
  void clear() const requires(!kConst) { column_.clear(); }

 private:
  iterator iterator_at(std::uint32_t place) const { return iterator(&index_, &column_, place); }

  Index& index_;
  Column& column_;
};

}  // namespace morvane
