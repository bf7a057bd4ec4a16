#include "lsp/server_heap.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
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

}  // namespace
}  // namespace morvane::lsp
