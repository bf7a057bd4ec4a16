// Assemblies for tests, made the way the program makes every assembly (make_assembly: the
// directive table and the script engine installed, the settings applied), so that a test
// cannot pass on an assembly the program would never build. Header only; a test target
// that includes it links morvane_project. One test thread at a time per assembly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "assembler/assembler.hpp"
#include "project/build_settings.hpp"
#include "project/make_assembly.hpp"

namespace morvane::testing_support {

// The command line's settings for the source `source` and nothing else given: zx48, binary
// output, no side files.
inline BuildSettings test_settings(std::string source = "main.asm") {
  BuildSettings settings = default_build_settings();
  settings.source = std::move(source);
  return settings;
}

// A fresh assembly of `settings`, ready for its first pass. An analysis (the default) keeps
// every symbol use, as the language server's does; a build lets go of the uses nothing of it
// reads, as the command line's does.
inline Assembler test_assembly(const BuildSettings& settings = test_settings(), SourceOverrides documents = {},
                               AssemblyUse use = AssemblyUse::Analysis) {
  return std::move(*make_assembly(settings, AssemblyRequest{use, std::move(documents), {}}));
}

// The same, with `device` selected by name and `kind` as the output.
inline Assembler test_assembly_for(const std::string& device, OutputKind kind = OutputKind::Bin,
                                   AssemblyUse use = AssemblyUse::Analysis) {
  BuildSettings settings = test_settings();
  settings.device = device;
  settings.output_kind = kind;
  return test_assembly(settings, {}, use);
}

// A fresh assembly in the middle of its first pass, at line `line` of the file `file`, for
// statements run one at a time.
inline Assembler test_assembly_in_file(const std::string& file = "t.asm", std::int64_t line = 5,
                                       const BuildSettings& settings = test_settings()) {
  Assembler assembler = test_assembly(settings);
  SessionState& s = assembler.ctx.session;
  s.file_names.push_back(file);
  s.line_numbers.push_back(line);
  s.line_overrides.push_back(LineOverride{});
  s.pass = 1;
  return assembler;
}

// The settings the words of a golden file's "; options:" comment ask for, added to `settings`:
// device=<name>, cspect, define=<NAME=VALUE>, include=<dir> (relative to `folder`),
// gc-modules, gc-libraries and format=<name> (a name outside the table changes nothing). False,
// with `problem` set, for any other word.
inline bool apply_golden_options(BuildSettings& settings, const std::vector<std::string>& words,
                                 const std::filesystem::path& folder, std::string& problem) {
  for (const std::string& word : words) {
    if (word.starts_with("device=")) {
      settings.device = word.substr(7);
    } else if (word == "cspect") {
      settings.cspect = true;
    } else if (word.starts_with("define=")) {
      settings.defines.push_back(word.substr(7));
    } else if (word.starts_with("include=")) {
      settings.include_dirs.push_back((folder / word.substr(8)).string());
    } else if (word == "gc-modules") {
      settings.gc_modules = true;
    } else if (word == "gc-libraries") {
      settings.gc_libraries = true;
    } else if (word.starts_with("format=")) {
      if (auto kind = parse_output_format(word.substr(7))) settings.output_kind = *kind;
    } else {
      problem = fmt::format("unknown option `{}`", word);
      return false;
    }
  }
  return true;
}

}  // namespace morvane::testing_support
