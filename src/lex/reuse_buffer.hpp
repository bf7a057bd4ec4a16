// A list of tokens or line entries whose dropped elements stay in storage, so that filling it
// again assigns into elements that already own buffers instead of building new ones. The
// statement cursor copies a replayed line's entries into one for every statement; with this
// container that copy neither allocates nor destroys anything once the first lines have run.
// A plain value, as thread-safe as a std::vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace morvane {

template <class T>
class ReuseBuffer {
 public:
  ReuseBuffer() = default;
  ReuseBuffer(const ReuseBuffer& other) { assign(other.begin(), other.end()); }
  ReuseBuffer(ReuseBuffer&& other) noexcept : items_(std::move(other.items_)), size_(other.size_) {
    other.items_.clear();
    other.size_ = 0;
  }
  ReuseBuffer& operator=(const ReuseBuffer& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  ReuseBuffer& operator=(ReuseBuffer&& other) noexcept {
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

  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

  // The element an append fills: a spent one when there is one (its buffers kept), else a new one.
  T& push_slot() {
    if (size_ < items_.size()) return items_[size_++];
    ++size_;
    return items_.emplace_back();
  }
  void push_back(const T& value) { push_slot() = value; }
  // A new first element; the others move up by one.
  T& push_front_slot() {
    push_slot();
    std::rotate(begin(), end() - 1, end());
    return items_[0];
  }
  // The elements stay in storage (spent) until a later append reuses them.
  void clear() { size_ = 0; }

  template <class It>
  void assign(It first, It last) {
    size_ = 0;
    for (; first != last; ++first) push_slot() = *first;
  }

 private:
  std::vector<T> items_;  // the first size_ are the list; the rest are spent
  std::size_t size_ = 0;
};

}  // namespace morvane
