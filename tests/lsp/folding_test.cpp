/*
 * Checks which line ranges fold and where the file name of an include line lies. Both functions
 * work on plain text, so no assembly is needed. Folds count lines from 0, while the include lookup
 * takes a line counted from 1 and returns a range counted from 0.
 */
#include "lsp/folding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvane::lsp {
namespace {

using Ranges = std::vector<FoldingRange>;

TEST(Folding, BlocksFromTheFirstWordOfEachLine) {
  struct Case {
    const char* name;
    std::string text;
    Ranges expected;
  };
  const Case cases[] = {
      {"macro in any case", "MACRO m\n  nop\n  nop\n  nop\n  EndM\n", {{0, 4}}},
      {"rep inside a macro", "  macro m\n  rep 3\n  nop\n  endr\n  endm\n", {{0, 4}, {1, 3}}},
      {"end closes the innermost block", "  struct s\n  rep 2\n  end\n  end\n", {{0, 3}, {1, 2}}},
      {"end with nothing open", "  end\n  macro m\n  endm\n", {{1, 2}}},
      {"closer of an outer block closes nothing",
       "  macro m\n  rep 2\n  endm\n  endr\n  endm\n",
       {{0, 4}, {1, 3}}},
      {"bang forms and a trailing colon",
       "  !test t1\n  nop\n  !endtest\nmacro: m\nendm:\n",
       {{0, 2}, {3, 4}}},
      {"every block kind",
       "  enum e\n  ende\n  module m\n  endmodule\n  interface\n  endinterface\n  struct s\n  ends\n",
       {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
      {"comment line opens nothing", "; macro m\n  nop\n  endm\n", {}},
      {"keyword in a comment after code", "  nop ; macro\n  endm\n", {}},
      {"label before the keyword", "loop: rep 4\n  nop\n  endr\n", {}},
      {"blocks still open give nothing", "  macro m\n  rep 2\n  endr\n", {{1, 2}}},
      {"CRLF lines", "  macro m\r\n  endm\r\n", {{0, 1}}},
      {"no block keywords", "  nop\n  ret\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(folding_ranges(c.text), c.expected) << c.name;
}

TEST(Folding, FileNameOfAnIncludeLine) {
  const std::string text =
      "  nop\n"
      "  include \"lib/\xF0\x9F\x98\x80.asm\" ; \"x\"\n"
      "  include 'other.asm'\n"
      "  include \"open.asm\n";
  // Line 2 counted from 1 is line 1 from 0; U+1F600 is two UTF-16 units.
  EXPECT_EQ(include_file_name_range(text, 2), (ProtocolRange{{1, 11}, {1, 21}}));
  EXPECT_EQ(include_file_name_range(text, 3), std::nullopt);  // apostrophes make no link
  EXPECT_EQ(include_file_name_range(text, 4), std::nullopt);  // no closing quote
  // The text has no ninth line.
  EXPECT_EQ(include_file_name_range(text, 9), std::nullopt);
  EXPECT_EQ(include_file_name_range("include \"a\"", 0), (ProtocolRange{{0, 9}, {0, 10}}));
}

}  // namespace
}  // namespace morvane::lsp
