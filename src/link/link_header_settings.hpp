// The image-header settings of a link, as the image writer reads them: a plain record that
// names no object-file type, so that the writers' side of the link can include it.
// A plain value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "assembler/image_header.hpp"
#include "formats/linked_layout.hpp"
#include "objfile/build_option_tags.hpp"

namespace morvane {

struct LinkHeaderSettings {
  // The NEX header settings, from their defaults (border 7, core 2.0.28, ram 1). A version
  // choice is recorded in `version_at` without a file or line of its own.
  ImageHeaderSettings nex;
  // Symbol names that the image writer turns into values once the link is placed.
  std::optional<std::string> nex_pc;
  std::optional<std::string> nex_sp;
  std::optional<std::string> nex_entry;  // sets the entry bank byte
  std::optional<std::string> nex_cfg;    // sets the file-handle word
  TlxSettings tlx;
};

}  // namespace morvane
