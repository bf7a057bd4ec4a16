// The end of a multi-line `!vesk` block: braces in Lua strings and comments do not count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/brace_scanner.hpp"

namespace morvane {
namespace {

// Scans the lines in order from depth 1; gives (line index, offset) of the closing brace.
std::optional<std::pair<std::size_t, std::size_t>> find_close(const std::vector<std::string>& lines) {
  BraceScanState state;
  for (std::size_t n = 0; n < lines.size(); ++n)
    if (auto at = scan_brace_block(lines[n], state)) return std::make_pair(n, *at);
  return std::nullopt;
}

TEST(BraceScanner, OnlyBracesInCodeCount) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::pair<std::size_t, std::size_t>> close;
  };
  const Case cases[] = {
      {{"x = \"}\" }"}, std::make_pair(0u, 8u)},
      {{"x = '\\'}' }"}, std::make_pair(0u, 10u)},      // an escaped quote stays in the literal
      {{"-- } in a comment", "}"}, std::make_pair(1u, 0u)},
      {{"t = { a = 1 }"}, std::nullopt},                // the inner pair balances
      {{"t = { a = 1 } }"}, std::make_pair(0u, 14u)},
      {{"--[[ }", "  } ]] }"}, std::make_pair(1u, 7u)},  // a long comment over two lines
      {{"--[==[ ]] } ]==] }"}, std::make_pair(0u, 17u)},  // only its own level closes it
      {{"s = [[", "}", "]] }"}, std::make_pair(2u, 3u)},  // a long string over lines
      {{"s = [=[ ]] ]=]", "}"}, std::make_pair(1u, 0u)},
      {{"s = \"abc\\", "}\" }"}, std::make_pair(1u, 3u)},  // an escaped line break
      {{"s = \"abc\\z", "  }\" }"}, std::make_pair(1u, 5u)},
      {{"s = \"unfinished", "}"}, std::make_pair(1u, 0u)},  // a broken string ends with its line
      {{"a = b - -c }"}, std::make_pair(0u, 11u)},            // a single minus is no comment
      {{"---[[ }", "}"}, std::make_pair(1u, 0u)},             // a third minus makes a line comment
      {{"-- [[ }", "}"}, std::make_pair(1u, 0u)},             // so does a space before the bracket
      {{"s = '\\\\' }"}, std::make_pair(0u, 9u)},            // an escaped backslash ends before the quote
  };
  for (const Case& c : cases) EXPECT_EQ(find_close(c.lines), c.close) << c.lines[0];
}

TEST(BraceScanner, StateCarriesAcrossLines) {
  BraceScanState state;
  EXPECT_FALSE(scan_brace_block("f = function() {", state));
  EXPECT_EQ(state.depth, 2u);
  EXPECT_FALSE(scan_brace_block("--[[ open", state));
  EXPECT_EQ(state.mode, BraceScanMode::LongComment);
  EXPECT_FALSE(scan_brace_block("]] }", state));
  EXPECT_EQ(state.depth, 1u);
  EXPECT_EQ(state.mode, BraceScanMode::Code);
  EXPECT_EQ(scan_brace_block("}", state), std::optional<std::size_t>(0));
  EXPECT_EQ(state.depth, 0u);
}

}  // namespace
}  // namespace morvane
