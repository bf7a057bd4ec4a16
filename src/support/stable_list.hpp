// A growing sequence whose elements never move: they live in fixed blocks of many elements,
// so appending costs one allocation per block (a std::deque of large records allocates one
// node per element) and references stay valid while the list grows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace morvane {

template <typename T, std::size_t BlockSize = 128>
class StableList {
  static_assert(BlockSize > 0);

 public:
  // Walks the elements by pointer, looking the block up only where one ends: a pass over
  // the list costs a compare and an increment per element. The index orders iterators.
  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;
    using List = std::conditional_t<Const, const StableList, StableList>;

    Iter() = default;
    Iter(List* list, std::size_t index) : list_(list), index_(index), at_(list->element_at(index)) {}
    operator Iter<true>() const { return Iter<true>(list_, index_); }

    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    reference operator[](difference_type n) const { return (*list_)[index_ + n]; }
    Iter& operator++() {
      ++index_;
      if (index_ % BlockSize != 0) ++at_;
      else at_ = list_->element_at(index_);
      return *this;
    }
    Iter operator++(int) { Iter old = *this; ++*this; return old; }
    Iter& operator--() { return *this -= 1; }
    Iter operator--(int) { Iter old = *this; --*this; return old; }
    Iter& operator+=(difference_type n) {
      index_ += n;
      at_ = list_->element_at(index_);
      return *this;
    }
    Iter& operator-=(difference_type n) { return *this += -n; }
    friend Iter operator+(Iter it, difference_type n) { return it += n; }
    friend Iter operator+(difference_type n, Iter it) { return it += n; }
    friend Iter operator-(Iter it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iter& a, const Iter& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const Iter& a, const Iter& b) { return a.index_ <=> b.index_; }

   private:
    List* list_ = nullptr;
    std::size_t index_ = 0;
    pointer at_ = nullptr;  // the element at index_; null past the last block
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  using value_type = T;

  StableList() = default;
  StableList(StableList&& other) noexcept
      : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
  StableList& operator=(StableList&& other) noexcept {
    if (this != &other) {
      clear();
      blocks_ = std::move(other.blocks_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  StableList(const StableList& other) {
    for (const T& element : other) push_back(element);
  }
  StableList& operator=(const StableList& other) {
    if (this != &other) {
      StableList copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  ~StableList() { clear(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t i) { return slot(i); }
  const T& operator[](std::size_t i) const { return const_cast<StableList*>(this)->slot(i); }
  T& front() { return slot(0); }
  const T& front() const { return (*this)[0]; }
  T& back() { return slot(size_ - 1); }
  const T& back() const { return (*this)[size_ - 1]; }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == blocks_.size() * BlockSize) blocks_.push_back(std::unique_ptr<Block>(new Block));
    T* place = &slot(size_);
    new (place) T(std::forward<Args>(args)...);
    ++size_;
    return *place;
  }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void push_back(const T& value) { emplace_back(value); }

  void clear() {
    // Block by block: the elements of one lie side by side.
    for (std::size_t first = 0; first < size_; first += BlockSize) {
      T* const block = element_at(first);
      const std::size_t count = std::min(BlockSize, size_ - first);
      for (std::size_t i = 0; i < count; ++i) block[i].~T();
    }
    size_ = 0;
    blocks_.clear();
  }
  void shrink_to_fit() { blocks_.resize((size_ + BlockSize - 1) / BlockSize); }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }
  auto rbegin() { return std::reverse_iterator<iterator>(end()); }
  auto rend() { return std::reverse_iterator<iterator>(begin()); }
  auto rbegin() const { return std::reverse_iterator<const_iterator>(end()); }
  auto rend() const { return std::reverse_iterator<const_iterator>(begin()); }

 private:
  struct Block {
    alignas(T) std::byte bytes[sizeof(T) * BlockSize];
  };
  T& slot(std::size_t i) {
    return *std::launder(reinterpret_cast<T*>(blocks_[i / BlockSize]->bytes + sizeof(T) * (i % BlockSize)));
  }
  // Where element i lies or would lie; null when its block does not exist.
  T* element_at(std::size_t i) const {
    if (i / BlockSize >= blocks_.size()) return nullptr;
    return std::launder(reinterpret_cast<T*>(blocks_[i / BlockSize]->bytes + sizeof(T) * (i % BlockSize)));
  }

  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace morvane
