// A reference-counted value behind its own mutex, shared by every copy of one
// assembly's context. Each access holds the lock for one short step and never nests
// with another; a failure while it is held is a programming error, not a state to recover.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace morvane {

template <class T>
class SharedGuarded {
 public:
  SharedGuarded() : box_(std::make_shared<Box>()) {}
  // Moving shares like copying, so that a moved-from context still holds usable handles.
  SharedGuarded(const SharedGuarded&) = default;
  SharedGuarded(SharedGuarded&& other) noexcept : box_(other.box_) {}
  SharedGuarded& operator=(const SharedGuarded&) = default;
  SharedGuarded& operator=(SharedGuarded&& other) noexcept {
    box_ = other.box_;
    return *this;
  }

  // Runs f on the guarded value under the lock and gives its result.
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard<std::mutex> lock(box_->mutex);
    return std::forward<F>(f)(box_->value);
  }

  // Whether two handles lead to the same object.
  bool same_as(const SharedGuarded& other) const { return box_ == other.box_; }
  long holders() const { return box_.use_count(); }

 private:
  struct Box {
    std::mutex mutex;
    T value{};
  };
  std::shared_ptr<Box> box_;
};

}  // namespace morvane
