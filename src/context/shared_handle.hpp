// A reference-counted value behind its own lock (a mutex unless told otherwise), shared
// by every copy of one assembly's context. Each access holds the lock for one short step
// and never nests with another; a failure while it is held is a programming error, not a
// state to recover.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace morvane {

// A lock for steps of a few dozen instructions taken very often and almost never
// contended: taking it free costs one atomic exchange, where a mutex costs a library call
// each way. A waiting thread yields until the holder is done.
class SpinLock {
 public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire))
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

template <class T, class Lock = std::mutex>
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
    std::lock_guard<Lock> held(box_->lock);
    return std::forward<F>(f)(box_->value);
  }

  // Whether two handles lead to the same object.
  bool same_as(const SharedGuarded& other) const { return box_ == other.box_; }
  long holders() const { return box_.use_count(); }

 private:
  struct Box {
    Lock lock;
    T value{};
  };
  std::shared_ptr<Box> box_;
};

}  // namespace morvane
