// The link-map reader over any bytes. Besides not crashing or hanging, a map it accepts names
// each region once, and a map it refuses gives one error located in the map.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "link/link_map.hpp"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto regions = parse_link_map(std::string(reinterpret_cast<const char*>(data), size), "fuzz.map");
  if (regions.ok()) {
    std::set<std::string> names;
    for (const LinkMapRegion& region : *regions)
      if (!names.insert(region.name).second) std::abort();
    return 0;
  }
  const AsmDiagnostic& fault = regions.error();
  if (fault.severity != Severity::Error && fault.severity != Severity::FatalError) std::abort();
  if (fault.message.empty()) std::abort();
  return 0;
}
