// Rename across the files of a project (closed files read from disk, never written) and the
// document and workspace symbols.
#include <gtest/gtest.h>

#include "lsp/request_test_util.hpp"
#include "test_folder.hpp"

namespace morvane::lsp::testing {
namespace {

using nlohmann::json;

// Sends rename, prepare-rename and symbol requests to an in-process backend and compares the
// answers, mostly as whole JSON. The fixture assembles main.asm and stores one snapshot of it,
// while lib.asm stays unopened, so what is said of lib.asm has to come through main.asm's snapshot
// and the file on disk. Lines and characters count from 0 and a range's end is exclusive, so an
// edit from 14 to 18 covers the four letters of `loop`. Arrays compare in order, so the expected
// edits and symbols also pin the order of the answer.
json edit(std::uint32_t line, std::uint32_t from, std::uint32_t to, const std::string& text) {
  return {{"range", range_json(line, from, line, to)}, {"newText", text}};
}

json rename_params(const std::string& uri, std::uint32_t line, std::uint32_t character,
                   const std::string& name) {
  json params = at(uri, line, character);
  params["newName"] = name;
  return params;
}

class RenameAndSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    main_uri = server.analyse(fixture_path("requests_project", "main.asm"));
    lib_path = fixture_path("requests_project", "lib.asm");
    lib_uri = file_uri(lib_path);
  }
  RequestBackend server;
  std::string main_uri, lib_path, lib_uri;
};

TEST_F(RenameAndSymbols, RenameReplacesTheShortNameOfEveryOccurrence) {
  // start.loop: `.loop` at its definition and in djnz, `start.loop` in jp.
  EXPECT_EQ(server.request("textDocument/rename", rename_params(main_uri, 11, 1, "next")),
            (json{{"changes",
                   {{main_uri, json::array({edit(12, 14, 18, "next"), edit(13, 17, 21, "next"),
                                            edit(11, 1, 5, "next")})}}}}));
  // game.init: the plain, the qualified and not the commented occurrence.
  EXPECT_EQ(server.request("textDocument/rename", rename_params(main_uri, 15, 1, "setup")),
            (json{{"changes",
                   {{main_uri, json::array({edit(18, 15, 19, "setup"), edit(20, 18, 22, "setup"),
                                            edit(15, 0, 4, "setup")})}}}}));
}

// A label in an include that two targets of a project enter: the uses of the other target
// are not in the requesting unit, so the rename is refused rather than breaking that target.
TEST(RenameAcrossTargets, RefusedWhenAnotherTargetEntersTheFile) {
  struct Case {
    const char* b_source;
    bool refused;
  };
  // In the first case both targets enter shared.asm, in the second b.asm leaves it alone, so the
  // same request is refused once and answered once.
  for (const Case& c : {Case{"  org $9000\n  include \"shared.asm\"\n  call helper\n", true},
                        Case{"  org $9000\n  nop\n", false}}) {
    morvane::testing::TestFolder folder("rename_targets");
    folder.write("morvane.toml",
                 "[[target]]\nname = \"a\"\nmain = \"a.asm\"\noutput = \"a.bin\"\n\n"
                 "[[target]]\nname = \"b\"\nmain = \"b.asm\"\noutput = \"b.bin\"\n");
    folder.write("a.asm", "  org $8000\n  include \"shared.asm\"\n  call helper\n");
    folder.write("b.asm", c.b_source);
    folder.write("shared.asm", "helper:\n  ret\n");
    RequestBackend server;
    const std::string a_uri = server.analyse(folder.path("a.asm"));
    // Character 8 falls inside `helper`: in `  call helper` the name starts at 7. raw_request
    // hands the error back, where request would fail the test on it.
    const auto result = server.raw_request("textDocument/rename", rename_params(a_uri, 2, 8, "assist"));
    // Stops the test on a mismatch, since the branches below read the error or the value according
    // to c.refused.
    ASSERT_EQ(!result.ok(), c.refused) << c.b_source;
    if (c.refused) {
      EXPECT_EQ(result.error().code, -32803);
      EXPECT_NE(result.error().message.find("the targets `a`, `b`"), std::string::npos) << result.error().message;
    } else {
      // Two files change: a.asm for the call and shared.asm for the label.
      EXPECT_EQ((*result)["changes"].size(), 2u);
    }
    EXPECT_EQ(folder.read("shared.asm"), "helper:\n  ret\n");
  }
}

TEST_F(RenameAndSymbols, RenameReachesClosedFilesWithoutWritingThem) {
  const std::string before = read_text(lib_path);
  EXPECT_EQ(server.request("textDocument/rename", rename_params(main_uri, 10, 15, "assist")),
            (json{{"changes",
                   {{main_uri, json::array({edit(10, 13, 19, "assist")})},
                    {lib_uri, json::array({edit(1, 0, 6, "assist")})}}}}));
  EXPECT_EQ(read_text(lib_path), before);
  // An open document's text is used in place of the file's.
  server.open(lib_uri, "\nhelper: ; helper\n");
  EXPECT_EQ(
      server.request("textDocument/rename", rename_params(main_uri, 10, 15, "assist"))["changes"][lib_uri],
      json::array({edit(1, 0, 6, "assist")}));
}

TEST_F(RenameAndSymbols, RenameRefusesNamesThatWouldNotAssembleAndAmbiguousLines) {
  // In turn: empty, an instruction's name, a dotted name, a leading dot, a leading digit and a
  // blank inside.
  for (const char* bad : {"", "ld", "a.b", ".next", "1st", "two words"}) {
    const auto result = server.raw_request("textDocument/rename", rename_params(main_uri, 11, 1, bad));
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().code, -32803) << bad;
    EXPECT_FALSE(result.error().message.empty());
  }
  EXPECT_EQ(server.request("textDocument/rename", rename_params(main_uri, 0, 9, "x")), nullptr);
  EXPECT_EQ(server.request("textDocument/prepareRename", at(main_uri, 0, 9)), nullptr);

  // A reference line holding both .loop and start.loop.
  RequestBackend other;
  const std::string uri = other.analyse(fixture_path("requests_project", "ambiguous.asm"));
  EXPECT_EQ(other.request("textDocument/rename", rename_params(uri, 2, 1, "next")), nullptr);
}

TEST_F(RenameAndSymbols, PrepareRenameGivesTheLeftmostOccurrenceOnTheCursorLine) {
  EXPECT_EQ(server.request("textDocument/prepareRename", at(main_uri, 13, 19)), range_json(13, 17, 13, 21));
  // Character 13 lies outside the range 1 to 5 that comes back, so the cursor picks the line and
  // not the occurrence. In the case above, 19 lies inside 17 to 21.
  EXPECT_EQ(server.request("textDocument/prepareRename", at(main_uri, 17, 13)), range_json(17, 1, 17, 5));
}

TEST_F(RenameAndSymbols, DocumentSymbolsNestByTheDotsOfTheNames) {
  const json outline = server.request("textDocument/documentSymbol", {{"textDocument", {{"uri", main_uri}}}});
  // Builds an expected outline entry. Both ranges are empty ones at the start of the line; kinds
  // 13 and 14 are the protocol's Variable and Constant.
  auto node = [](const std::string& name, const std::string& detail, int kind, std::uint32_t line,
                 json children) {
    return json{{"name", name},
                {"detail", detail},
                {"kind", kind},
                {"range", range_json(line, 0, line, 0)},
                {"selectionRange", range_json(line, 0, line, 0)},
                {"children", std::move(children)}};
  };
  const json loop_under_init = node("loop", "game.init.loop", 13, 17, json::array());
  EXPECT_EQ(
      outline,
      json::array({
          node("MINUS", "MINUS", 14, 4, json::array()),
          node("SIZE", "SIZE", 14, 3, json::array()),
          node("TITLE", "TITLE", 14, 5, json::array()),
          // No symbol is called game: the node takes game.init's kind and range.
          node("game", "game", 13, 15,
               json::array({node("init", "game.init", 13, 15, json::array({loop_under_init}))})),
          node("start", "start", 13, 9, json::array({node("loop", "start.loop", 13, 11, json::array())})),
      }));
  // helper is in the included file's outline, found through the main file's snapshot.
  server.open(lib_uri, read_text(lib_path));
  // analyse entered just main_uri's alias. With it gone, lib_uri can be resolved only by looking
  // through the snapshots themselves.
  server.backend.snapshots.aliases.clear();
  EXPECT_EQ(server.request("textDocument/documentSymbol", {{"textDocument", {{"uri", lib_uri}}}}),
            json::array({node("helper", "helper", 13, 1, json::array())}));
  EXPECT_EQ(server.request("textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///none.asm"}}}}),
            nullptr);
}

TEST_F(RenameAndSymbols, WorkspaceSymbolsMatchTheQueryInAnyCaseOncePerSymbol) {
  // The same files in a second unit: their symbols still come once.
  server.backend.snapshots.snapshots["file:///zz/other.asm"] = server.backend.snapshots.snapshots[main_uri];
  const json found = server.request("workspace/symbol", {{"query", "LOOP"}});
  EXPECT_EQ(found, json::array({
                       {{"name", "game.init.loop"},
                        {"kind", 13},
                        {"location", location_json(main_uri, 17)},
                        {"containerName", "game.init"}},
                       {{"name", "start.loop"},
                        {"kind", 13},
                        {"location", location_json(main_uri, 11)},
                        {"containerName", "start"}},
                   }));
  // An empty query matches every symbol, those of the included file too. `game` is missing because
  // it is a node of the outline and no symbol.
  const json all = server.request("workspace/symbol", {{"query", ""}});
  std::vector<std::string> names;
  for (const json& symbol : all) names.push_back(symbol["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"MINUS", "SIZE", "TITLE", "game.init", "game.init.loop",
                                             "helper", "start", "start.loop"}));
  // With no snapshot at all the answer is null, not an empty array.
  RequestBackend empty;
  EXPECT_EQ(empty.request("workspace/symbol", {{"query", ""}}), nullptr);
}

}  // namespace
}  // namespace morvane::lsp::testing
