// The kernel's request to fault a range of pages in as written, in one call (Linux 5.14), by
// its number where the C library's headers are older than the kernel. A kernel without it
// refuses the request, and the pages are faulted in as they are used.
#pragma once

#include <sys/mman.h>

namespace morvane {

#ifdef MADV_POPULATE_WRITE
inline constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
inline constexpr int kPopulateWrite = 23;
#endif

}  // namespace morvane
