// A stack of tokens or line entries whose popped elements stay in storage, so that the next
// push assigns into an element that already owns buffers instead of building a new one. The
// statement cursor pushes a line's tokens and pops them one by one for every statement; with
// this container neither step allocates nor destroys anything once the first lines have run.
// A plain value, as thread-safe as a std::vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace morvane {

template <class T>
class ReuseStack {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  ReuseStack() = default;
  ReuseStack(const ReuseStack& other) { assign(other.begin(), other.end()); }
  ReuseStack(ReuseStack&& other) noexcept : items_(std::move(other.items_)), size_(other.size_) {
    other.items_.clear();
    other.size_ = 0;
  }
  ReuseStack& operator=(const ReuseStack& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  ReuseStack& operator=(ReuseStack&& other) noexcept {
    if (this == &other) return *this;
    items_ = std::move(other.items_);
    size_ = other.size_;
    other.items_.clear();
    other.size_ = 0;
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T& front() { return items_[0]; }
  const T& front() const { return items_[0]; }
  T& back() { return items_[size_ - 1]; }
  const T& back() const { return items_[size_ - 1]; }

  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  // The element a push fills: a spent one when there is one (its buffers kept), else a new one.
  T& push_slot() {
    ++pushes_;
    if (size_ < items_.size()) return items_[size_++];
    ++size_;
    return items_.emplace_back();
  }
  void push_back(const T& value) { push_slot() = value; }
  void push_back(T&& value) { push_slot() = std::move(value); }
  // The element stays in storage (spent) until a later push reuses it.
  void pop_back() { --size_; }
  // Pushes so far. While it has not moved since a pop, the popped element is still in its
  // spent slot, unchanged, and restore_popped() brings it back.
  std::uint64_t pushes() const { return pushes_; }
  void restore_popped() { ++size_; }
  void clear() { size_ = 0; }

  // Removes one element; the ones after it move down and the removed one becomes spent.
  void erase(T* at) {
    std::rotate(at, at + 1, end());
    --size_;
  }

  template <class It>
  void assign(It first, It last) {
    size_ = 0;
    for (; first != last; ++first) push_slot() = *first;
  }

 private:
  std::vector<T> items_;  // the first size_ are the stack; the rest are spent
  std::size_t size_ = 0;
  std::uint64_t pushes_ = 0;
};

}  // namespace morvane
