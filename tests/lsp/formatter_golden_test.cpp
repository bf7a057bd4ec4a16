// Formatting every golden source: formatting the formatted text changes nothing, and the
// formatted source assembles to the same bytes with the same diagnostics as the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "feature_test_util.hpp"
#include "lsp/formatter.hpp"
#include "support/assemble_fixture.hpp"
#include "support/path_util.hpp"

namespace morvane::lsp {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The settings a golden file asks for in its "; options:" comment.
BuildSettings golden_settings(const fs::path& path) {
  std::vector<std::string> words;
  std::istringstream lines(read_file(path));
  std::string line;
  while (std::getline(lines, line)) {
    const auto at = line.find("; options:");
    if (at == std::string::npos) continue;
    std::istringstream in(line.substr(at + 10));
    for (std::string word; in >> word;) words.push_back(word);
  }
  BuildSettings settings = testing_support::test_settings(path.string());
  std::string problem;
  EXPECT_TRUE(testing_support::apply_golden_options(settings, words, path.parent_path(), problem)) << problem;
  return settings;
}

// What an assembly of `text` as the file `path` gives: the image and each diagnostic's line,
// code and message (columns move with the indentation). A diagnostic of the end of the file
// (an unterminated block) moves up with the blank lines removed there, so lines beyond
// `last_line` count as that line.
struct Outcome {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> diagnostics;
  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& o, std::ostream* out) {
    *out << o.bytes.size() << " bytes";
    for (const std::string& d : o.diagnostics) *out << "\n  " << d;
  }
};

Outcome assemble(const fs::path& path, const std::string& text, std::uint64_t last_line) {
  Assembler assembler = testing_support::test_assembly(golden_settings(path),
                                                      SourceOverrides{{path_try_canonical(path.string()), text}});
  (void)asm_first_pass_main(assembler, path.string());
  Outcome out;
  const MemoryModel& memory = assembler.emitter.memory;
  if (memory.written_range) {
    for (std::int64_t a = memory.written_range->first; a <= memory.written_range->second; ++a) {
      const MappedAddress mapped = mem_map_address(a, assembler.ctx.session.slot_pages);
      const BankArray* bank = memory.banks.find(mapped.bank);
      out.bytes.push_back(bank ? (*bank)[mapped.offset] : 0);
    }
  }
  for (const auto* list : {&assembler.errors, &assembler.warnings})
    for (const AsmDiagnostic& d : *list)
      out.diagnostics.push_back(
          fmt::format("{}:{}:{}: {}", d.file, std::min<std::uint64_t>(d.line, last_line), d.code, d.message));
  return out;
}

// The source with white space at the end of every line and blank lines at the end, for the
// trimming options to work on.
std::string untidy(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) out += line + " \t\n";
  return out + "\n  \n\t";
}

TEST(FormatterOnGoldenSources, IdempotentAndAssemblesTheSame) {
  const fs::path root = fs::path(MORVANE_SOURCE_DIR) / "tests" / "golden";
  const FormatOptions option_sets[] = {
      {4, true, true, true, true},
      {8, false, true, true, true},
      {2, true, false, false, false},
  };
  std::size_t files = 0;
  std::size_t changed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".asm") continue;
    ++files;
    const std::string original = read_file(entry.path());
    for (const std::string& source : {original, untidy(original)}) {
      for (const FormatOptions& options : option_sets) {
        const std::vector<TextEdit> edits = format_text_edits(source, options);
        ASSERT_TRUE(edits_are_disjoint(source, edits)) << entry.path();
        const std::string formatted = apply_text_edits(source, edits);
        const std::uint64_t last_line = document_lines(formatted).size();
        EXPECT_TRUE(format_text_edits(formatted, options).empty())
            << entry.path() << " with tab size " << options.tab_size;
        if (formatted == source) continue;
        ++changed;
        EXPECT_EQ(assemble(entry.path(), formatted, last_line), assemble(entry.path(), source, last_line))
            << entry.path() << " with tab size " << options.tab_size;
      }
    }
  }
  EXPECT_GT(files, 50u);
  EXPECT_GT(changed, files);
}

}  // namespace
}  // namespace morvane::lsp
