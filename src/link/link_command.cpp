/*
 * Runs a whole link, from input paths to the image and its side files. link_command refuses
 * clashing paths before it reads anything, loads the inputs, hands them to link_objects, and
 * passes the settled link to the writers by const reference. The text builders only return strings
 * and leave the writing to write_side_file, so they can be called without touching the disk. Each
 * step hands its diagnostic straight back, and later steps then do not run.
 */
#include "link/link_command.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "link/build_linked_image.hpp"
#include "objfile/container_file.hpp"
#include "support/output_clash.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// Views the text as bytes without copying it, so `text` has to outlive the call.
Result<void, AsmDiagnostic> write_side_file(const std::string& path, std::string_view text) {
  return write_link_side_file(path,
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Keeps the inputs in command-line order and stops at the first unreadable one, dropping those
// already loaded.
Result<std::vector<LinkInput>, AsmDiagnostic> read_inputs(std::span<const std::string> paths) {
  std::vector<LinkInput> inputs;
  inputs.reserve(paths.size());
  for (const std::string& path : paths) {
    auto bytes = read_container_file(path, ContainerExpected::Either);
    if (!bytes) return Err{diag_fatal(path, fmt::format("cannot read `{}`: {}", path, bytes.error()))};
    inputs.push_back(LinkInput{path, std::move(*bytes)});
  }
  return inputs;
}

// No output may replace an input object or archive, nor an earlier output of this link.
std::optional<std::string> refuse_clashing_files(std::span<const std::string> inputs, const std::string& output,
                                                 const LinkSideFiles& side_files) {
  // Inputs and outputs go in separate lists because they follow different rules: an output may
  // match neither an input nor another output, while inputs are only read.
  std::vector<RoleFile> read;
  read.reserve(inputs.size());
  for (const std::string& path : inputs) read.push_back(RoleFile{"input file", path});
  std::vector<RoleFile> written{RoleFile{"output file", output}};
  const std::pair<std::string_view, const std::optional<std::string>*> side[] = {
      {"discard report", &side_files.report_discards},
      {"sld file", &side_files.sld},
      {"labels file", &side_files.export_labels},
      {"tests manifest", &side_files.tests}};
  // A side file that was not asked for has no path and takes no part in the check.
  for (const auto& [role, path] : side)
    if (*path) written.push_back(RoleFile{role, **path});
  return refuse_output_clash(read, written);
}

// Works on any line type whose `first` is the name; lines with equal names would have no fixed
// order.
template <class Line>
void sort_by_name(std::vector<Line>& lines) {
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.first < b.first; });
}

}  // namespace

std::string link_discard_report_text(const SettledLink& link) {
  std::string text = "# Discarded by the linker's section sweep\n\n";
  // States the empty result outright, so that a report with nothing to list does not look cut
  // short.
  if (link.discarded_sections.empty()) return text + "Nothing was discarded.\n";
  for (const std::string& entry : link.discarded_sections) text += entry + "\n";
  return text;
}

// `built` is passed in rather than read from the clock here, so the caller decides the build time
// that the text is given.
std::string link_labels_text(const SettledLink& link, const std::string& output_path,
                             const std::string& labels_path, std::string_view built) {
  std::vector<LabelLine> labels;
  std::vector<LabelLine> constants;
  for (const auto& [name, where] : link.link_set.global_names) {
    const SymbolEntry& symbol = link.link_set.objects[where.object_index].symbols[where.symbol_index];
    // A constant's value is in its symbol entry and needs no placement. Other symbols are asked
    // for their settled location, and one that has none is left out of the export.
    if (symbol.kind == SymbolKind::Constant)
      constants.emplace_back(name, symbol.value);
    else if (const auto address = settled_symbol_location(link, name))
      labels.emplace_back(name, *address);
  }
  // Sorting makes the output independent of the order in which `global_names` is walked.
  sort_by_name(labels);
  sort_by_name(constants);
  return linked_labels_file_text(output_path, labels_path, built, labels, constants);
}

std::optional<std::string> tests_ready_label(const SettledLink& link,
                                             const std::optional<std::string>& given) {
  // A given label wins outright and is not checked for UTF-8 here.
  if (given) return given;
  for (const LinkedObject& object : link.link_set.objects)
    for (const BuildOption& option : object.build_options) {
      if (option.tag != build_option_tag::kTestsReady) continue;
      std::string label(option.bytes.begin(), option.bytes.end());
      // The first option found decides: if its text is not valid, later objects are not tried.
      if (!utf8_is_valid(label)) return std::nullopt;
      return label;
    }
  return std::nullopt;
}

Result<void, AsmDiagnostic> link_command(std::span<const std::string> inputs, const std::string& output,
                                         OutputKind output_kind, const LinkSettings& settings,
                                         std::optional<std::uint16_t> pc, std::optional<std::uint16_t> sp,
                                         const LinkSideFiles& side_files) {
  // Must come before any write, since a clash found later could already have cost the user an
  // input file.
  if (auto refused = refuse_clashing_files(inputs, output, side_files))
    return Err{diag_error_str(*refused, "")};
  auto read = read_inputs(inputs);
  if (!read) return Err{std::move(read).error()};
  auto linked = link_objects(std::move(*read), settings);
  if (!linked) return Err{std::move(linked).error()};
  // Refers into `linked`, which lives to the end of the function.
  const SettledLink& link = *linked;

  std::optional<std::uint16_t> entry = pc;
  // An explicit `pc` wins over the entry symbol. If that symbol has no settled location, `entry`
  // stays absent and the objects' own `!nex pc` can still apply.
  if (!entry && settings.entry) entry = settled_symbol_location(link, *settings.entry);
  if (auto written = write_linked_image(link, output_kind, output, entry, sp); !written) return written;

  if (side_files.report_discards)
    if (auto written = write_side_file(*side_files.report_discards, link_discard_report_text(link)); !written)
      return written;
  // The flag must match the kind the image was written with, because banked labels have no page in
  // a `tlx` image.
  if (side_files.sld)
    if (auto written = write_linked_sld(link, *side_files.sld, output, output_kind == OutputKind::Tlx);
        !written)
      return written;
  if (side_files.export_labels) {
    const std::string text =
        link_labels_text(link, output, *side_files.export_labels, linked_labels_build_time());
    if (auto written = write_side_file(*side_files.export_labels, text); !written) return written;
  }
  if (side_files.tests) {
    // Stays absent when no label is found, and `tests_ready_limit` then has no effect.
    std::optional<ReadyPoint> ready;
    if (const auto label = tests_ready_label(link, side_files.tests_ready)) {
      const auto address = settled_symbol_location(link, *label);
      // A label that was named but has no location is an error, not a manifest without a ready
      // point. The image and the earlier side files are already on disk by then.
      if (!address) return Err{link_error(AsmError::make(AsmErrorKind::ReadyLabelUndefined, *label))};
      ready = ReadyPoint{*address, side_files.tests_ready_limit.value_or(kDefaultReadyCycleLimit)};
    }
    if (auto written = write_side_file(*side_files.tests, tests_manifest_text(link.tests, output, ready));
        !written)
      return written;
  }
  return {};
}

}  // namespace morvane
