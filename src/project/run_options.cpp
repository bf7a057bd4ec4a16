/*
 * Extends a run's planned targets and include directories; a target pushed after
 * append_include_dirs does not receive the directories of that call.
 */
#include "project/run_options.hpp"

namespace morvane {

void target_plans_push(std::vector<TargetPlan>& plans, TargetPlan plan) { plans.push_back(std::move(plan)); }

void append_include_dirs(RunOptions& options, const std::vector<std::string>& dirs) {
  // `dirs` must not be one of the lists extended here, as a vector cannot insert a range of
  // itself.
  auto& run_dirs = options.settings.include_dirs;
  run_dirs.insert(run_dirs.end(), dirs.begin(), dirs.end());
  for (auto& target : options.targets) {
    target.settings.include_dirs.insert(target.settings.include_dirs.end(), dirs.begin(), dirs.end());
  }
}

}  // namespace morvane
