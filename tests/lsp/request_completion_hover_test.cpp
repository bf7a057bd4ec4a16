// Completion per context, hover texts and signature help over an analysed project.
#include <gtest/gtest.h>

#include <algorithm>

#include "lex/names.hpp"
#include "lsp/doc_tables.hpp"
#include "lsp/request_completion.hpp"
#include "lsp/request_hover.hpp"
#include "lsp/request_test_util.hpp"

namespace morvane::lsp::testing {
namespace {

using nlohmann::json;

// A document typed since the last analysis: it finds the main file's snapshot through its alias.
constexpr const char* kScratchUri = "file:///scratch/typed.asm";
// The tests below address these lines by number and mostly put the cursor at the line's end, for
// example column 10 after "  jp game.". Inserting or lengthening a line shifts those positions.
constexpr const char* kScratch =
    "  LD\n"           // 0
    "  jp st\n"        // 1
    "  jp game.\n"     // 2
    "  jp @game.in\n"  // 3
    "  jp @start\n"    // 4
    "  ld a, (ix\n"    // 5
    "  jp .lo\n";      // 6

// Every test gets a freshly analysed project plus the scratch document, and talks to the server
// through JSON requests.
class CompletionAndHover : public ::testing::Test {
 protected:
  void SetUp() override {
    main_path = fixture_path("requests_project", "main.asm");
    main_uri = server.analyse(main_path);
    server.open(kScratchUri, kScratch);
    // Must follow analyse, which supplies main_uri. Without the alias the scratch document would
    // have no symbols to offer; the loose.asm case below gets null outside a script block for that
    // reason.
    server.backend.snapshots.aliases[kScratchUri] = main_uri;
  }
  // Keeps the server's order. A null answer iterates as empty, so an empty result here doesn't
  // tell null from an empty array.
  std::vector<std::string> labels(std::uint32_t line, std::uint32_t character,
                                  const std::string& uri = kScratchUri) {
    std::vector<std::string> out;
    for (const json& item : server.request("textDocument/completion", at(uri, line, character)))
      out.push_back(item["label"]);
    return out;
  }
  // Positions refer to main.asm of the fixture, not to the scratch text.
  json hover(std::uint32_t line, std::uint32_t character) {
    return server.request("textDocument/hover", at(main_uri, line, character));
  }
  RequestBackend server;
  std::string main_path, main_uri;
};

// The list has fixed blocks: instructions from index 0, directives from 80 to 156, symbols from
// 157. Adding an instruction or directive to the tables moves these indices.
TEST_F(CompletionAndHover, EmptyPrefixOffersInstructionsDirectivesThenSymbols) {
  const json items = server.request("textDocument/completion", at(main_uri, 10, 13));  // after "call "
  ASSERT_TRUE(items.is_array());
  EXPECT_EQ(items[0], (json{{"label", "adc"}, {"kind", 3}, {"detail", "Instruction"}}));
  EXPECT_EQ(items[80]["label"], "org");
  EXPECT_EQ(items[80]["kind"], 14);
  EXPECT_EQ(items[156]["label"], "region");
  std::vector<json> symbols(items.begin() + 157, items.end());
  // Symbols are looked up by content because their order is not part of the contract checked here.
  // Requiring a count of exactly one also catches a symbol offered twice.
  auto has = [&](const char* label, int kind, const char* detail) {
    return std::count(symbols.begin(), symbols.end(),
                      json{{"label", label}, {"kind", kind}, {"detail", detail}}) == 1;
  };
  EXPECT_TRUE(has("helper", 6, "Label"));
  EXPECT_TRUE(has("game.init.loop", 6, "Label"));
  EXPECT_TRUE(has("SIZE", 21, "Constant"));
  EXPECT_TRUE(has("wait", 15, "Macro"));
  for (const json& item : items) EXPECT_FALSE(item.contains("documentation")) << item;
}

TEST_F(CompletionAndHover, PrefixesFilterAndQualifiedPrefixesNarrowToTheirGroup) {
  // The typed prefix is LD in capitals, yet the lower-case names match. They come in table order,
  // not alphabetically.
  EXPECT_EQ(labels(0, 4), (std::vector<std::string>{"ld", "ldi", "ldir", "ldd", "lddr", "lddx", "lddrx",
                                                    "ldix", "ldirx", "ldpirx", "ldws"}));
  auto st = labels(1, 7);
  // ASSERT guards the iterator arithmetic below, which needs at least the two directives in front.
  ASSERT_GE(st.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(st.begin(), st.begin() + 2),
            (std::vector<std::string>{"struct", "static_assert"}));
  // Just the symbols behind the two directives are sorted, so the directives still have to come
  // first and in this order.
  std::sort(st.begin() + 2, st.end());
  EXPECT_EQ(std::vector<std::string>(st.begin() + 2, st.end()),
            (std::vector<std::string>{"start", "start.loop"}));
  // After "game." the labels are relative to the group: game.init.loop is offered as init.loop,
  // because the qualifier is already typed. The next line shows that an at-sign before the
  // qualifier doesn't disturb this.
  EXPECT_EQ(labels(2, 10), (std::vector<std::string>{"init", "init.loop"}));
  EXPECT_EQ(labels(3, 13), (std::vector<std::string>{"init", "init.loop"}));
  EXPECT_EQ(labels(4, 11), std::vector<std::string>{});  // nothing begins with @
  EXPECT_EQ(labels(5, 11), std::vector<std::string>{});  // the prefix is ix
  EXPECT_EQ(labels(6, 8), std::vector<std::string>{});   // .lo: names begin with their module or label
  const json qualified = server.request("textDocument/completion", at(kScratchUri, 2, 10));
  EXPECT_EQ(qualified[0], (json{{"label", "init"}, {"kind", 6}, {"detail", "Label"}}));
}

TEST_F(CompletionAndHover, ScriptBlocksOfferTheScriptApiEvenWithoutSnapshot) {
  const json items = server.request("textDocument/completion", at(main_uri, 22, 20));
  ASSERT_EQ(items.size(), 22u);
  EXPECT_EQ(items[0], (json{{"label", "pass"}, {"kind", 3}, {"detail", "ctx.pass"}}));
  // This document is neither analysed nor aliased. Inside the script block the 22 entries still
  // come, as they don't depend on symbols, while the jp line outside it gets null.
  server.open("file:///loose.asm", "  !vesk {\n    ctx.\n  }\n  jp \n");
  EXPECT_EQ(server.request("textDocument/completion", at("file:///loose.asm", 1, 8)).size(), 22u);
  EXPECT_EQ(server.request("textDocument/completion", at("file:///loose.asm", 3, 5)), nullptr);
}

// Both lists are sorted before comparing, so their order may differ but a spelling missing from
// one, or present twice, fails. A new directive spelling has to go into both.
TEST_F(CompletionAndHover, DirectiveNamesAreTheDirectiveTableSpellings) {
  std::vector<std::string_view> offered(kCompletionDirectiveNames.begin(), kCompletionDirectiveNames.end());
  std::vector<std::string_view> table;
  for (const DirectiveSpelling& s : kDirectiveSpellings) table.push_back(s.spelling);
  std::sort(offered.begin(), offered.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(offered, table);
}

TEST_F(CompletionAndHover, HoverShowsValuesPlacesAndInstructions) {
  const std::string defined = "\nDefined in " + main_path + " at line ";
  EXPECT_EQ(hover(3, 1), (json{{"contents", "Constant: SIZE = 255 ($FF)" + defined + "4"}}));
  // A negative constant is shown in hex as its 64-bit two's complement, so -1 has sixteen F
  // digits.
  EXPECT_EQ(hover(4, 1), (json{{"contents", "Constant: MINUS = -1 ($FFFFFFFFFFFFFFFF)" + defined + "5"}}));
  EXPECT_EQ(hover(5, 1), (json{{"contents", "Constant: TITLE = \"Game\"" + defined + "6"}}));
  // Page 4 of the Next's 8K pages holds $8000.
  EXPECT_EQ(hover(9, 1), (json{{"contents", "Label: start = $8006 (Page 4)" + defined + "10"}}));
  EXPECT_EQ(hover(17, 13), (json{{"contents", "Label: game.init.loop = $8016 (Page 4)" + defined + "18"}}));
  EXPECT_EQ(hover(12, 9), (json{{"contents",
                                 "Instruction: DJNZ\n\nDecrement B and Jump if Not Zero.\n\n"
                                 "Timing: 13/8 T-states (taken/not taken)\n\nSignatures:\n- DJNZ d\n"}}));
  const std::string ld = hover(7, 9)["contents"];
  EXPECT_TRUE(
      ld.starts_with("Instruction: LD\n\nLoad value.\n\nTiming: 4 T-states\n\nSignatures:\n- LD r, r'\n"))
      << ld;
  // Seven newlines come before the first signature: two after each of the title, the description
  // and the timing, and one after "Signatures:". Each of the 35 signatures then adds one, the same
  // 35 that signature help returns below.
  EXPECT_EQ(std::count(ld.begin(), ld.end(), '\n'), 7 + 35);
  EXPECT_EQ(hover(22, 24),
            (json{{"contents", "ctx.get_label(name)\n\nValue of a label, or () if undefined."}}));
  EXPECT_EQ(hover(0, 9), nullptr);  // device: neither symbol nor documented instruction
  EXPECT_EQ(hover(1, 3), nullptr);
}

TEST_F(CompletionAndHover, HoverTimingAndBankNotesFollowTheTables) {
  struct Case {
    const char* word;
    const char* timing;
  };
  // Mixed spellings such as "Jr" and "NEXTREG" check that lookup ignores case. The words in
  // brackets differ too: block instructions say repeated/final, jumps say taken/not taken.
  for (const Case& c : {Case{"ldir", "Timing: 21/16 T-states (repeated/final)"},
                        Case{"Jr", "Timing: 12/7 T-states (taken/not taken)"},
                        Case{"NEXTREG", "Timing: 20/17 T-states (taken/not taken)"},
                        Case{"call", "Timing: 17 T-states"}, Case{"ldws", "Timing: 14 T-states"}}) {
    const auto text = instruction_hover_text(c.word);
    ASSERT_TRUE(text) << c.word;
    EXPECT_NE(text->find(c.timing), std::string::npos) << *text;
  }
  // An instruction without a documentation row gives no text instead of a partial one. "ldirscale"
  // also shows that sharing a beginning with ldir is not a match.
  for (const char* undocumented : {"otir", "ind", "break", "ldirscale"})
    EXPECT_FALSE(instruction_hover_text(undocumented)) << undocumented;
  // Every documented mnemonic has its timing.
  for (const InstructionDoc& row : instruction_doc_table())
    EXPECT_NE(instruction_hover_text(row.mnemonic).value().find("\n\nTiming: "), std::string::npos)
        << row.mnemonic;
}

TEST_F(CompletionAndHover, SignatureHelpCountsTheCommasTyped) {
  // Opening the same URI again replaces the scratch text, so the positions below refer to these
  // three lines.
  server.open(kScratchUri, "  ld a, \nloop: djnz \n  otir \n");
  const json ld = server.request("textDocument/signatureHelp", at(kScratchUri, 0, 8));
  ASSERT_EQ(ld["signatures"].size(), 35u);
  // One comma lies before the cursor, so the second parameter, index 1, is active. The operand
  // already typed doesn't narrow the list: all 35 forms of LD are returned and the first stays
  // selected.
  EXPECT_EQ(ld["activeParameter"], 1);
  EXPECT_EQ(ld["activeSignature"], 0);
  EXPECT_EQ(ld["signatures"][0]["label"], "LD r, r'");
  // The label in front of djnz is skipped when the instruction is looked for, and with no comma
  // typed the index is 0.
  const json djnz = server.request("textDocument/signatureHelp", at(kScratchUri, 1, 11));
  EXPECT_EQ(djnz["signatures"][0]["parameters"], json::array({{{"label", "d"}}}));
  EXPECT_EQ(djnz["activeParameter"], 0);
  // otir has no documentation, as the timing test shows, so there is no signature to give. The
  // last request names a document that was never opened and gets null as well.
  EXPECT_EQ(server.request("textDocument/signatureHelp", at(kScratchUri, 2, 7)), nullptr);
  EXPECT_EQ(server.request("textDocument/signatureHelp", at("file:///closed.asm", 0, 0)), nullptr);
}

}  // namespace
}  // namespace morvane::lsp::testing
