// TargetPlan: one planned target of a run (its merged settings, name, dependencies, tasks,
// objects and kind), and the two helpers the front end uses on a list of them.
// Plain value types: thread-safe as any value.
#pragma once

#include <string>
#include <vector>

#include "project/build_settings.hpp"

namespace morvane {

struct TargetPlan {
  BuildSettings settings;
  std::string name;  // empty for the single target of a build without project file
  std::vector<std::string> depends;
  std::vector<std::string> pre_build;
  std::vector<std::string> post_build;
  std::vector<std::string> objects;
  bool is_default = true;  // built when the command line neither names targets nor asks for all
  bool intermediate = false;
  bool link = false;     // links its objects into an image
  bool archive = false;  // builds an archive from its objects

  friend bool operator==(const TargetPlan&, const TargetPlan&) = default;
};

void target_plans_push(std::vector<TargetPlan>& plans, TargetPlan plan);

}  // namespace morvane
