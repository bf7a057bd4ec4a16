// The images file (images.toml): the images the `image` command links from the outputs of a
// project's targets, each with an optional archive made first, as records, and the reader
// that maps the TOML text onto them. Paths are kept as written. Plain value types and pure
// functions: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/toml_value.hpp"
#include "support/result.hpp"

namespace morvane {

// An archive to make before the link, from the files that the named targets write.
struct Archive {
  std::string name;                  // path of the archive file
  std::vector<std::string> objects;  // target names, in member order

  friend bool operator==(const Archive&, const Archive&) = default;
};

// One [[image]]: the targets whose files it links, its archive, and its link settings.
struct Image {
  std::string name;
  std::vector<std::string> objects;  // target names; empty when absent
  std::optional<Archive> archive;
  std::optional<std::string> map;    // link map with REGION statements
  std::optional<std::string> entry;  // start symbol and root of the sweep
  std::string output;                // the image file; its extension chooses the format
  std::optional<std::string> sld;
  bool gc_sections = false;
  std::optional<std::string> report_discards;
  std::optional<std::string> export_labels;

  friend bool operator==(const Image&, const Image&) = default;
};

struct ImagesFile {
  std::vector<Image> image;  // in file order; empty without the key

  friend bool operator==(const ImagesFile&, const ImagesFile&) = default;
};

// Reads the text; other top-level keys than `image` are skipped. The error text is
// "line {l}, column {c}: {message}"; nothing of a failed read is kept.
Result<ImagesFile, std::string> parse_images_file(std::string_view text);

// One image: a table (`name` and `output` required), or an array of its ten values in key
// order (all but `objects` and `gc_sections` required).
Result<Image, TomlError> deserialize_image(const TomlValue& value);
// An archive: a table or an array of its two values, both required.
Result<Archive, TomlError> deserialize_archive(const TomlValue& value);

}  // namespace morvane
