#include "project/plan_targets.hpp"

#include <fmt/format.h>

namespace morvane {

Result<void, std::string> plan_targets(RunOptions& options) {
  return Err{fmt::format("morvane: `{}`: project files are not supported yet", options.project)};
}

}  // namespace morvane
