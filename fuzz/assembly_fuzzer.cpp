// A whole assembly of one source file: every directive, macros and blocks, `!vesk` scripts under
// their usual limits, the decide and emit passes, and the `!test` blocks run on the simulator.
#include <cstdint>
#include <string>

#include "in_memory_assembly.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (morvane::fuzz::may_name_absolute_path(text)) return 0;
  morvane::fuzz::assemble_documents({{"main.asm", std::move(text)}});
  return 0;
}
