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
#include "lsp/server_heap.hpp"

#include <cstddef>  // defines __GLIBC__ with the C library

#include <fmt/format.h>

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
#include <cstdint>
#include <cstdlib>
#endif

namespace morvane::lsp {

#ifdef MORVANE_SERVER_HEAP
namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
// Address space the heap takes at start and at each growth; memory counts only once touched.
constexpr std::size_t kReserve = std::size_t{256} << 20;
// Free memory at the heap's top beyond this goes back to the kernel (a document far larger
// than any before it); below it, it stays for the next analysis.
constexpr int kKeep = 1 << 30;

bool kept = false;
// A message was handled since the free memory was last given back.
bool used = false;
// The heap's addresses marked for 2 MiB pages so far end here.
std::uintptr_t advised_end = 0;

std::uintptr_t round_up(std::uintptr_t value) { return (value + kLargePage - 1) & ~(kLargePage - 1); }
std::uintptr_t round_down(std::uintptr_t value) { return value & ~(kLargePage - 1); }

std::uintptr_t heap_end() {
  void* const end = sbrk(0);
  return end == reinterpret_cast<void*>(-1) ? 0 : reinterpret_cast<std::uintptr_t>(end);
}

// Marks the whole 2 MiB pages between the last mark and the heap's end.
void advise_up_to_end() {
  const std::uintptr_t end = round_down(heap_end());
  if (end <= advised_end) return;
  if (madvise(reinterpret_cast<void*>(advised_end), end - advised_end, MADV_HUGEPAGE) == 0) advised_end = end;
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
  const std::uintptr_t start = heap_end();
  // No block is mapped on its own; the heap keeps what is freed and grows by the reserve.
  if (start == 0 || mallopt(M_MMAP_MAX, 0) == 0 || mallopt(M_TRIM_THRESHOLD, kKeep) == 0 ||
      mallopt(M_TOP_PAD, static_cast<int>(kReserve)) == 0)
    return "heap: the C library's defaults (its settings could not be changed)";
  kept = true;
  // The heap grows once now; what was touched before stays on small pages.
  advised_end = round_up(start);
  grow_by_reserve();
  return fmt::format("heap: kept between analyses, grown {} MiB at a time on 2 MiB pages ({}=off: the C library's "
                     "defaults)",
                     kReserve >> 20, kServerHeapVariable);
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
  advised_end = std::min(advised_end, round_up(heap_end()));
  grow_by_reserve();
}

#else

std::string keep_server_heap() { return "heap: the C library's defaults (not built with this C library)"; }
void advise_server_heap() {}
void release_server_heap() {}

#endif

}  // namespace morvane::lsp
