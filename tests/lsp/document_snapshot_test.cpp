// Snapshots and the symbol queries the requests share: finding a document's snapshot,
// definition and reference locations, the symbol list, label bodies and the symbol under
// the cursor, over the result of a real in-memory assembly.
#include <gtest/gtest.h>

#include <limits>

#include "assembler/assemble.hpp"
#include "lsp/document_snapshot.hpp"
#include "support/assemble_fixture.hpp"

namespace morvane::lsp {
namespace {

// The assembly names the file "/p/main.asm", so locations inside it must come back as exactly this
// URI.
constexpr const char* kMainUri = "file:///p/main.asm";
constexpr const char* kSource =
    "  org $8000\n"   // 1
    "start:\n"        // 2
    "  ld hl, start\n" // 3
    ".loop:\n"        // 4
    "  djnz .loop\n"  // 5
    "  jp start\n"    // 6
    "VALUE equ 5\n"   // 7
    "  MODULE game\n" // 8
    "run:\n"          // 9
    ".loop:\n"        // 10
    "  call run\n"    // 11
    "  jr .loop\n"    // 12
    "  ENDMODULE\n"   // 13
    "last:\n"         // 14
    "  ld a, VALUE\n"; // 15

// Assembles `text` from memory under `name` and turns the result into a snapshot. The message of
// the first error is read only when the expectation fails, so `front()` is never called on an
// empty list.
std::shared_ptr<const DocumentSnapshot> assembled(const std::string& text, const std::string& name) {
  Assembler assembler = testing_support::test_assembly(testing_support::test_settings(name));
  asm_assemble_document(assembler, text, name);
  EXPECT_TRUE(assembler.errors.empty()) << assembler.errors.front().message;
  return snapshot_from_result(take_assembly_result(assembler));
}

// Reduces locations to their start lines so that tests can compare plain numbers. Each location
// must also lie in the main file and be an empty range at column 0, since a location names a line
// and not the word on it.
std::vector<std::uint32_t> lines_of(const std::vector<LspLocation>& locations) {
  std::vector<std::uint32_t> out;
  for (const LspLocation& l : locations) {
    EXPECT_EQ(l.uri, kMainUri);
    EXPECT_EQ(l.range.start_character, 0u);
    EXPECT_EQ(l.range.end_character, 0u);
    out.push_back(l.range.start_line);
  }
  return out;
}

TEST(DocumentSnapshot, DefinitionsReferencesAndSymbols) {
  const auto snapshot = assembled(kSource, "/p/main.asm");
  const SnapshotView view{kMainUri, *snapshot};
  EXPECT_EQ(lsp_symbol_location(view, "start"), (LspLocation{kMainUri, {1, 0, 1, 0}}));
  EXPECT_EQ(lsp_symbol_location(view, "game.run.loop"), (LspLocation{kMainUri, {9, 0, 9, 0}}));
  EXPECT_EQ(lsp_symbol_location(view, ".loop"), std::nullopt);  // no scope of the last line qualifies it
  EXPECT_EQ(lsp_symbol_location(view, "nothing"), std::nullopt);
  EXPECT_EQ(lines_of(reference_locations(view, "start")), (std::vector<std::uint32_t>{2, 5}));
  // The source says just `call run`; the reference is recorded under the name the module gives it.
  EXPECT_EQ(lines_of(reference_locations(view, "game.run")), (std::vector<std::uint32_t>{10}));
  EXPECT_TRUE(reference_locations(view, "last").empty());

  const auto entry = symbol_entry_by_name(view, "game.run.loop");
  ASSERT_TRUE(entry);
  // A lookup by name has a kind of its own, while the list below reports the same symbol as a
  // label.
  EXPECT_EQ(entry->kind, kSymbolByName);
  EXPECT_EQ(entry->parent, "game.run");

  std::vector<std::pair<std::string, std::uint8_t>> names;
  for (const SymbolEntry& symbol : snapshot_symbols(view)) names.emplace_back(symbol.name, symbol.kind);
  // The order is by name and not by line: `VALUE` comes first because capitals sort before small
  // letters, and `start`, the first label in the source, comes near the end. The module itself is
  // no entry.
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::uint8_t>>{{"VALUE", kSymbolConstant},
                                                                     {"game.run", kSymbolLabel},
                                                                     {"game.run.loop", kSymbolLabel},
                                                                     {"last", kSymbolLabel},
                                                                     {"start", kSymbolLabel},
                                                                     {"start.loop", kSymbolLabel}}));
}

TEST(DocumentSnapshot, LabelBodiesRunToTheNextDefinitionInTheFile) {
  const auto snapshot = assembled(kSource, "/p/main.asm");
  EXPECT_EQ(label_body_span(*snapshot, "start"), (LabelBodySpan{"/p/main.asm", 2, 3}));
  EXPECT_EQ(label_body_span(*snapshot, "start.loop"), (LabelBodySpan{"/p/main.asm", 4, 6}));
  // Nothing is defined after `last`, so its body is open-ended: the end is the largest value less
  // one, just as a next definition on line n gives n - 1.
  EXPECT_EQ(label_body_span(*snapshot, "last"),
            (LabelBodySpan{"/p/main.asm", 14, std::numeric_limits<std::int64_t>::max() - 1}));
  EXPECT_EQ(label_body_span(*snapshot, "nothing"), std::nullopt);
}

TEST(DocumentSnapshot, LocationsOfFilesWithoutUriFallBackToTheDocument) {
  EXPECT_EQ(path_to_uri_string("untitled:1", "builtin", 3), (LspLocation{"untitled:1", {2, 0, 2, 0}}));
  EXPECT_EQ(path_to_uri_string(kMainUri, "/p/a.asm", 0).range, (LspRange{0, 0, 0, 0}));
  EXPECT_EQ(path_to_uri_string(kMainUri, "/p/a.asm", 1), (LspLocation{"file:///p/a.asm", {0, 0, 0, 0}}));
}

TEST(DocumentSnapshot, ADocumentFindsItsSnapshotByAliasKeyOrEnteredFile) {
  // Builds a snapshot that holds nothing but its file list, which is all that the lookup by
  // entered file needs here.
  auto listing = [](std::vector<EnteredFile> files) {
    auto snapshot = std::make_shared<DocumentSnapshot>();
    snapshot->files = std::move(files);
    return std::shared_ptr<const DocumentSnapshot>(snapshot);
  };
  SnapshotStore store;
  // `b.asm` is stored before `a.asm` and both list `inc.asm`, so the lookup below shows that key
  // order decides and not the order of insertion.
  store.snapshots["file:///p/b.asm"] = listing({{"/p/b.asm", "in-memory", 0}, {"/p/inc.asm", "/p/b.asm", 3}});
  store.snapshots["file:///p/a.asm"] = listing({{"/p/a.asm", "in-memory", 0}, {"/p/inc.asm", "/p/a.asm", 2}});
  store.snapshots["file:///p/c.asm"] = listing({{"/p/c.asm", "in-memory", 0}});
  // `c.asm` also has a snapshot under its own key, so only a lookup that tries aliases first ends
  // up at `b.asm`.
  store.aliases["file:///p/c.asm"] = "file:///p/b.asm";
  const auto& a = store.snapshots.at("file:///p/a.asm");
  const auto& b = store.snapshots.at("file:///p/b.asm");
  EXPECT_EQ(snapshot_for_uri(store, "file:///p/c.asm"), b.get());    // the alias first
  EXPECT_EQ(snapshot_for_uri(store, "file:///p/b.asm"), b.get());    // then the key
  EXPECT_EQ(snapshot_for_uri(store, "file:///p/inc.asm"), a.get());  // then the first key listing it
  EXPECT_EQ(snapshot_for_uri(store, "file:///p/other.asm"), nullptr);
  EXPECT_EQ(snapshot_for_uri(store, "untitled:Untitled-1"), nullptr);
  store.aliases["file:///p/gone.asm"] = "file:///p/removed.asm";  // an alias to nothing falls through
  EXPECT_EQ(snapshot_for_uri(store, "file:///p/gone.asm"), nullptr);
}

TEST(DocumentSnapshot, SymbolAtCursorTriesTheScopesOfTheWord) {
  SnapshotStore store;
  store.snapshots[kMainUri] = assembled(kSource, "/p/main.asm");
  // The cursor lookup needs both parts: the text to find the word and the snapshot to resolve it.
  // The last two checks leave out the text, then ask for a document that has neither.
  std::map<std::string, std::string> documents{{kMainUri, kSource}};
  // Line and character count from 0. In `  djnz .loop` the dot is at character 7, so 9 is inside
  // the word. The bare name `.loop` has no location in the first test; here the line of the cursor
  // supplies the scope `start`.
  EXPECT_EQ(symbol_at_cursor(store, documents, kMainUri, 4, 9), "start.loop");     // djnz .loop
  EXPECT_EQ(symbol_at_cursor(store, documents, kMainUri, 11, 7), "game.run.loop");  // jr .loop in game
  EXPECT_EQ(symbol_at_cursor(store, documents, kMainUri, 10, 8), "game.run");       // call run in game
  EXPECT_EQ(symbol_at_cursor(store, documents, kMainUri, 2, 9), "start");           // ld hl, start
  EXPECT_EQ(symbol_at_cursor(store, documents, kMainUri, 0, 3), std::nullopt);      // org: no symbol
  EXPECT_EQ(symbol_at_cursor(store, {}, kMainUri, 10, 8), std::nullopt);            // no text
  EXPECT_EQ(symbol_at_cursor(store, documents, "file:///p/x.asm", 10, 8), std::nullopt);
}

}  // namespace
}  // namespace morvane::lsp
