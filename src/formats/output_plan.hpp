// The files one assembled build writes, each with its role, in the order the output stage
// writes them. The overwrite checks before a build and the output stage itself read the
// same plan, so they can never disagree about which files a build touches.
// Plain values: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/assembly_result.hpp"
#include "context/output_kind.hpp"
#include "support/output_clash.hpp"

namespace morvane {

enum class OutputRole : std::uint8_t { Image, Labels, Relocations, DiscardReport, Sld };

// "output file", "labels file", "reloc file", "discard report", "sld file".
std::string_view output_role_name(OutputRole role);

struct PlannedOutput {
  OutputRole role = OutputRole::Image;
  std::string path;  // as the build names it; the image's with its extension adjusted
};

struct OutputPlan {
  // The image first, then the side files that are wanted, in writing order.
  std::vector<PlannedOutput> files;
};

// The side-file paths a build asks for; an empty path means the file is not wanted.
struct SideFilePaths {
  std::string_view labels;
  std::string_view reloc;
  std::string_view report;
  std::string_view sld;
};

// The plan for an image of `kind` at `output` (its extension adjusted to the kind).
OutputPlan plan_outputs(std::string_view output, OutputKind kind, const SideFilePaths& side);

// The plan of a finished assembly, from its output kind and side-file paths.
OutputPlan assembly_output_plan(const AssemblyResult& assembly, std::string_view output);

// The planned files as the output check reads them, each named by its role; they point into the plan.
std::vector<RoleFile> output_plan_role_files(const OutputPlan& plan);

}  // namespace morvane
