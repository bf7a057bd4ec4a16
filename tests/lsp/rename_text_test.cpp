/*
 * Checks the text side of renaming a symbol, line by line and without an assembler run. Strings
 * and comments are blanked first in effect, the remaining spellings of the qualified name are
 * located, and just the last component of each is replaced, so prefixes such as game. or @ stay.
 * Lines that mix scopes are refused, since the text can't tell which spelling means the symbol.
 * The last test collects the edits of several lines and files into one WorkspaceEdit.
 */
#include "lsp/rename_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feature_test_util.hpp"

namespace morvane::lsp {
namespace {

// Blanking keeps a column in the masked line equal to the same column in the original, so a range
// found in the mask can be used on the source. Byte offsets may differ: a quoted two-byte
// character becomes a single space.
TEST(RenameText, MaskKeepsCharacterPositions) {
  struct Case {
    const char* line;
    const char* masked;
  };
  const Case cases[] = {
      {"  db \"loop\", loop ; loop", "  db       , loop       "},
      {"  ld a,(ix+'a') ; x", "  ld a,(ix+   )    "},
      {"  ex af,af'", "  ex af,af'"},     // a lone apostrophe opens nothing
      {"  db 'it''s'", "  db        "},   // two strings side by side
      {"  db \"a\\\" x", "  db      x"},  // no escapes: the quote after a backslash ends the string
      {"  db \"\xC3\xA9\" \xC3\xA9", "  db     \xC3\xA9"},  // one space per character
  };
  for (const Case& c : cases) EXPECT_EQ(mask_strings_and_comments(c.line), c.masked) << c.line;
}

// The part after the last dot is what a rename replaces. A leading dot is not part of it, so
// ".loop" gives "loop" and the dot stays in the source.
TEST(RenameText, LastNameComponent) {
  EXPECT_EQ(last_name_component("game.start.loop"), "loop");
  EXPECT_EQ(last_name_component("start"), "start");
  EXPECT_EQ(last_name_component(".loop"), "loop");
}

TEST(RenameText, OccurrencesOnALine) {
  struct Case {
    const char* name;
    const char* line;
    const char* qualified;
    const char* renamed;  // the line with every range replaced by "next"
  };
  // A written prefix must be a tail of the symbol's own scope. For game.start.loop the spelling
  // start.loop matches and becomes start.next, while other.loop is left alone. Names compare as
  // whole words, so loop2 and myloop don't match loop.
  const Case cases[] = {
      {"local label definition", ".loop", "start.loop", ".next"},
      {"local reference", "  jr nz,.loop", "start.loop", "  jr nz,.next"},
      {"qualified local reference", "  jp start.loop", "start.loop", "  jp start.next"},
      {"plain reference in a module", "  call loop", "game.loop", "  call next"},
      {"qualified and global references", "  dw game.loop, @game.loop", "game.loop",
       "  dw game.next, @game.next"},
      {"partly qualified", "  jp start.loop", "game.start.loop", "  jp start.next"},
      {"other scope untouched", "  jp other.loop", "game.start.loop", "  jp other.loop"},
      {"string and comment untouched", "  db \"loop\" ; loop", "loop", "  db \"loop\" ; loop"},
      {"longer names untouched", "  jp loop2, myloop, loop", "loop", "  jp loop2, myloop, next"},
      {"apostrophe of af' hides nothing", "  ex af,af' : jp loop", "loop", "  ex af,af' : jp next"},
      {"character literal before", "  ld a,(ix+'a') : jp loop", "loop", "  ld a,(ix+'a') : jp next"},
      {"two on one line", "  jp loop : jr loop", "loop", "  jp next : jr next"},
  };
  for (const Case& c : cases) {
    std::vector<TextEdit> edits;
    for (const ProtocolRange& r : rename_edits(3, c.line, c.qualified)) {
      EXPECT_EQ(r.start.line, 3u) << c.name;
      edits.push_back({{{0, r.start.character}, {0, r.end.character}}, "next"});
    }
    // Where no range is expected, edits is empty and the line must come back unchanged.
    EXPECT_EQ(apply_text_edits(c.line, edits), c.renamed) << c.name;
  }

  // U+1F600 before the name counts two UTF-16 units.
  EXPECT_EQ(rename_edits(0, "\xF0\x9F\x98\x80: jp loop", "loop"),
            (std::vector<ProtocolRange>{{{0, 7}, {0, 11}}}));
}

// A line is ambiguous when its matching last components carry two different scopes. A bare name
// counts as no scope, but a leading dot counts as one, so .loop beside start.loop is refused.
TEST(RenameText, AmbiguousLines) {
  EXPECT_TRUE(rename_line_is_ambiguous("  jr .loop : jp start.loop", "start.loop"));
  EXPECT_TRUE(rename_line_is_ambiguous("  dw game.x, sound.x", "game.x"));
  EXPECT_FALSE(rename_line_is_ambiguous("  jp loop : jr .loop", "start.loop"));  // one scope besides none
  // The at-sign is not part of the scope, so both spellings have the scope game.
  EXPECT_FALSE(rename_line_is_ambiguous("  jp game.x : jp @game.x", "game.x"));
  // sound.x is inside a string and other.x in a comment, which leaves game.x as the single scope.
  EXPECT_FALSE(rename_line_is_ambiguous("  db \"sound.x\" : jp game.x ; other.x", "game.x"));
}

// The result is an error, so nullopt means the name is accepted. A new name is a single component:
// dots, colons and at-signs are refused, and so are words the assembler already uses, in upper
// case too, as HL shows. Letters outside ASCII are allowed.
TEST(RenameText, NewNames) {
  for (const char* good : {"next", "Next_2", "_tmp", "caf\xC3\xA9"})
    EXPECT_EQ(rename_new_name_error(good), std::nullopt) << good;
  for (const char* bad : {"", ".next", "a.b", "next:", "2nd", "ld", "HL", "nz", "db", "@next", "a b", "x-y"})
    EXPECT_NE(rename_new_name_error(bad), std::nullopt) << bad;
}

TEST(RenameText, PrepareRenameTakesTheLeftmostOccurrence) {
  const std::string text = "start:\n  jp loop : jr loop\n  nop ; loop\n";
  EXPECT_EQ(prepare_rename_range(text, 1, "loop"), (ProtocolRange{{1, 5}, {1, 9}}));
  EXPECT_EQ(prepare_rename_range(text, 2, "loop"), std::nullopt);  // only in the comment
  EXPECT_EQ(prepare_rename_range(text, 7, "loop"), std::nullopt);
}

// One edit object is passed through all calls and grows. The return value says whether the line
// was accepted, not whether it added an edit.
TEST(RenameText, EditsOfOneRename) {
  WorkspaceEdit edit;
  const std::string a = "file:///a.asm";
  const std::string b = "file:///b.asm";
  EXPECT_TRUE(add_rename_location(edit, a, 0, ".loop", "start.loop", "next"));
  EXPECT_TRUE(add_rename_location(edit, a, 4, "  jr nz,.loop : jp .loop", "start.loop", "next"));
  // A line can be reported once per reference on it, so adding it again must not double its two
  // edits; overlapping edits could not be applied.
  EXPECT_TRUE(
      add_rename_location(edit, a, 4, "  jr nz,.loop : jp .loop", "start.loop", "next"));  // same line again
  EXPECT_TRUE(add_rename_location(edit, b, 2, "  nop", "start.loop", "next"));  // listed, with no edit
  ASSERT_EQ(edit.changes.size(), 2u);
  EXPECT_EQ(edit.changes[0].first, a);
  EXPECT_EQ(edit.changes[0].second,
            (std::vector<TextEdit>{
                {{{0, 1}, {0, 5}}, "next"}, {{{4, 9}, {4, 13}}, "next"}, {{{4, 20}, {4, 24}}, "next"}}));
  EXPECT_EQ(edit.changes[1].first, b);
  EXPECT_TRUE(edit.changes[1].second.empty());

  // A local and a qualified spelling on one line make it ambiguous, and the caller learns of it
  // through false.
  EXPECT_FALSE(add_rename_location(edit, a, 6, "  jr .loop : jp start.loop", "start.loop", "next"));
}

}  // namespace
}  // namespace morvane::lsp
