/*
 * Turns diagnostic messages into source edits and checks the results, first for single fixes and
 * then for the code actions built from a list of diagnostics. A diagnostic here is just a message
 * and a zero-based start line; the old and new names are both read out of the message's
 * backquotes. Most expectations run the edits through apply_text_edits, so they compare readable
 * assembly lines, while a few pin exact ranges in UTF-16 units. The later tests depend on the same
 * message format as the first one.
 */
#include "lsp/quick_fixes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feature_test_util.hpp"

namespace morvane::lsp {
namespace {

// The part before "help:" names the old word and the help line names the new one. Each case
// changes one property of the message or the line, so a failing case name points at the rule that
// moved.
TEST(QuickFixes, FixFromAHelpText) {
  struct Case {
    const char* name;
    std::string text;
    ClientDiagnostic diagnostic;
    std::optional<std::string> fixed;  // the line after the fix; none: no fix
  };
  // Two cases traced: in "  call game.init" the message quotes `init`, which matches the last
  // component of game.init, and the whole word gives way to `@game.init`. In "  jp strat2,strat"
  // the run strat2 is a different name, so the edit covers columns 12 to 17. The cases ending in
  // nullopt show that a quoted piece in the help is not enough without a known phrase, and that a
  // missing old name, an empty new name or a start line beyond the text gives no fix.
  const Case cases[] = {
      {"did you mean",
       "  jp strat\n",
       {"undefined symbol `strat`\nhelp: did you mean `start`?", 0},
       "  jp start"},
      {"capitalised trigger",
       "  jp strat\n",
       {"undefined symbol `strat`\nhelp: Did you mean `start`?", 0},
       "  jp start"},
      {"last quoted piece wins",
       "  ld a,(x)\n",
       {"bad `x`\nhelp: did you mean `y` or `z`?", 0},
       "  ld a,(z)"},
      {"at-sign form replaces the whole word",
       "  call game.init\n",
       {"`init` is defined outside this module\nhelp: `init` is defined outside this module. Use "
        "`@game.init`",
        0},
       "  call @game.init"},
      {"qualified word replaced whole",
       "  jp game.strat\n",
       {"undefined `strat`\nhelp: did you mean `start`?", 0},
       "  jp start"},
      {"leading at-sign matches",
       "  jp @strat\n",
       {"undefined `strat`\nhelp: did you mean `start`?", 0},
       "  jp start"},
      {"bypass help",
       "  call @lib.inner\n",
       {"`inner` is not in the interface of `lib`\nhelp: `inner` is private. `@lib.inner` bypasses the "
        "interface",
        0},
       "  call @lib.inner"},
      {"first occurrence on the line",
       "  ld strat,strat\n",
       {"undefined `strat`\nhelp: did you mean `start`?", 0},
       "  ld start,strat"},
      {"names are whole runs",
       "  jp strat2,strat\n",
       {"undefined `strat`\nhelp: did you mean `start`?", 0},
       "  jp strat2,start"},
      {"start line of the range",
       "nop\n  jp strat\n",
       {"undefined `strat`\nhelp: did you mean `start`?", 1},
       "  jp start"},
      {"no help line", "  jp strat\n", {"undefined symbol `strat`", 0}, std::nullopt},
      {"no trigger phrase", "  section x\n", {"bad `x`\nhelp: use `SECTION x, page=5`", 0}, std::nullopt},
      {"help without a quoted name",
       "  jp strat\n",
       {"undefined `strat`\nhelp: did you mean it?", 0},
       std::nullopt},
      {"empty replacement", "  jp strat\n", {"undefined `strat`\nhelp: did you mean ``?", 0}, std::nullopt},
      {"no quoted old name",
       "  jp strat\n",
       {"undefined symbol\nhelp: did you mean `start`?", 0},
       std::nullopt},
      {"old name not on the line",
       "  jp other\n",
       {"undefined `strat`\nhelp: did you mean `start`?", 0},
       std::nullopt},
      {"line past the end",
       "  jp strat\n",
       {"undefined `strat`\nhelp: did you mean `start`?", 4},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto fix = lsp_quick_fixes_for_diagnostic(c.diagnostic, c.text);
    // ASSERT rather than EXPECT: the lines below dereference c.fixed on the strength of this
    // equality, so a mismatch has to end the test here.
    ASSERT_EQ(fix.has_value(), c.fixed.has_value()) << c.name;
    if (!fix) continue;
    EXPECT_EQ(fix->title, "Change to `" + fix->replacement + "`") << c.name;
    EXPECT_EQ(fix->range.start.line, c.diagnostic.start_line) << c.name;
    const std::string applied = apply_text_edits(c.text, {{fix->range, fix->replacement}});
    EXPECT_EQ(*nth_line(applied, c.diagnostic.start_line), *c.fixed) << c.name;
  }
}

TEST(QuickFixes, RangeInUtf16Units) {
  // U+1F600 before the word counts two UTF-16 units.
  const auto fix = lsp_quick_fixes_for_diagnostic({"undefined `strat`\nhelp: did you mean `start`?", 0},
                                                  "  db \"\xF0\x9F\x98\x80\" : jp strat\n");
  ASSERT_TRUE(fix.has_value());
  // Column 15 separates the units: counting UTF-8 bytes would give 17, as the emoji takes four,
  // and counting code points would give 14.
  EXPECT_EQ(fix->range, (ProtocolRange{{0, 15}, {0, 20}}));
}

// Quick fixes come first, in the order of the diagnostics, and the fix-all action comes last once
// there are two edits to join.
TEST(QuickFixes, CodeActionsAndTheFixAllAction) {
  const std::string uri = "file:///work/main.asm";
  const std::string text = "  jp strat\n  call inti\n  nop\n";
  const ClientDiagnostic strat{"undefined `strat`\nhelp: did you mean `start`?", 0};
  const ClientDiagnostic inti{"undefined `inti`\nhelp: did you mean `init`?", 1};
  // Without a help line this diagnostic yields no action. It is placed at different positions in
  // the lists below to show that it leaves no gap and is not counted.
  const ClientDiagnostic unfixable{"something else", 2};

  EXPECT_TRUE(code_actions_for_diagnostics(uri, text, {unfixable}).empty());

  const auto one = code_actions_for_diagnostics(uri, text, {unfixable, strat});
  ASSERT_EQ(one.size(), 1u);  // one fix: no action applying them all
  EXPECT_EQ(one[0].kind, CodeActionKind::QuickFix);
  EXPECT_EQ(one[0].title, "Change to `start`");
  EXPECT_EQ(one[0].uri, uri);
  EXPECT_EQ(one[0].edits, (std::vector<TextEdit>{{{{0, 5}, {0, 10}}, "start"}}));

  const auto two = code_actions_for_diagnostics(uri, text, {strat, unfixable, inti});
  // Three diagnostics and three actions, but not one for each: two quick fixes, none for the
  // unfixable one, plus the fix-all. Its title therefore says 2, not 3.
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0].title, "Change to `start`");
  EXPECT_EQ(two[1].title, "Change to `init`");
  EXPECT_EQ(two[2].kind, CodeActionKind::FixAll);
  EXPECT_EQ(two[2].title, "Apply 2 Morvane fixes");
  // The fix-all reuses the edits of the quick fixes unchanged, so their ranges refer to the
  // original text and have to be applied together, not one after the other.
  EXPECT_EQ(two[2].edits, (std::vector<TextEdit>{two[0].edits[0], two[1].edits[0]}));
  EXPECT_EQ(apply_text_edits(text, two[2].edits), "  jp start\n  call init\n  nop\n");
}

// Edits sharing a range can't be applied together, so the fix-all has to drop the later ones while
// the separate quick fixes stay on offer.
TEST(QuickFixes, FixAllNeverHoldsOverlappingEdits) {
  const std::string uri = "file:///work/main.asm";
  const std::string text = "  ld strat,strat\n  jp strat\n  jp strat\n";
  // Two reports of one word give the same edit; two proposals for one word give edits of one
  // range. Each keeps its own quick fix, the action applying them all takes the first.
  const ClientDiagnostic first{"undefined `strat`\nhelp: did you mean `start`?", 0};
  const ClientDiagnostic again{"undefined `strat`\nhelp: did you mean `start`?", 0};
  const ClientDiagnostic other{"undefined `strat`\nhelp: did you mean `stark`?", 0};
  const ClientDiagnostic line1{"undefined `strat`\nhelp: did you mean `start`?", 1};

  const auto duplicates = code_actions_for_diagnostics(uri, text, {first, again});
  ASSERT_EQ(duplicates.size(), 2u);  // two quick fixes; one edit left is no fix-all
  EXPECT_EQ(duplicates[0].kind, CodeActionKind::QuickFix);
  EXPECT_EQ(duplicates[1].kind, CodeActionKind::QuickFix);

  const auto mixed = code_actions_for_diagnostics(uri, text, {first, other, again, line1});
  ASSERT_EQ(mixed.size(), 5u);
  const CodeAction& all = mixed.back();
  EXPECT_EQ(all.kind, CodeActionKind::FixAll);
  EXPECT_EQ(all.title, "Apply 2 Morvane fixes");
  EXPECT_TRUE(edits_are_disjoint(text, all.edits));
  EXPECT_EQ(apply_text_edits(text, all.edits), "  ld start,strat\n  jp start\n  jp strat\n");
}

}  // namespace
}  // namespace morvane::lsp
