// Texts shared by many records. SharedText: an immutable text that the records naming the
// same thing share (the file of every code chunk): copying one costs a reference count, not
// an allocation. The count is a plain number, not an atomic one: the records that share a
// text belong to one assembly on one thread, and a locked add and subtract for every chunk
// made and dropped cost more than the rest of its copy.
// LineStore: an append-only store of many small texts (the source line of every code chunk),
// kept in large blocks and named by a position, a number that its records keep in fewer bytes
// than a view; the texts stay valid while the store or any copy of it lives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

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
  // Where a text lies: blocks of kBlockSize positions follow each other, so that a position
  // finds its block by a division; a text longer than a block takes a run of them.
  using Position = std::uint64_t;
  static constexpr std::size_t kBlockSize = 64 * 1024;

  LineStore() = default;
  // A copy shares the blocks, so the positions either hands out stay valid; it writes its
  // own texts into blocks of its own, never into the shared room.
  LineStore(const LineStore& other) : owners_(other.owners_), bases_(other.bases_), last_(other.last_), last_at_(other.last_at_) {}
  LineStore& operator=(const LineStore& other) {
    owners_ = other.owners_;
    bases_ = other.bases_;
    last_ = other.last_;
    last_at_ = other.last_at_;
    block_ = nullptr;
    first_ = used_ = room_ = 0;
    return *this;
  }
  LineStore(LineStore&& other) noexcept { take(other); }
  LineStore& operator=(LineStore&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  // Keeps a lasting copy of the text; the same text twice in a row is stored once. Each
  // text is laid down after its length, seven bits to a byte, so that a position is all a
  // reader needs: most lines take one byte more.
  Position keep(std::string_view text) {
    if (!bases_.empty() && text == last_) return last_at_;
    std::uint8_t length[10];
    std::size_t length_size = 0;
    for (std::uint64_t n = text.size();; n >>= 7) {
      length[length_size++] = static_cast<std::uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
      if (n <= 0x7F) break;
    }
    const std::size_t need = length_size + text.size();
    if (need > room_ - used_) grow(need);
    char* place = block_ + used_;
    // Most lines are shorter than 128 bytes: their length is one byte, stored without a call.
    if (length_size == 1) *place = static_cast<char>(length[0]);
    else std::memcpy(place, length, length_size);
    if (!text.empty()) std::memcpy(place + length_size, text.data(), text.size());
    last_at_ = first_ + used_;
    last_ = std::string_view(place + length_size, text.size());
    used_ += need;
    return last_at_;
  }

  // The text kept at a position this store handed out; it stays put while the store or a
  // copy of it lives.
  std::string_view text(Position at) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bases_[at / kBlockSize] + at % kBlockSize);
    std::uint64_t size = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t byte = *p++;
      size |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) break;
    }
    return std::string_view(reinterpret_cast<const char*>(p), size);
  }

 private:
  void take(LineStore& other) {
    owners_ = std::move(other.owners_);
    bases_ = std::move(other.bases_);
    last_ = other.last_;
    last_at_ = other.last_at_;
    block_ = other.block_;
    first_ = other.first_;
    used_ = other.used_;
    room_ = other.room_;
    other.owners_.clear();
    other.bases_.clear();
    other.last_ = {};
    other.last_at_ = 0;
    other.block_ = nullptr;
    other.first_ = other.used_ = other.room_ = 0;
  }
  void grow(std::size_t need) {
    room_ = (std::max(kBlockSize, need) + kBlockSize - 1) / kBlockSize * kBlockSize;
    owners_.push_back(std::shared_ptr<char[]>(new char[room_]));
    block_ = owners_.back().get();
    first_ = bases_.size() * kBlockSize;
    for (std::size_t at = 0; at < room_; at += kBlockSize) bases_.push_back(block_ + at);
    used_ = 0;
  }

  std::vector<std::shared_ptr<char[]>> owners_;
  std::vector<const char*> bases_;  // the start of each block of positions
  std::string_view last_;           // the last text kept, at last_at_
  Position last_at_ = 0;
  char* block_ = nullptr;  // where this store writes: room_ bytes from position first_
  Position first_ = 0;
  std::size_t used_ = 0;
  std::size_t room_ = 0;
};

}  // namespace morvane
