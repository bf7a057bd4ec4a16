// ByteSink: where an output writer puts the bytes of one file. Writers build the
// whole file into a sink in memory first, so that the file on disk is replaced only
// once everything is known to be right. One sink per write; not shared between threads.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace morvane {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Each write returns the first failure of the sink (a default code on success);
  // after a failure further writes do nothing and return it again.
  virtual std::error_code write_bytes(std::span<const std::uint8_t> bytes) = 0;
  virtual std::error_code write_text(std::string_view text) = 0;
  // The same for bytes the writer gives up: a sink may keep them rather than copy them.
  virtual std::error_code write_owned(std::vector<std::uint8_t>&& bytes) { return write_bytes(bytes); }
};

// A sink that collects the bytes in memory; it never fails.
class MemorySink final : public ByteSink {
 public:
  std::error_code write_bytes(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::error_code write_text(std::string_view text) override {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return {};
  }
  std::error_code write_owned(std::vector<std::uint8_t>&& bytes) override {
    if (!bytes_.empty()) return write_bytes(bytes);
    bytes_ = std::move(bytes);
    return {};
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace morvane
