// Fuzz target for the language server's readers of URIs and positions: any bytes go through
// the URI to path conversions, and as document text through the word and scope lookups. A URI
// this program writes must read back as a URI, and the path it came from must give one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lsp/text_position.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvane::lsp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)uri_to_path_string(text);
  (void)uri_parent_folder(text);
  (void)same_document_uri(text, text);
  if (auto path = url_to_file_path(text)) {
    const auto uri = path_to_file_uri(*path);
    if (!uri || !same_document_uri(*uri, *uri) || !url_to_file_path(*uri)) std::abort();
  }
  if (auto uri = path_to_file_uri(text); uri && !same_document_uri(*uri, *uri)) std::abort();
  const auto line = static_cast<std::uint32_t>(size % 7);
  const auto character = static_cast<std::uint32_t>(size % 23);
  if (auto word = word_at_position(text, line, character)) (void)scope_at_position(text, line, *word);
  (void)utf16_len_of_prefix(text, byte_offset_of_utf16(text, character));
  return 0;
}
