#include "project/object_targets.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "link/build_linked_image.hpp"
#include "link/link_objects.hpp"
#include "objfile/archive_command.hpp"
#include "objfile/container_file.hpp"

namespace morvane {

namespace {

// A link's diagnostic without its file and position: the inputs are the target's, so only
// the code and the message say anything the user does not see already.
BuildError link_failure(const AsmDiagnostic& diag) {
  return BuildError::of_text(fmt::format("{}: {}", diag.code, diag.message));
}

}  // namespace

Result<void, BuildError> build_link_target(const TargetPlan& plan) {
  std::vector<LinkInput> inputs;
  inputs.reserve(plan.objects.size());
  for (const std::string& path : plan.objects) {
    auto bytes = read_container_file(path, ContainerExpected::Either);
    if (!bytes) return Err{BuildError::context_over(fmt::format("cannot read `{}`", path), std::move(bytes).error())};
    inputs.push_back(LinkInput{path, std::move(*bytes)});
  }

  auto linked = link_objects(std::move(inputs), LinkSettings{});
  if (!linked) return Err{link_failure(linked.error())};
  const BuildSettings& s = plan.settings;
  if (auto written = write_linked_image(*linked, s.output_kind, s.output, std::nullopt, std::nullopt); !written)
    return Err{link_failure(written.error())};
  return {};
}

Result<void, BuildError> build_archive_target(const TargetPlan& plan, std::ostream& out) {
  const std::string& archive = plan.settings.output;
  auto made = archive_command(archive, plan.objects, false, false, out);
  if (!made) return Err{BuildError::of_text(fmt::format("{}: {}", archive, made.error()))};
  return {};
}

}  // namespace morvane
