// The link command: read the objects and archives, link them, write the image, then the side
// files that were asked for, in this order: the discard report, the SLD file, the labels
// export and the tests manifest. Each file is written whole or not at all; the first failure
// ends the command with its one diagnostic, leaving the files of the earlier steps in place.
// Prints nothing. One command per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "context/output_kind.hpp"
#include "link/link_objects.hpp"
#include "link/tests_manifest.hpp"

namespace morvane {

struct LinkSideFiles {
  std::optional<std::uint64_t> tests_ready_limit;  // absent: kDefaultReadyCycleLimit
  std::optional<std::string> report_discards;
  std::optional<std::string> sld;
  std::optional<std::string> export_labels;
  std::optional<std::string> tests;
  std::optional<std::string> tests_ready;  // the ready label; absent: the objects' `!tests_ready`
};

// The discard report: a heading, then each discarded section or "Nothing was discarded.".
std::string link_discard_report_text(const SettledLink& link);

// The labels export: the labels-file header, then every placed Global label and every Global
// constant, labels first, each group sorted by name, all padded to one width.
std::string link_labels_text(const SettledLink& link, const std::string& output_path,
                             const std::string& labels_path, std::string_view built);

// The ready label of the tests manifest: the one given, else the text of the first
// `!tests_ready` option of the objects (none when that text is not UTF-8).
std::optional<std::string> tests_ready_label(const SettledLink& link,
                                             const std::optional<std::string>& given);

Result<void, AsmDiagnostic> link_command(std::span<const std::string> inputs, const std::string& output,
                                         OutputKind output_kind, const LinkSettings& settings,
                                         std::optional<std::uint16_t> pc, std::optional<std::uint16_t> sp,
                                         const LinkSideFiles& side_files);

}  // namespace morvane
