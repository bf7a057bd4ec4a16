// Texts shared by many records. SharedText: an immutable text that the records naming the
// same thing share (the file of every code chunk): copying one costs a reference count, not
// an allocation. The count is a plain number, not an atomic one: the records that share a
// text belong to one assembly on one thread, and a locked add and subtract for every chunk
// made and dropped cost more than the rest of its copy.
// LineStore: an append-only store of many small texts (the source line of every code chunk),
// kept in large blocks and handed out as views that stay valid while the store or any copy of
// it lives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) : block_(new Block{1, std::move(text)}) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedText() { release(); }

  const std::string& str() const { return block_ ? block_->text : no_text(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return str().empty(); }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.block_ == b.block_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }

 private:
  // The count lives with the text: a handle is one pointer, which matters in records kept
  // by the ten thousand, and one allocation makes a text.
  struct Block {
    std::size_t refs;
    std::string text;
  };
  void retain() const {
    if (block_) ++block_->refs;
  }
  void release() {
    if (block_ && --block_->refs == 0) delete block_;
  }
  static const std::string& no_text() {
    static const std::string none;
    return none;
  }
  Block* block_ = nullptr;
};

class LineStore {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  LineStore() = default;
  // A copy shares the blocks, so the views either hands out stay valid; it writes its own
  // texts into blocks of its own, never into the shared room.
  LineStore(const LineStore& other) : blocks_(other.blocks_), last_(other.last_) {}
  LineStore& operator=(const LineStore& other) {
    blocks_ = other.blocks_;
    last_ = other.last_;
    used_ = room_ = 0;
    return *this;
  }
  LineStore(LineStore&& other) noexcept
      : blocks_(std::move(other.blocks_)), last_(other.last_), used_(other.used_), room_(other.room_) {
    other.forget();
  }
  LineStore& operator=(LineStore&& other) noexcept {
    if (this != &other) {
      blocks_ = std::move(other.blocks_);
      last_ = other.last_;
      used_ = other.used_;
      room_ = other.room_;
      other.forget();
    }
    return *this;
  }

  // A lasting copy of the text; the same text twice in a row is stored once.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text == last_) return last_;
    if (text.size() > room_ - used_) grow(text.size());
    char* place = blocks_.back().get() + used_;
    std::memcpy(place, text.data(), text.size());
    used_ += text.size();
    last_ = std::string_view(place, text.size());
    return last_;
  }

 private:
  void forget() {
    blocks_.clear();
    last_ = {};
    used_ = room_ = 0;
  }
  void grow(std::size_t need) {
    room_ = std::max(kBlockSize, need);
    blocks_.push_back(std::shared_ptr<char[]>(new char[room_]));
    used_ = 0;
  }

  std::vector<std::shared_ptr<char[]>> blocks_;
  std::string_view last_;
  std::size_t used_ = 0;
  std::size_t room_ = 0;
};

}  // namespace morvane
