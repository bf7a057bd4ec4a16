#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <ostream>

#include "assembler/assemble.hpp"
#include "lsp/project_parts.hpp"
#include "project/make_assembly.hpp"
#include "project/plan_targets.hpp"
#include "project/project_file.hpp"
#include "project/project_settings.hpp"

namespace morvane::lsp {
namespace {

// Standard output is the protocol's channel while the server runs, and a main file may hold
// `!message` lines that print as they are assembled. For as long as it lives, this points
// file descriptor 1 at /dev/null; the handler thread is the only one that assembles.
class StdoutSilenced {
 public:
  StdoutSilenced() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) silenced_ = ::dup2(null, STDOUT_FILENO) >= 0;
    if (null >= 0) ::close(null);
  }
  ~StdoutSilenced() {
    std::fflush(stdout);
    if (silenced_) ::dup2(saved_, STDOUT_FILENO);
    if (saved_ >= 0) ::close(saved_);
  }
  StdoutSilenced(const StdoutSilenced&) = delete;
  StdoutSilenced& operator=(const StdoutSilenced&) = delete;

  // False when standard output could not be pointed away; nothing is assembled then.
  bool ok() const { return silenced_; }

 private:
  int saved_ = -1;
  bool silenced_ = false;
};

// The files one target's main file reaches: the main file itself, then every file its
// assembly entered, in order. A failed assembly still gives what it entered before failing.
std::vector<std::string> files_of_target(const BuildSettings& settings) {
  const std::unique_ptr<Assembler> assembler = make_assembly(settings, AssemblyRequest{AssemblyUse::Analysis, {}, {}});
  (void)asm_first_pass_main(*assembler, settings.source);

  // The list starts with the main file once it could be read.
  std::vector<std::string> files = {settings.source};
  const std::vector<EnteredFile>& entered = assembler->entered_files;
  for (std::size_t i = 1; i < entered.size(); ++i) files.push_back(entered[i].opened);
  return files;
}

}  // namespace

std::shared_ptr<const TargetClaims> build_target_claims(const std::string& project_file) {
  auto claims = std::make_shared<TargetClaims>();
  auto project = load_project_file(project_file);
  if (!project) return claims;
  resolve_setting_paths(*project, project_base_folder(project_file));
  // Each target is assembled as the build assembles it; the server prints nothing.
  std::ostream discard(nullptr);
  BuildSettings run = default_build_settings();
  if (project->lint) run.lints = build_lint_table(*project->lint, project_file).table;
  if (!resolve_project_settings(run, *project, discard)) return claims;

  StdoutSilenced quiet;
  if (!quiet.ok()) return claims;
  for (const TargetSection& target : project->target) {
    if (!target.name || !target.main) continue;
    claims->target_mains[*target.name] = *target.main;
    auto settings = resolve_target_settings(run, target, *project, discard);
    if (!settings) continue;
    for (const std::string& file : files_of_target(*settings)) {
      const std::string canonical = canonicalize_or_keep(file);
      claims->claimed_files.emplace(canonical, *target.name);
      claims->entering_targets[canonical].insert(*target.name);
    }
  }
  return claims;
}

}  // namespace morvane::lsp
