// Large pages for the C library's heap, for one run of the assembler (heap_pages.cpp).
#pragma once

namespace morvane {

// The environment variable that turns the large heap pages off: the value "off".
inline constexpr const char* kHeapPagesVariable = "MORVANE_HEAP_PAGES";
// The environment variable that leaves the heap's small-page part to be faulted in page by page.
inline constexpr const char* kHeapPrefaultVariable = "MORVANE_HEAP_PREFAULT";

// Makes the heap grow on 2 MiB pages from here on; called first thing in main. Does nothing in
// a build without it (the CMake option MORVANE_HEAP_PAGES), when the environment variable
// holds "off", or when an argument is `--lsp`: the language server runs for hours, and there
// its heap grows and shrinks on ordinary pages.
void prepare_heap_pages(int argc, const char* const* argv);

}  // namespace morvane
