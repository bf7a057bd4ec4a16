// The language server's heap between analyses (server_heap.cpp).
#pragma once

#include <string>

namespace morvane::lsp {

// The environment variable that turns the kept heap off: the value "off".
inline constexpr const char* kServerHeapVariable = "MORVANE_LSP_HEAP";
// The environment variable that leaves the kept heap's pages to be faulted in as used: "off".
inline constexpr const char* kServerPrefaultVariable = "MORVANE_LSP_PREFAULT";

// Makes the C library keep the memory one analysis frees for the next, in one heap that grows
// on 2 MiB pages, instead of mapping large blocks afresh and handing freed memory back to the
// kernel after each analysis. Called once, before the server reads its first message; returns
// the line the server's verbose log shows (what was set up, or why not).
std::string keep_server_heap();

// While one lives, a helper thread faults the kept heap's pages in ahead of the analysis
// (kServerPrefaultVariable); one lives around each analysis. Does nothing when the heap is not
// kept or the helper is switched off.
class HeapPrefault {
 public:
  HeapPrefault();
  ~HeapPrefault();
  HeapPrefault(const HeapPrefault&) = delete;
  HeapPrefault& operator=(const HeapPrefault&) = delete;
};

// Marks the part of the heap grown since the last call for 2 MiB pages; called after each
// message handled. Does nothing when the heap is not kept.
void advise_server_heap();

// How long the server waits with no message before it gives its free memory back.
inline constexpr int kServerIdleMilliseconds = 2000;

// When the server has waited that long: hands the heap's free memory back to the kernel, so
// that a server left idle holds what its documents need, not what its largest analysis took.
// Does nothing when the heap is not kept or nothing was handled since the last call.
void release_server_heap();

}  // namespace morvane::lsp
