/*
 * Reads the "image" entries of a TOML text into Image records. parse_images_file parses the text
 * and gives each element to deserialize_image, which accepts a table or a positional array and
 * sends each value through set_image_field; the archive field goes on to deserialize_archive,
 * which takes the same two forms. The first error ends the reading, and it stays a TomlError until
 * parse_images_file turns it into text.
 */
#include "project/images_file.hpp"

#include <array>
#include <bitset>

#include "project/toml_read.hpp"

namespace morvane {

namespace {

using Error = std::optional<TomlError>;

// Stores a successful read, or returns its error and leaves the field untouched. An empty result
// means success, so callers test for an error with a plain if.
template <class T>
Error assign(T& field, TomlResult<T> read) {
  if (!read) return std::move(read).error();
  field = std::move(read).value();
  return std::nullopt;
}

// Serves optional fields whose reader yields the bare T; the template above cannot deduce one T
// from both arguments in that case.
template <class T>
Error assign(std::optional<T>& field, TomlResult<T> read) {
  if (!read) return std::move(read).error();
  field = std::move(read).value();
  return std::nullopt;
}

// The position of a key here is its case number in set_image_field, its slot in the array form and
// the source of the constants below, so a change of order must be made in all of them.
constexpr std::array<std::string_view, 10> kImageKeys = {
    "name", "objects",     "archive",         "map",           "entry", "output",
    "sld",  "gc_sections", "report_discards", "export_labels",
};
constexpr std::size_t kImageName = 0, kImageObjects = 1, kImageOutput = 5, kImageGcSections = 7;

Error set_image_field(Image& image, std::size_t field, const TomlValue& v) {
  switch (field) {
    case 0:
      return assign(image.name, toml_read_string(v));
    case 1:
      return assign(image.objects, toml_read_strings(v));
    case 2:
      return assign(image.archive, deserialize_archive(v));
    case 3:
      return assign(image.map, toml_read_string(v));
    case 4:
      return assign(image.entry, toml_read_string(v));
    case 5:
      return assign(image.output, toml_read_string(v));
    case 6:
      return assign(image.sld, toml_read_string(v));
    case 7:
      return assign(image.gc_sections, toml_read_bool(v));
    case 8:
      return assign(image.report_discards, toml_read_string(v));
    default:
      return assign(image.export_labels, toml_read_string(v));
  }
}

}  // namespace

Result<Archive, TomlError> deserialize_archive(const TomlValue& value) {
  Archive archive;
  switch (value.kind) {
    case TomlValue::Kind::Table: {
      bool has_name = false, has_objects = false;
      for (const auto& entry : value.table) {
        Error e;
        if (entry.key == "name") {
          has_name = true;
          e = assign(archive.name, toml_read_string(entry.value));
        } else if (entry.key == "objects") {
          has_objects = true;
          e = assign(archive.objects, toml_read_strings(entry.value));
        }
        if (e) return Err{std::move(*e)};
      }
      // Required keys are checked after the loop, so a bad value is reported before a missing key.
      // Unknown keys are passed over without an error.
      if (!has_name) return Err{toml_missing_field(value.position, "name")};
      if (!has_objects) return Err{toml_missing_field(value.position, "objects")};
      return archive;
    }
    case TomlValue::Kind::Array: {
      const auto& elements = value.array;
      // Elements after the second are ignored.
      if (elements.size() < 2) {
        return Err{toml_length_error(value, elements.size(), "struct Archive with 2 elements")};
      }
      if (Error e = assign(archive.name, toml_read_string(elements[0]))) return Err{std::move(*e)};
      if (Error e = assign(archive.objects, toml_read_strings(elements[1]))) return Err{std::move(*e)};
      return archive;
    }
    case TomlValue::Kind::DateTime:
      // Reads as a table whose one key is unknown.
      return Err{toml_missing_field(value.position, "name")};
    default:
      return Err{toml_type_error(value, "struct Archive")};
  }
}

Result<Image, TomlError> deserialize_image(const TomlValue& value) {
  Image image;
  switch (value.kind) {
    case TomlValue::Kind::Table: {
      std::bitset<kImageKeys.size()> seen;
      for (const auto& entry : value.table) {
        for (std::size_t field = 0; field < kImageKeys.size(); ++field) {
          if (kImageKeys[field] != entry.key) continue;
          seen[field] = true;
          if (Error e = set_image_field(image, field, entry.value)) return Err{std::move(*e)};
        }
      }
      // Only name and output are required in a table; an empty table is reported for name, which
      // is tested first.
      if (!seen[kImageName]) return Err{toml_missing_field(value.position, "name")};
      if (!seen[kImageOutput]) return Err{toml_missing_field(value.position, "output")};
      return image;
    }
    case TomlValue::Kind::Array: {
      for (std::size_t field = 0; field < kImageKeys.size(); ++field) {
        if (field >= value.array.size()) {
          // Slots 1 and 7 raise no error of their own when absent, but the slots after them do, so
          // only an array of ten or more elements is accepted. One of 7 elements passes over slot
          // 7 and fails at slot 8.
          if (field == kImageObjects || field == kImageGcSections) continue;
          return Err{toml_length_error(value, field, "struct Image with 10 elements")};
        }
        if (Error e = set_image_field(image, field, value.array[field])) return Err{std::move(*e)};
      }
      return image;
    }
    case TomlValue::Kind::DateTime:
      return Err{toml_missing_field(value.position, "name")};
    default:
      return Err{toml_type_error(value, "struct Image")};
  }
}

Result<ImagesFile, std::string> parse_images_file(std::string_view text) {
  auto root = parse_toml(text);
  if (!root) return Err{toml_error_text(root.error())};
  ImagesFile file;
  const TomlValue* images = root->find("image");
  // A text without an "image" key is valid and gives an empty list.
  if (!images) return file;
  if (!images->is_array()) return Err{toml_error_text(toml_type_error(*images, "a sequence"))};
  file.image.reserve(images->array.size());
  for (const auto& element : images->array) {
    auto image = deserialize_image(element);
    // One bad element fails the whole call; the images read before it are dropped.
    if (!image) return Err{toml_error_text(image.error())};
    file.image.push_back(std::move(image).value());
  }
  return file;
}

}  // namespace morvane
