// The writers' side of a link: a LinkedImage handed to the output formats through the same
// writer input an assembly fills. This file sees the formats and the build records and
// nothing of the link set: the image carries all the writers need.
#include <fmt/format.h>

#include "context/device.hpp"
#include "formats/labels_file.hpp"
#include "formats/output_format.hpp"
#include "formats/sld_writer.hpp"
#include "link/linked_image.hpp"

namespace morvane {

namespace {

// Copies the address into the setting when there is one. With none, the setting keeps its
// default-constructed value, which is how an absent entry point or stack reaches the writers.
EvaluatedSetting setting_of(std::optional<std::uint16_t> address) {
  EvaluatedSetting setting;
  if (address) setting.value = *address;
  return setting;
}

// The writer input of a linked image; it borrows the image.
FormatInput format_input(const LinkedImage& image, std::string_view source_path, std::string_view output_path,
                         std::optional<std::uint16_t> entry, std::optional<std::uint16_t> stack) {
  FormatInput input;
  input.sp = setting_of(stack);
  input.pc = setting_of(entry);
  // Memory, symbols, line records, header and layout go in as pointers into the image, so the
  // image must outlive the input and stay in place while a writer reads it. The two paths are
  // copied into strings.
  input.memory = &image.emitter.memory;
  input.symbols = image.context.get();
  // A machine name that matches no device becomes Device::Unknown instead of failing the write.
  input.device = device_from_name(image.machine).value_or(Device::Unknown);
  input.source_path = std::string(source_path);
  input.output_path = std::string(output_path);
  input.line_records = &image.line_records;
  input.image_header = &image.header.nex;
  input.trailing_bytes = image.trailing;
  input.slot_pages = kDefaultSlotPages;
  // The base is the lowest load address and the default entry the lowest run address; they can
  // differ when a section runs somewhere other than where it is loaded.
  input.base_address = image.lowest_load;
  input.default_entry = image.lowest_run;
  input.linked_layout = &image.layout;
  return input;
}

}  // namespace

// Looks up the writer for `kind`, fills one input and collects the output in memory. A kind
// without a writer, or a failed write, returns an error and no partial bytes.
Result<std::vector<std::uint8_t>, AsmDiagnostic> linked_image_file_bytes(const LinkedImage& image,
                                                                         OutputKind kind,
                                                                         std::string_view output_path,
                                                                         std::optional<std::uint16_t> entry,
                                                                         std::optional<std::uint16_t> stack) {
  const std::unique_ptr<OutputFormat> format = find_output_format(kind);
  if (!format)
    return Err{diag_error_str(
        fmt::format("output format `{}` is not enabled in this build", output_kind_name(kind)), "")};
  const FormatInput input = format_input(image, output_path, output_path, entry, stack);
  MemorySink sink;
  if (auto written = format->write(sink, input); !written) return Err{std::move(written).error()};
  return sink.take();
}

Result<std::vector<std::uint8_t>, AsmDiagnostic> linked_sld_file_bytes(const LinkedImage& image,
                                                                       std::string_view image_path,
                                                                       std::string_view sld_path) {
  // The image's path serves as the source path here, and entry and stack are both left unset.
  const FormatInput input = format_input(image, image_path, sld_path, std::nullopt, std::nullopt);
  MemorySink sink;
  if (auto written = write_sld(sink, input); !written) return Err{std::move(written).error()};
  return sink.take();
}

std::string linked_labels_file_text(const std::string& image_path, const std::string& labels_path,
                                    std::string_view built, std::span<const LabelLine> labels,
                                    std::span<const LabelLine> constants) {
  std::size_t longest = 0;
  for (const auto lines : {labels, constants})
    for (const auto& [name, value] : lines) longest = std::max(longest, name.size());
  // Both lists share one column, one wider than the longest name: names of 3 and 7 characters give
  // 8. With no names at all it is 0.
  const std::size_t width = labels.empty() && constants.empty() ? 0 : longest + 1;
  std::string relative = path_relative_to(labels_path, image_path);
  // An empty relative path is passed on as none.
  std::string text =
      labels_file_header(image_path, relative.empty() ? std::nullopt : std::optional(std::move(relative)),
                         file_blake3_hex(image_path), built);
  for (const auto lines : {labels, constants})
    for (const auto& [name, value] : lines) text += format_label_line(name, width, ExprValue(value));
  return text;
}

std::string linked_labels_build_time() { return labels_build_time_now(); }

AsmDiagnostic link_write_error(std::string_view path, std::error_code error) {
  return output_write_error(path, error);
}

}  // namespace morvane
