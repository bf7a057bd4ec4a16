#include "lsp/script_block_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::lsp {
namespace {

// Which lines of `text` (from 0 up to and including `last`) the scan puts inside a block.
std::vector<bool> inside_lines(const std::string& text, std::uint32_t last) {
  std::vector<bool> out;
  for (std::uint32_t l = 0; l <= last; ++l) out.push_back(lsp_script_block_scan(text, l));
  return out;
}

TEST(ScriptBlockScan, BlockFromTheLineAfterTheOpenerToTheClosingLine) {
  const std::string text =
      "start:\n"
      "  ld a, 1\n"
      "  nop\n"
      "  !vesk {\n"               // 3: the opener is not inside
      "    ctx.emit_byte(1)\n"    // 4
      "    local t = { 1, 2 }\n"  // 5: nested braces
      "  }\n"                     // 6: the closing line is inside
      "  ret\n";                  // 7
  EXPECT_EQ(inside_lines(text, 8),
            (std::vector<bool>{false, false, false, false, true, true, true, false, false}));
}

TEST(ScriptBlockScan, OpenersThatOpenNothing) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"brace on the next line", "  !vesk\n  {\n  x = 1\n  }\n"},
      {"opened and closed on one line", "  !vesk { ctx.emit_byte(1) }\n  nop\n  nop\n"},
      {"keyword in a comment", "  nop ; !vesk {\n  nop\n  nop\n"},
      {"keyword after //", "  nop // !vesk {\n  nop\n  nop\n"},
      {"keyword in a string", "  db \"!vesk {\"\n  nop\n  nop\n"},
      {"keyword in capitals", "  !VESK {\n  nop\n  nop\n"},
      {"brace in a comment after the keyword", "  !vesk ; {\n  nop\n  nop\n"},
      {"apostrophe hides the rest of the line", "  ex af,af' !vesk {\n  nop\n  nop\n"},
      {"script file", "  !vesk \"gen.vesk\"\n  nop\n  nop\n"},
  };
  for (const Case& c : cases)
    for (std::uint32_t l = 0; l < 4; ++l)
      EXPECT_FALSE(lsp_script_block_scan(c.text, l)) << c.name << " line " << l;
}

TEST(ScriptBlockScan, LuaStringsAndCommentsInsideTheBlock) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<bool> inside;  // lines 0 to 3
  };
  const Case cases[] = {
      {"closing brace in a string", "!vesk {\n  ctx.warn(\"}\")\n  x = 1\n}\n", {false, true, true, true}},
      {"escaped quote before a brace", "!vesk {\n  s = \"\\\"}\"\n  x = 1\n}\n", {false, true, true, true}},
      {"brace in a -- comment", "!vesk {\n  -- }\n  x = 1\n}\n", {false, true, true, true}},
      {"opening brace in a comment", "!vesk {\n  -- {\n}\n  nop\n", {false, true, true, false}},
      {"long string across lines",
       "!vesk {\n  s = [==[\n  } ]] }\n  ]==] }\n  nop\n",
       {false, true, true, true}},
      {"long comment", "!vesk { --[[ }\n  } ]]\n}\n  nop\n", {false, true, true, false}},
      {"; is a Lua separator", "!vesk {\n  a = 1; t = {\n  }\n}\n", {false, true, true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(inside_lines(c.text, 3), c.inside) << c.name;
}

TEST(ScriptBlockScan, TheIndexAnswersAsTheScanOnEveryLine) {
  // Blocks that open before a mark and close after it, a string with a brace across lines,
  // CRLF lines and no final line feed.
  std::string text;
  for (int i = 0; i < 900; ++i) {
    if (i % 200 == 250 % 200) text += "\t!vesk {\r\n";
    text += i % 200 == 100 ? "  s = \"}\\\n" : i % 200 == 20 ? "}\t nop\n" : "\tld a, 1 ; { !vesk {\n";
  }
  text += "\t!vesk { x = 1";
  const ScriptBlockIndex index(text);
  for (std::uint32_t line = 0; line < 960; ++line)
    ASSERT_EQ(index.inside(text, line), lsp_script_block_scan(text, line)) << line;
  EXPECT_TRUE(index.inside("\t!vesk {\n  x\n", 1));  // another text is scanned whole
}

TEST(ScriptBlockScan, LinesAndEndings) {
  EXPECT_FALSE(lsp_script_block_scan("!vesk {\nx\n}\n", 0));  // line 0 is never inside
  EXPECT_FALSE(lsp_script_block_scan("", 5));
  // CRLF endings; a line past the end keeps the state of the last line.
  EXPECT_TRUE(lsp_script_block_scan("!vesk {\r\nx = 1\r\n", 1));
  EXPECT_TRUE(lsp_script_block_scan("!vesk {\r\nx = 1\r\n", 9));
  // A block that closes and a new one that opens on the same line.
  EXPECT_TRUE(lsp_script_block_scan("!vesk {\n} !vesk {\nx\n", 2));
  // The label before the keyword does not matter; a string quote before it closes first.
  EXPECT_TRUE(lsp_script_block_scan("gen: !vesk {\nx\n", 1));
  EXPECT_TRUE(lsp_script_block_scan("  db \"a\" : !vesk {\nx\n", 1));
}

}  // namespace
}  // namespace morvane::lsp
