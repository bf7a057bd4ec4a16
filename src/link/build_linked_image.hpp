// Building the linked image of a settled link and writing it: the flat run of the sections
// outside fixed pages, the fixed pages written straight into their banks, the header settings
// completed, and the file put in place whole or not at all, so that a failure leaves an
// earlier file as it was. Reads the settled link only; one image per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "link/linked_image.hpp"
#include "link/settled_link.hpp"

namespace morvane {

// The image. `output_path` is only the file that an error names. `tlx` when the image will be
// written as a `tlx` file (banked labels then have no page).
Result<LinkedImage, AsmDiagnostic> build_linked_image(const SettledLink& link, std::string_view output_path,
                                                      bool tlx);

// Writes the image file of `kind`: "cannot create `{}`: {}" when it cannot be made (checked
// before anything is built), else the image's or writer's error, or "cannot write `{}`: {}".
// The entry and stack addresses, when given, override the objects' `!nex pc` and `!nex sp`.
Result<void, AsmDiagnostic> write_linked_image(const SettledLink& link, OutputKind kind,
                                               std::string_view output_path,
                                               std::optional<std::uint16_t> entry,
                                               std::optional<std::uint16_t> stack);

// Writes the SLD file of the link's image the same way.
Result<void, AsmDiagnostic> write_linked_sld(const SettledLink& link, std::string_view sld_path,
                                             std::string_view image_path, bool tlx);

// Puts `bytes` at `path` whole; any failure is "cannot write `{}`: {}".
Result<void, AsmDiagnostic> write_link_side_file(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace morvane
