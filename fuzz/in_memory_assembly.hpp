// A whole assembly of texts held in memory, for the fuzz targets: the files live as open
// documents in a folder that does not exist, there are no include directories and no output
// stage, so nothing is written and relative names find only those documents. Inputs that could
// still name a file outside (an absolute path in quotes) are passed over.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "assembler/test_runner.hpp"
#include "directives/directive_table.hpp"
#include "script/vesk_script.hpp"
#include "support/path_util.hpp"

namespace morvane::fuzz {

inline constexpr std::string_view kFolder = "/morvane-fuzz-nowhere/";

// True when a quoted text may begin with `/`: a quote, then `/` (a byte-order mark between
// them is dropped by the reader, so it is looked through).
inline bool may_name_absolute_path(std::string_view text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  for (std::size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at + 1)) {
    std::size_t before = at;
    while (before >= kBom.size() && text.substr(before - kBom.size(), kBom.size()) == kBom)
      before -= kBom.size();
    if (before > 0 && (text[before - 1] == '"' || text[before - 1] == '\'')) return true;
  }
  return false;
}

// Assembles `files` (name, text; the first is the main file) as a build does, then runs the
// program's `!test` blocks when it assembled without errors.
inline void assemble_documents(const std::vector<std::pair<std::string, std::string>>& files) {
  install_directive_handlers();
  Assembler assembler = assembler_new();
  install_script_engine(assembler.ctx);
  for (const auto& [name, text] : files)
    assembler.documents[path_try_canonical(std::string(kFolder) + name)] = text;
  auto assembled = asm_first_pass_main(assembler, std::string(kFolder) + files.front().first);
  if (!assembled || !assembler.errors.empty()) return;
  AssemblyResult program = take_assembly_result(assembler);
  (void)run_tests(assembler, program);
}

}  // namespace morvane::fuzz
