// A labels file read back as source: INCLUDE checks its header against the image it names and
// assembles its lines. The image is looked for next to the labels file, where nothing exists;
// a header naming an absolute path is passed over.
#include <cstdint>
#include <string>

#include "in_memory_assembly.hpp"
#include "support/labels_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (morvane::fuzz::may_name_absolute_path(text)) return 0;
  if (auto image = morvane::labels_file_header_value(text, "image"); image && image->front() == '/') return 0;
  morvane::fuzz::assemble_documents(
      {{"main.asm", "        INCLUDE \"game.labels\"\n"}, {"game.labels", std::move(text)}});
  return 0;
}
