// Fuzz target for the readers of the update check: any bytes go through the versions
// document's reader (JSON syntax, repeated keys, types, entries as maps or arrays) and, when it
// reads, through the notice rule; and through the state file's reader and writer. Any input
// must give a value or an error; the sanitizers catch a fault or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/update_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto feed = read_update_feed(text); feed.ok()) {
    for (const auto& [name, entry] : feed->tools) {
      if (auto notice = select_update_notice("stable", entry, ""))
        (void)printable_remote_text(notice->downloads_url);
    }
  }
  (void)render_update_state(parse_update_state(text));
  return 0;
}
