#include "lsp/server_heap.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace morvane::lsp {
namespace {

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What one analysis frees stays for the next; once the server is idle it goes back to the
// kernel. (Each test runs in a process of its own, so the settings touch no other test.)
TEST(ServerHeap, KeepsFreedMemoryUntilIdle) {
  if (keep_server_heap().find("kept between analyses") == std::string::npos)
    GTEST_SKIP() << "the heap is not kept in this build or environment";
  const long before = resident_kib();
  {
    std::vector<char> analysis(std::size_t{64} << 20, 1);
    advise_server_heap();
  }
  EXPECT_GT(resident_kib() - before, 48 * 1024) << "the freed block should stay resident";
  release_server_heap();
  EXPECT_LT(resident_kib() - before, 16 * 1024) << "an idle server should give it back";
  // Once given back, nothing more to give until a message is handled again.
  release_server_heap();
}

// While an analysis runs, a helper faults in what the heap grows by before anything touches
// it; what the heap held before, and anything with no analysis running, it leaves alone.
TEST(ServerHeap, FaultsInOnlyWhatTheHeapGrowsByDuringAnAnalysis) {
  if (keep_server_heap().find("ahead of each analysis") == std::string::npos)
    GTEST_SKIP() << "no helper faults the heap in, in this build or environment";
  // The block allocated during the analysis may start in the heap's top part from before it:
  // what lies past that part is still most of it.
  constexpr long kEarlierKib = 32 * 1024;
  constexpr long kGrownKib = 64 * 1024;
  const long before = resident_kib();
  void* const earlier = std::malloc(std::size_t{kEarlierKib} << 10);
  ASSERT_NE(earlier, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LT(resident_kib() - before, 8 * 1024) << "no analysis runs: nothing is faulted in";
  void* grown = nullptr;
  {
    const HeapPrefault analysis;
    grown = std::malloc(std::size_t{kGrownKib} << 10);
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 300 && resident_kib() - before < kGrownKib / 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(resident_kib() - before, kGrownKib / 2) << "the block the heap grew by should be in place";
  }
  EXPECT_LT(resident_kib() - before, kGrownKib + kEarlierKib) << "the block from before the analysis stays untouched";
  std::free(grown);
  std::free(earlier);
}

}  // namespace
}  // namespace morvane::lsp
