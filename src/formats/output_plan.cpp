/*
 * Resolves an output path, an output kind and the side-file paths into one ordered list of files
 * to write. assembly_output_plan only unpacks a finished assembly and hands its values to
 * plan_outputs, so both entry points share the same rules. output_plan_role_files then pairs each
 * path with its role name for the clash check.
 */
#include "formats/output_plan.hpp"

#include "formats/output_paths.hpp"

namespace morvane {

std::string_view output_role_name(OutputRole role) {
  switch (role) {
    case OutputRole::Image: return "output file";
    case OutputRole::Labels: return "labels file";
    case OutputRole::Relocations: return "reloc file";
    case OutputRole::DiscardReport: return "discard report";
    case OutputRole::Sld: return "sld file";
  }
  return "output file";
}

OutputPlan plan_outputs(std::string_view output, OutputKind kind, const SideFilePaths& side) {
  OutputPlan plan;
  plan.files.push_back(PlannedOutput{OutputRole::Image, output_path_for_format(output, kind)});
  // This order is the writing order. The image is pushed before it and without a condition, so a
  // plan has at least one entry and the image can be found at the front.
  const std::pair<OutputRole, std::string_view> wanted[] = {{OutputRole::Labels, side.labels},
                                                            {OutputRole::Relocations, side.reloc},
                                                            {OutputRole::DiscardReport, side.report},
                                                            {OutputRole::Sld, side.sld}};
  for (const auto& [role, path] : wanted)
    if (!path.empty()) plan.files.push_back(PlannedOutput{role, std::string(path)});
  return plan;
}

OutputPlan assembly_output_plan(const AssemblyResult& assembly, std::string_view output) {
  return plan_outputs(
      output, assembly.output_kind,
      SideFilePaths{assembly.labels_path, assembly.reloc_path, assembly.report_path, assembly.sld_path});
}

// The plan must outlive the returned list.
std::vector<RoleFile> output_plan_role_files(const OutputPlan& plan) {
  std::vector<RoleFile> files;
  files.reserve(plan.files.size());
  for (const PlannedOutput& file : plan.files) files.push_back(RoleFile{output_role_name(file.role), file.path});
  return files;
}

}  // namespace morvane
