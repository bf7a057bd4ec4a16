// The one way an assembly is made: from the resolved settings of a target (BuildSettings)
// and, for the language server, the texts of its open documents. The build runner, the
// one-source command line, object targets, the server's analysis and its target claims all
// make their assemblies here, so what the editor reports is what the build reports.
// Touches only the assembly it makes (and the process-wide directive table, installed once).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "diag/source_file.hpp"
#include "project/build_settings.hpp"

namespace morvane {

// What the assembly is for. A build may print verbose progress and lets go of symbol uses
// that nothing will read; an analysis never prints, and keeps every use for the editor's
// requests. Neither writes anything: output is the caller's.
enum class AssemblyUse : std::uint8_t { Build, Analysis };

struct AssemblyRequest {
  AssemblyUse use = AssemblyUse::Build;
  SourceOverrides documents;  // open documents by canonical path; empty for a build
  // Files that targets the assembled one does not depend on write, with the target of each.
  std::vector<TargetOutput> other_target_outputs;
};

// A fresh assembly with the directive table and the script engine installed and every
// setting of `settings` in place, ready for its first pass over `settings.source`. A device
// name outside the table gives the warning "unknown device `{}`" here, once, on the source
// file without a line (a `DEVICE` directive naming it again warns at its own line).
std::unique_ptr<Assembler> make_assembly(const BuildSettings& settings, AssemblyRequest request = {});

// What follows a finished first pass and comes from the settings rather than the source: the
// image header values of the target's `nex`/`sna` tables (unless the source set them) and,
// with `find_unused`, the unused-label warnings.
void complete_assembly(Assembler& assembler, const BuildSettings& settings);

}  // namespace morvane
