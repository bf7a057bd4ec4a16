// A linked image, ready for the output formats: the placed sections' bytes in a banked memory
// image, the link's symbols behind the writers' query interface, the header settings completed
// with what only placement knows, the `append` bytes that follow the image, and the layout the
// `tlx` writer reads. The record names no object-file type: the writers' side of the link
// (linked_image_write.cpp) works from it alone, beside the output formats.
// Built once per write from a settled link, which it borrows; read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/memory_model.hpp"
#include "context/output_kind.hpp"
#include "diag/diagnostic.hpp"
#include "expr/format_context.hpp"
#include "formats/linked_layout.hpp"
#include "link/link_header_settings.hpp"
#include "objfile/build_records.hpp"

namespace morvane {

struct LinkedImage {
  Emitter emitter;      // the linked bytes and their written marks
  std::string machine;  // the first object's device name
  std::unique_ptr<FormatContext> context;
  std::vector<LineRecord> line_records;  // statements and annotations; filled for the SLD file only
  LinkHeaderSettings header;           // the link's, with the NEX banks, entry bank and cfg completed
  std::vector<std::uint8_t> trailing;  // every kept `append` section, in link-set order
  LinkedLayout layout;                 // the sections as the `tlx` writer reads them
  std::uint16_t lowest_load = 0;       // the first address of the image
  std::uint16_t lowest_run = 0;        // the default entry
  std::uint32_t page_size = 1;         // the device's, 1 when it reports 0
};

// The bytes of the image file of `kind`. `entry` and `stack` are the header's PC and SP when
// known. A writer's error is the result.
Result<std::vector<std::uint8_t>, AsmDiagnostic> linked_image_file_bytes(const LinkedImage& image,
                                                                         OutputKind kind,
                                                                         std::string_view output_path,
                                                                         std::optional<std::uint16_t> entry,
                                                                         std::optional<std::uint16_t> stack);

// The SLD file of the image; `image_path` is the image it describes.
Result<std::vector<std::uint8_t>, AsmDiagnostic> linked_sld_file_bytes(const LinkedImage& image,
                                                                       std::string_view image_path,
                                                                       std::string_view sld_path);

// The labels export: the labels-file header (the image path, its path from the labels file's
// folder, the image file's digest, `built`) and one line per name, labels first, padded to one
// width. A negative constant is written as the negation of its magnitude, as in every labels
// file, so that INCLUDE reads it back.
using LabelLine = std::pair<std::string_view, std::int64_t>;
std::string linked_labels_file_text(const std::string& image_path, const std::string& labels_path,
                                    std::string_view built, std::span<const LabelLine> labels,
                                    std::span<const LabelLine> constants);
// The current UTC time as the labels header writes it.
std::string linked_labels_build_time();

// "cannot write `{}`: {}", a Fatal Error at the path.
AsmDiagnostic link_write_error(std::string_view path, std::error_code error);

}  // namespace morvane
