// The `image` command: reads the images file and checks its content, plans the project,
// builds the targets an image names (and what they depend on), makes the image's archive and
// links the image. The planner is handed in, so that the command can run over plans made by
// hand. Called on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/services.hpp"
#include "diag/diagnostic.hpp"
#include "project/images_file.hpp"
#include "project/run_options.hpp"
#include "support/result.hpp"

namespace morvane {

// Plans the project named by the run options into them; the error is a text.
using ProjectPlanner = std::function<Result<void, std::string>(RunOptions&)>;

// The checks that cover every image of the file, whichever one is asked for: the first name
// given to two images, then the first archive member that the image also links directly.
// Each is a Fatal Error on the images file.
std::optional<AsmDiagnostic> check_images_content(const ImagesFile& file, const std::string& images_path);

// What the member resolver needs to name the files that an image's targets write.
struct ImageMembersContext {
  const std::vector<TargetPlan>& targets;
  std::string_view images_path;
  std::string_view image_name;
  std::string_view project_path;
};

// The file that the target named `object_name` writes: a link or archive target's output path
// as planned; an assembled target's output path with the extension its format gives. A name
// no target bears is the error "`{images}`'s image `{image}` names `{}`, which `{project}`
// does not declare".
Result<std::string, std::string> check_image_members(const ImageMembersContext& context,
                                                     std::string_view object_name);

// The whole command with `planner` in place of the project planner; the exit status.
int run_image_with_planner(const command::Image& image, ConsoleStreams io, const ProjectPlanner& planner);

}  // namespace morvane
