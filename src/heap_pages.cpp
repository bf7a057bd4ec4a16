// Large pages for the C library's heap, set up first thing in main, before the assembly
// allocates much.
//
// An assembly touches megabytes of fresh heap in a few milliseconds; on 4 KiB pages that is
// one page fault per 4 KiB, about a tenth of the time of a 25,000-line assembly. The kernel
// backs an anonymous range with 2 MiB pages when the program asks for them (MADV_HUGEPAGE)
// and only where no 4 KiB page is in place yet. glibc's heap grows at the program break,
// densely, lowest addresses first, so resident memory follows the heap's high-water mark in
// 2 MiB steps.
//
// Start-up allocations have already touched the first pages of the heap. The heap is made
// to grow once, by a large reserve of address space, behind a block that is never touched or
// freed and that ends 512 KiB below a 2 MiB boundary. Those 512 KiB stay on small pages, so
// that a small assembly takes no large page at all; from the boundary on the heap lies on
// pages nothing has touched, which are marked for large pages. Everything here only affects
// speed and resident memory: where a step fails, the heap stays on small pages.
//
// The small-page part is faulted in with one request (MADV_POPULATE_WRITE) rather than page by
// page as the assembly first writes each: under a virtual machine a page fault costs tens of
// microseconds, and any assembly beyond a few hundred lines uses all 128 pages (the variable
// MORVANE_HEAP_PREFAULT=off leaves them to be faulted in as used).
#include "heap_pages.hpp"

#include <cstddef>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__) && defined(MORVANE_HEAP_PAGES)
#define MORVANE_HEAP_PAGES_BUILT 1
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/populate_write.hpp"
#include "support/speed_switch.hpp"
#endif

namespace morvane {

namespace {

#ifdef MORVANE_HEAP_PAGES_BUILT

bool wanted(int argc, const char* const* argv) {
  if (!speed_switch_on(kHeapPagesVariable)) return false;
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--lsp") return false;
  return true;
}

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
// Address space the heap takes at each growth; memory counts only once touched.
constexpr int kReserve = 256 << 20;
// Blocks up to this size stay in the heap (and on its large pages) rather than in mappings
// of their own.
constexpr int kMapThreshold = 32 << 20;
// The heap's first part stays on small pages: a small assembly then takes no large page at
// all, and a larger one fills its large pages further before it needs one more.
constexpr std::uintptr_t kSmallPart = std::uintptr_t{512} << 10;

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t unit) { return (value + unit - 1) & ~(unit - 1); }

void use_large_heap_pages() {
  if (mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 0 || mallopt(M_TRIM_THRESHOLD, kReserve) == 0 ||
      mallopt(M_TOP_PAD, kReserve) == 0)
    return;
  // The heap's top block ends at the break: its size is what mallinfo2 reports as releasable.
  const auto brk_now = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const struct mallinfo2 info = mallinfo2();
  // A profiler that replaces malloc (valgrind's tools) reports no heap: nothing to prepare.
  if (brk_now == static_cast<std::uintptr_t>(-1) || info.arena == 0 || info.keepcost > brk_now) return;
  const std::uintptr_t top = brk_now - info.keepcost;
  // The never-used block reaches from the top block's start to the small-page part below a
  // 2 MiB boundary past the break; the heap's new top block, and its header, start there.
  const std::uintptr_t fresh = round_up(brk_now + kSmallPart, kLargePage);
  const std::uintptr_t spacer = fresh - kSmallPart - top;
  if ((top & 15) != 0 || spacer < 64) return;
  // glibc rounds a request up to a multiple of 16 with 8 bytes of header.
  void* const block = std::malloc(spacer - 8);
  if (block == nullptr) return;
  const auto grown = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (reinterpret_cast<std::uintptr_t>(block) != top + 16 || grown <= fresh + kLargePage) return;
  madvise(reinterpret_cast<void*>(fresh), (grown - fresh) & ~(kLargePage - 1), MADV_HUGEPAGE);
  // A kernel without the request (before 5.14) faults the pages in as they are used.
  if (speed_switch_on(kHeapPrefaultVariable))
    madvise(reinterpret_cast<void*>(fresh - kSmallPart), kSmallPart, kPopulateWrite);
}
#endif

}  // namespace

void prepare_heap_pages(int argc, const char* const* argv) {
#ifdef MORVANE_HEAP_PAGES_BUILT
  if (wanted(argc, argv)) use_large_heap_pages();
#else
  (void)argc;
  (void)argv;
#endif
}

}  // namespace morvane
