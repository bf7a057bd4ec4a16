#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "assembler/assemble.hpp"
#include "directives/directive_table.hpp"
#include "lsp/project_parts.hpp"
#include "project/assembly_setup.hpp"
#include "project/project_file.hpp"
#include "project/project_settings.hpp"
#include "script/vesk_script.hpp"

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
std::vector<std::string> files_of_target(const AssemblerSettings& settings, std::vector<std::string> defines,
                                         const std::string& main) {
  install_directive_handlers();
  auto assembler = std::make_unique<Assembler>(assembler_new());
  install_script_engine(assembler->ctx);
  AssemblySetup setup = new_assembly_setup();
  setup_set_include_dirs(setup, settings.include_dirs.value_or(std::vector<std::string>{}));
  setup_set_defines(setup, std::move(defines));
  if (settings.device) setup_set_device(setup, *settings.device);
  setup.z80n = settings.z80n.value_or(false);
  setup.cspect = settings.cspect.value_or(false);
  setup.case_insensitive = settings.case_insensitive.value_or(false);
  setup.origin = settings.origin;
  apply_assembly_setup(setup, *assembler);
  (void)asm_first_pass_main(*assembler, main);

  std::vector<std::string> files = {main};
  files.insert(files.end(), assembler->entered_files.begin(), assembler->entered_files.end());
  return files;
}

}  // namespace

std::shared_ptr<const TargetClaims> build_target_claims(const std::string& project_file) {
  auto claims = std::make_shared<TargetClaims>();
  auto project = load_project_file(project_file);
  if (!project) return claims;
  resolve_setting_paths(*project, project_base_folder(project_file));
  const std::vector<std::string> project_defines = project_defines_list(*project);
  const AssemblerSettings base = project->assembler.value_or(AssemblerSettings{});

  StdoutSilenced quiet;
  if (!quiet.ok()) return claims;
  for (const TargetSection& target : project->target) {
    if (!target.name || !target.main) continue;
    const AssemblerSettings settings = merge_assembler_settings(target.settings, base);
    std::vector<std::string> defines = project_defines;
    for (std::string& d : builtin_project_defines(*project, target.name)) defines.push_back(std::move(d));
    for (const std::string& file : files_of_target(settings, std::move(defines), *target.main)) {
      claims->claimed_files.emplace(canonicalize_or_keep(file), *target.name);
    }
    claims->target_mains[*target.name] = *target.main;
  }
  return claims;
}

}  // namespace morvane::lsp
