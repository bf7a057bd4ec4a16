// The `image` command's entry and its steps. Every check of the images file comes before
// anything is planned, built or written; the outputs are then written in order: the targets'
// (by the build), the archive, the image and its side files (by the link).
#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <unordered_set>
#include <utility>

#include "cli/image_command.hpp"
#include "diag/console.hpp"
#include "diag/source_file.hpp"
#include "formats/output_paths.hpp"
#include "link/link_command.hpp"
#include "link/link_map.hpp"
#include "objfile/archive_command.hpp"
#include "project/build_runner.hpp"
#include "project/plan_targets.hpp"
#include "support/input_file.hpp"

namespace morvane {

namespace {

// Diagnostics go to standard output in the colour mode in force when they are printed, plain texts
// to standard error through fail_with_text. Both return 1, so a failing step can return the call
// itself.
int fail_with_diagnostic(ConsoleStreams io, const AsmDiagnostic& diag) {
  io.out << diag_console_text(diag, colour_enabled_now()) << std::flush;
  return 1;
}

int fail_with_text(ConsoleStreams io, std::string_view text) {
  io.err << fmt::format("Error: {}\n", text) << std::flush;
  return 1;
}

// The images file read and checked, or the diagnostic that ends the command.
Result<ImagesFile, AsmDiagnostic> read_images_file(const std::string& path) {
  // Read whole, like the project file.
  auto text = read_whole_file(path, kAnyFileSize);
  if (!text) return Err{diag_fatal(path, fmt::format("cannot read `{}`: {}", path, text.error().reason))};
  auto file = parse_images_file(*text);
  if (!file) return Err{diag_fatal(path, std::move(file).error())};
  if (auto problem = check_images_content(*file, path)) return Err{std::move(*problem)};
  return std::move(file).value();
}

}  // namespace

std::optional<AsmDiagnostic> check_images_content(const ImagesFile& file, const std::string& images_path) {
  // The set holds views of names owned by `file`, which outlives it. For images a, b, a the third
  // insert reports that nothing was added, and the error names a.
  std::unordered_set<std::string_view> names;
  for (const Image& image : file.image) {
    if (!names.insert(image.name).second)
      return diag_fatal(images_path, fmt::format("image `{}` is named more than once", image.name));
  }
  // Runs only once all names have proved unique, so a repeated name is reported ahead of an
  // overlap wherever the two stand in the file.
  for (const Image& image : file.image) {
    if (!image.archive) continue;
    // Built anew for each image: a target may be linked by one image and archived by another. With
    // objects a, b and archive members c, b, the error names b.
    const std::unordered_set<std::string_view> linked(image.objects.begin(), image.objects.end());
    for (const std::string& member : image.archive->objects) {
      if (linked.count(member) != 0) {
        return diag_fatal(images_path, fmt::format("image `{}` names `{}` in both `objects` and `archive.objects`",
                                                   image.name, member));
      }
    }
  }
  return std::nullopt;
}

Result<std::string, std::string> check_image_members(const ImageMembersContext& context,
                                                     std::string_view object_name) {
  const auto& targets = context.targets;
  const auto target = std::find_if(targets.begin(), targets.end(),
                                   [&](const TargetPlan& plan) { return plan.name == object_name; });
  if (target == targets.end()) {
    return Err{fmt::format("`{}`'s image `{}` names `{}`, which `{}` does not declare", context.images_path,
                           context.image_name, object_name, context.project_path)};
  }
  if (target->link || target->archive) return target->settings.output;
  return output_path_for_format(target->settings.output, target->settings.output_kind);
}

int run_image_with_planner(const command::Image& command, ConsoleStreams io, const ProjectPlanner& planner) {
  auto file = read_images_file(command.images);
  if (!file) return fail_with_diagnostic(io, file.error());

  // The content check has refused repeated names, so the first match is the only one.
  const auto chosen = std::find_if(file->image.begin(), file->image.end(),
                                   [&](const Image& image) { return image.name == command.name; });
  if (chosen == file->image.end())
    return fail_with_text(io, fmt::format("`{}` names no image `{}`", command.images, command.name));
  // Refers into `file`, which therefore has to stay alive and unchanged until the link is done.
  const Image& image = *chosen;

  // Directly linked objects come first and archive members after them; the loop that resolves the
  // names relies on this order to tell them apart. With objects a, b and member c, index 2 is the
  // first that goes to the archive.
  std::vector<std::string> names = image.objects;
  if (image.archive) names.insert(names.end(), image.archive->objects.begin(), image.archive->objects.end());

  // The project build of the image: default settings with the image command's defines, only
  // the targets the image names, and no update notice after it.
  RunOptions run;
  // Assigns the settings whole, so it has to come before the defines, which it would otherwise
  // wipe out.
  run.settings = default_build_settings();
  run.settings.defines = command.defines;
  run.command = command::Build{};
  run.project = command.project;
  run.only = names;
  run.nologo = true;
  // The planner fills `run` in place; the targets looked up below exist only after it succeeds.
  if (auto planned = planner(run); !planned)
    return fail_with_text(io, fmt::format("{}: {}", command.project, planned.error()));
  append_include_dirs(run, command.include_dirs);

  // Every name resolves before anything is built.
  const ImageMembersContext context{run.targets, command.images, image.name, command.project};
  std::vector<std::string> link_inputs;
  std::vector<std::string> archive_members;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The context refers to run.targets, so each path is copied out here, before `run` is moved
    // into the build.
    auto path = check_image_members(context, names[i]);
    if (!path) return fail_with_text(io, path.error());
    (i < image.objects.size() ? link_inputs : archive_members).push_back(std::move(path).value());
  }

  // Consumes `run`: from here on only the resolved paths, the image and the command are used.
  if (auto built = build_targets(std::move(run), io.out, io.err); !built) {
    const BuildError& error = built.error();
    if (error.kind == BuildError::Kind::AssemblyFailed) return fail_with_text(io, error.message());
    print_build_error(error, io.out, io.err);
    return 1;
  }

  // The archive is made between build and link because its members are build outputs and it is
  // itself a link input. The two false arguments turn off listing and extracting, which leaves
  // creation.
  if (image.archive) {
    const std::string& archive = image.archive->name;
    auto made = archive_command(archive, archive_members, false, false, io.out.get());
    // Flushed before the result is tested, so that what the archive step printed comes out ahead
    // of an error text.
    io.out.flush();
    if (!made) return fail_with_text(io, fmt::format("{}: {}", archive, made.error()));
    link_inputs.push_back(archive);
  }

  LinkSettings settings;
  settings.entry = image.entry;
  settings.gc_sections = image.gc_sections;
  if (image.map) {
    auto regions = load_link_map(*image.map);
    if (!regions) return fail_with_diagnostic(io, regions.error());
    settings.map_regions = std::move(*regions);
  }
  // No format is passed explicitly, so the output's name alone has to settle it.
  auto kind = link_output_format(std::nullopt, image.output);
  if (!kind) return fail_with_text(io, fmt::format("{}: {}", image.output, kind.error()));

  LinkSideFiles side_files;
  side_files.report_discards = image.report_discards;
  side_files.sld = image.sld;
  side_files.export_labels = image.export_labels;
  // The two empty arguments stand where the `link` command passes its pc and sp; an image sets
  // neither.
  auto linked = link_command(link_inputs, image.output, *kind, settings, std::nullopt, std::nullopt, side_files);
  if (!linked) return fail_with_diagnostic(io, linked.error());
  return 0;
}

// The process_ends_after option is set in this planner and not in run_image_with_planner, so a
// caller that brings its own planner and goes on running is not given it. Capturing `io` by
// reference is fine because the planner is used only during the call.
int run_image_command(const command::Image& image, ConsoleStreams io) {
  return run_image_with_planner(image, io, [&io](RunOptions& options) {
    // The command-line program ends after the image; the build may leave its memory to the exit.
    options.process_ends_after = true;
    return plan_targets(options, io.out);
  });
}

}  // namespace morvane
