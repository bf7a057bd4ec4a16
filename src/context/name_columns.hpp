// The per-name tables that every label writes (values, lines, banks, scope records,
// extents, definition sites, owners), kept as columns over one shared index of names.
// A name is stored, hashed and given a slot once, in the NameIndex; each NameColumn keeps
// only its values, in the order they were first added to that column, and the number of
// each name's entry. Defining a label then enters its name once and appends to a few flat
// arrays, where separate maps would each copy the name and probe a table of their own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "context/name_map.hpp"
#include "context/text_pool.hpp"

namespace morvane {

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

// The values of one table, over a NameIndex that its owner points it at and keeps alive.
// Reads like a map from names to values: entries walk in the order they were added to
// this column and never move. An entry holds its name's number, not the name: an iterator
// shows the pair of the name (a view into the index) and the value in place.
template <class V>
class NameColumn {
 public:
  using key_type = std::string_view;
  using mapped_type = V;
  using value_type = std::pair<std::string_view, V>;

  template <bool kConst>
  class Iterator {
   public:
    using Column = std::conditional_t<kConst, const NameColumn, NameColumn>;
    using Value = std::conditional_t<kConst, const V, V>;
    // An entry as seen through the iterator; the name cannot be changed through it.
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
    Iterator() = default;
    Iterator(Column* column, std::uint32_t at) : column_(column), at_(at) {}
    operator Iterator<true>() const { return {column_, at_}; }
    Ref operator*() const {
      auto& entry = column_->entry(at_);
      return Ref{column_->index_->text(entry.id), entry.value};
    }
    Arrow operator->() const { return Arrow{**this}; }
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
    Column* column_ = nullptr;
    std::uint32_t at_ = 0;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  explicit NameColumn(NameIndex* index) : index_(index) {}
  // Copies and moves take the other column's index along; the owner of both then points
  // the column at its own copy of that index (point_at).
  NameColumn(const NameColumn& other) : index_(other.index_), at_of_id_(other.at_of_id_), size_(other.size_) {
    chunks_.reserve(other.chunks_.size());
    for (const std::vector<Stored>& chunk : other.chunks_) {
      chunks_.emplace_back().reserve(chunk_capacity(chunks_.size() - 1));
      chunks_.back().insert(chunks_.back().end(), chunk.begin(), chunk.end());
    }
  }
  NameColumn(NameColumn&& other) noexcept
      : index_(other.index_),
        chunks_(std::move(other.chunks_)),
        at_of_id_(std::move(other.at_of_id_)),
        size_(std::exchange(other.size_, 0)) {
    other.clear();
  }
  NameColumn& operator=(NameColumn&& other) noexcept {
    index_ = other.index_;
    chunks_ = std::move(other.chunks_);
    at_of_id_ = std::move(other.at_of_id_);
    size_ = std::exchange(other.size_, 0);
    other.clear();
    return *this;
  }
  // Assignment from another column keeps this column's own index: the names come over by
  // their text.
  NameColumn& operator=(const NameColumn& other) {
    if (this == &other) return *this;
    clear();
    for (const auto& entry : other) try_emplace(entry.first, entry.second);
    return *this;
  }
  NameColumn& operator=(std::initializer_list<std::pair<std::string_view, V>> entries) {
    clear();
    for (const auto& [name, value] : entries) try_emplace(name, value);
    return *this;
  }

  const NameIndex& index() const { return *index_; }
  NameIndex& index() { return *index_; }

  // Points the column at `index`: its index moved, or a copy that numbers the names alike.
  void point_at(NameIndex* index) { index_ = index; }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    chunks_.clear();
    at_of_id_.clear();
    size_ = 0;
  }

  // The entry of the name numbered `id` in the index, or end().
  const_iterator find_id(std::uint32_t id) const { return {this, at_of(id)}; }
  iterator find_id(std::uint32_t id) { return {this, at_of(id)}; }
  const_iterator find(std::string_view name, std::uint64_t hash) const { return find_id(index_->find(name, hash)); }
  iterator find(std::string_view name, std::uint64_t hash) { return find_id(index_->find(name, hash)); }
  const_iterator find(std::string_view name) const { return find(name, text_hash(name)); }
  iterator find(std::string_view name) { return find(name, text_hash(name)); }
  std::size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }

  const V& at(std::string_view name) const {
    const_iterator it = find(name);
    if (it == end()) throw std::out_of_range("NameColumn::at");
    return it->second;
  }
  V& at(std::string_view name) { return const_cast<V&>(std::as_const(*this).at(name)); }

  // The entry of the name numbered `id`, made from `args` when there is none; true when
  // it was made. The arguments stay untouched when the entry was there.
  template <class... Args>
  std::pair<iterator, bool> try_emplace_id(std::uint32_t id, Args&&... args) {
    // The numbers grow by half at a time, not by one for each new name.
    if (id >= at_of_id_.size())
      at_of_id_.resize(std::max({index_->size(), std::size_t{id} + 1, at_of_id_.size() * 3 / 2}), NameIndex::kNone);
    std::uint32_t& at = at_of_id_[id];
    if (at != NameIndex::kNone) return {iterator(this, at), false};
    at = size_;
    if (chunks_.empty() || chunks_.back().size() == chunk_capacity(chunks_.size() - 1))
      chunks_.emplace_back().reserve(chunk_capacity(chunks_.size() - 1));
    chunks_.back().push_back(Stored{id, V(std::forward<Args>(args)...)});
    ++size_;
    return {iterator(this, at), true};
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace_hashed(std::string_view name, std::uint64_t hash, Args&&... args) {
    return try_emplace_id(index_->intern(name, hash), std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace(std::string_view name, Args&&... args) {
    return try_emplace_hashed(name, text_hash(name), std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> emplace(std::string_view name, Args&&... args) {
    return try_emplace(name, std::forward<Args>(args)...);
  }
  // The value of the name, made from `args` whether or not it was there.
  template <class... Args>
  V& assign_id(std::uint32_t id, Args&&... args) {
    auto [it, made] = try_emplace_id(id, std::forward<Args>(args)...);
    if (!made) it->second = V{std::forward<Args>(args)...};
    return it->second;
  }
  template <class... Args>
  V& assign_hashed(std::string_view name, std::uint64_t hash, Args&&... args) {
    return assign_id(index_->intern(name, hash), std::forward<Args>(args)...);
  }
  V& operator[](std::string_view name) { return try_emplace(name).first->second; }

 private:
  static constexpr std::size_t chunk_capacity(std::size_t k) { return name_chunks::capacity(k); }

  std::uint32_t at_of(std::uint32_t id) const {
    if (id >= at_of_id_.size()) return size_;
    const std::uint32_t at = at_of_id_[id];
    return at == NameIndex::kNone ? size_ : at;
  }
  struct Stored {
    std::uint32_t id;  // the name's number in the index
    V value;
  };

  Stored& entry(std::uint32_t at) { return const_cast<Stored&>(std::as_const(*this).entry(at)); }
  const Stored& entry(std::uint32_t at) const {
    const name_chunks::Place place = name_chunks::place(at);
    return chunks_[place.chunk][place.offset];
  }

  NameIndex* index_ = nullptr;
  std::vector<std::vector<Stored>> chunks_;  // each filled up to its reserved room
  std::vector<std::uint32_t> at_of_id_;          // entry number by name number; kNone: absent
  std::uint32_t size_ = 0;
};

}  // namespace morvane
