// Fuzz target for the readers of project and images files: any bytes go through the project
// file's load (UTF-8 check, TOML parse with its nesting and syntax checks, the records of every
// section, the deprecation and unknown-key warnings) and through the images-file reader. Any
// input must give a value or an error; the sanitizers catch a fault, a leak or a stack overflow.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "project/images_file.hpp"
#include "project/project_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto file = load_project_text(text, "morvane.toml"); file.ok() && file->defines) {
    for (const auto& [name, value] : *file->defines) (void)toml_notation(value);
  }
  (void)parse_images_file(text);
  return 0;
}
