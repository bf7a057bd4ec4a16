// The language server's heap, kept from one analysis to the next.
//
// Every change assembles the whole unit again: an analysis of a 100,000-line document
// allocates and frees some hundred megabytes, and a document with hundreds of thousands of
// diagnostics builds vectors and a message text of tens of megabytes. With the C library's
// defaults each block above the mapping threshold is a mapping of its own, made and given
// back per analysis (a vector that doubles maps the next size and copies into it), and the
// heap's top is handed back whenever it is free: every analysis touches fresh pages again,
// one page fault per 4 KiB, which instruction counts never show and which the command line
// avoids with its heap on 2 MiB pages (heap_pages.cpp). Here everything comes from the one
// heap, freed memory stays for the next analysis, and the heap lies on 2 MiB pages as it
// grows. While the editor sends changes, resident memory stays at the largest analysis so
// far; once the server has had no message for a while, the free memory goes back to the
// kernel (release_server_heap). Where a step fails,
// the server runs with the library's defaults; MORVANE_LSP_HEAP=off keeps them too.
//
// A fresh page is zeroed by the kernel when first touched, and a first analysis of a large
// document touches hundreds of megabytes: under a virtual machine zeroing took a third of the
// time to the first diagnostics of a 200,000-line document. While an analysis runs, a helper
// thread faults in (MADV_POPULATE_WRITE) what the heap grows by, ahead of the analysis, so
// that the zeroing runs beside it. The heap then grows 16 MiB at a time, not 256 MiB: what
// lies faulted in beyond the analysis's top stays below that (a vector's unused capacity is
// faulted in too).
// MORVANE_LSP_PREFAULT=off leaves the pages to be faulted in as used, the heap growing 256 MiB
// at a time.
#include "lsp/server_heap.hpp"

#include <cstddef>  // defines __GLIBC__ with the C library

#include <fmt/format.h>

#include "support/populate_write.hpp"
#include "support/speed_switch.hpp"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(memory_sanitizer)
#define MORVANE_SERVER_HEAP 1
#endif
#else
#define MORVANE_SERVER_HEAP 1
#endif
#endif

#ifdef MORVANE_SERVER_HEAP
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#endif

namespace morvane::lsp {

#ifdef MORVANE_SERVER_HEAP
namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
// Address space the heap takes at start and at each growth; memory counts only once touched.
constexpr std::size_t kReserve = std::size_t{256} << 20;
// The same while a helper faults the heap in ahead of each analysis.
constexpr std::size_t kPrefaultReserve = std::size_t{16} << 20;
// Free memory at the heap's top beyond this goes back to the kernel (a document far larger
// than any before it); below it, it stays for the next analysis.
constexpr int kKeep = 1 << 30;

bool kept = false;
// A message was handled since the free memory was last given back.
bool used = false;
// Guards advised_end, which the helper moves too.
std::mutex advise_mutex;
// The heap's addresses marked for 2 MiB pages so far end here.
std::uintptr_t advised_end = 0;

std::uintptr_t round_up(std::uintptr_t value) { return (value + kLargePage - 1) & ~(kLargePage - 1); }
std::uintptr_t round_down(std::uintptr_t value) { return value & ~(kLargePage - 1); }

std::uintptr_t heap_end() {
  void* const end = sbrk(0);
  return end == reinterpret_cast<void*>(-1) ? 0 : reinterpret_cast<std::uintptr_t>(end);
}

// Marks the whole 2 MiB pages between the last mark and the heap's end; returns where the
// marked part ends.
std::uintptr_t advise_up_to_end() {
  std::lock_guard lock(advise_mutex);
  const std::uintptr_t end = round_down(heap_end());
  if (end > advised_end &&
      madvise(reinterpret_cast<void*>(advised_end), end - advised_end, MADV_HUGEPAGE) == 0)
    advised_end = end;
  return advised_end;
}

// The helper thread: while an analysis runs, it faults in the pages the heap grows by, 2 MiB
// at a time, and looks again every millisecond for the heap to have grown.
class Prefaulter {
 public:
  void start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  ~Prefaulter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool running() const { return thread_.joinable(); }
  // On: the helper starts from the heap's end as it is. Off: returns once the helper has stopped
  // touching the heap, so that the heap may be trimmed.
  void set_active(bool on) {
    std::unique_lock lock(mutex_);
    // What the heap held before the analysis started was faulted in by the analyses before
    // it, if they used it: only what the heap grows by is faulted in ahead.
    if (on) {
      from_ = round_up(heap_end());
      ++analyses_;
    }
    active_ = on;
    changed_.notify_all();
    if (!on) changed_.wait(lock, [this] { return !busy_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    std::uintptr_t faulted_end = 0;
    std::uint64_t analysis = 0;
    while (!stop_) {
      if (!active_) {
        changed_.wait(lock, [this] { return stop_ || active_; });
        continue;
      }
      if (analysis != analyses_) {
        analysis = analyses_;
        faulted_end = from_;
      }
      busy_ = true;
      lock.unlock();
      const std::uintptr_t end = advise_up_to_end();
      while (faulted_end < end && active_.load(std::memory_order_relaxed)) {
        madvise(reinterpret_cast<void*>(faulted_end), kLargePage, kPopulateWrite);
        faulted_end += kLargePage;
      }
      lock.lock();
      busy_ = false;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stop_ || !active_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> active_{false};
  bool busy_ = false;
  bool stop_ = false;
  std::uintptr_t from_ = 0;     // where the running analysis's faulting in starts
  std::uint64_t analyses_ = 0;  // analyses started
  std::thread thread_;
};

Prefaulter& prefaulter() {
  static Prefaulter helper;
  return helper;
}

// Makes the heap's top block larger than it is, which grows the heap by the reserve of
// untouched address space (the top pad), and marks that for 2 MiB pages.
void grow_by_reserve() {
  if (void* block = std::malloc(mallinfo2().keepcost + kLargePage)) std::free(block);
  advise_up_to_end();
}

}  // namespace

std::string keep_server_heap() {
  if (!speed_switch_on(kServerHeapVariable))
    return fmt::format("heap: the C library's defaults ({}=off)", kServerHeapVariable);
  const bool prefault = speed_switch_on(kServerPrefaultVariable);
  const std::size_t reserve = prefault ? kPrefaultReserve : kReserve;
  const std::uintptr_t start = heap_end();
  // No block is mapped on its own; the heap keeps what is freed and grows by the reserve.
  if (start == 0 || mallopt(M_MMAP_MAX, 0) == 0 || mallopt(M_TRIM_THRESHOLD, kKeep) == 0 ||
      mallopt(M_TOP_PAD, static_cast<int>(reserve)) == 0)
    return "heap: the C library's defaults (its settings could not be changed)";
  kept = true;
  // The heap grows once now; what was touched before stays on small pages.
  advised_end = round_up(start);
  grow_by_reserve();
  const std::string line = fmt::format("heap: kept between analyses, grown {} MiB at a time on 2 MiB pages ({}=off: the "
                                       "C library's defaults)",
                                       reserve >> 20, kServerHeapVariable);
  if (!prefault)
    return line + fmt::format("; faulted in as used ({}=off)", kServerPrefaultVariable);
  prefaulter().start();
  return line + fmt::format("; faulted in ahead of each analysis by a helper thread ({}=off: as used, grown {} MiB "
                            "at a time)",
                            kServerPrefaultVariable, kReserve >> 20);
}

HeapPrefault::HeapPrefault() {
  if (kept && prefaulter().running()) prefaulter().set_active(true);
}

HeapPrefault::~HeapPrefault() {
  if (kept && prefaulter().running()) prefaulter().set_active(false);
}

void advise_server_heap() {
  if (!kept) return;
  used = true;
  advise_up_to_end();
}

void release_server_heap() {
  if (!kept || !used) return;
  used = false;
  malloc_trim(0);
  // The trim moved the heap's end down: the next growth is marked again from there.
  {
    std::lock_guard lock(advise_mutex);
    advised_end = std::min(advised_end, round_up(heap_end()));
  }
  grow_by_reserve();
}

#else

std::string keep_server_heap() { return "heap: the C library's defaults (not built with this C library)"; }
HeapPrefault::HeapPrefault() {}
HeapPrefault::~HeapPrefault() {}
void advise_server_heap() {}
void release_server_heap() {}

#endif

}  // namespace morvane::lsp
