// The requests answered from a document's text and its snapshot's file list and values:
// code actions, folding ranges, document links, inlay hints and formatting.
#include <vector>

#include <gtest/gtest.h>

#include "lsp/request_test_util.hpp"

namespace morvane::lsp::testing {
namespace {

using nlohmann::json;

// Runs the text-based requests against two kinds of document: main.asm, assembled by the fixture
// and so backed by a snapshot, and a scratch document that is just an opened text with no
// snapshot. Requests with nothing to offer are expected to answer null, not an empty array, and so
// are those tried on a URI that was never opened. The server answers with edits and does not apply
// them, so a test that wants other text opens the document again.
constexpr const char* kScratchUri = "file:///scratch/edit.asm";

class TextRequests : public ::testing::Test {
 protected:
  void SetUp() override { main_uri = server.analyse(fixture_path("requests_project", "main.asm")); }
  RequestBackend server;
  std::string main_uri;
};

// Characters 5 to 10 cover `strat` in `  jp strat`. The same range is used on the scratch text's
// second line, where it does not match a word.
json diagnostic(std::uint32_t line, const std::string& message) {
  return {{"range", range_json(line, 5, line, 10)}, {"message", message}};
}

// The diagnostics come as a list of records, never as one json value: a braced list of one
// json value makes an array under GCC but a copy of that value under clang, and the request
// would then carry a lone diagnostic object where the protocol wants an array.
json code_action_params(const std::string& uri, const std::vector<json>& diagnostics) {
  return {{"textDocument", {{"uri", uri}}},
          {"range", range_json(0, 0, 0, 0)},
          {"context", {{"diagnostics", json(diagnostics)}}}};
}

TEST_F(TextRequests, CodeActionsFixFromTheHelpLine) {
  server.open(kScratchUri, "  jp strat\n  call game.strat\n");
  const json one = server.request(
      "textDocument/codeAction",
      code_action_params(kScratchUri,
                         {diagnostic(0, "undefined symbol `strat`\nhelp: did you mean `start`?")}));
  const json fix = {{"range", range_json(0, 5, 0, 10)}, {"newText", "start"}};
  EXPECT_EQ(one, json::array({{{"title", "Change to `start`"},
                               {"kind", "quickfix"},
                               {"isPreferred", true},
                               {"edit", {{"changes", {{kScratchUri, json::array({fix})}}}}}}}));

  const json two = server.request(
      "textDocument/codeAction",
      code_action_params(kScratchUri,
                         {diagnostic(0, "undefined symbol `strat`\nhelp: did you mean `start`?"),
                          diagnostic(0, "no help here"),
                          diagnostic(1, "undefined symbol `strat`\nhelp: did you mean `begin`?")}));
  // Three diagnostics give two single corrections, as the one without a help line adds nothing,
  // and a third action joins both. Stopping here on a mismatch keeps two[2] in bounds.
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[2]["title"], "Apply 2 Morvane fixes");
  EXPECT_EQ(two[2]["kind"], "source.fixAll");
  EXPECT_FALSE(two[2].contains("isPreferred"));
  EXPECT_EQ(two[2]["edit"]["changes"][kScratchUri],
            json::array({fix, {{"range", range_json(1, 7, 1, 17)}, {"newText", "begin"}}}));

  EXPECT_EQ(
      server.request("textDocument/codeAction", code_action_params(kScratchUri, {diagnostic(0, "no help")})),
      nullptr);
  // A lone diagnostic where the protocol wants a list of them offers nothing.
  json lone = code_action_params(kScratchUri, {});
  lone["context"]["diagnostics"] = diagnostic(0, "undefined symbol `strat`\nhelp: did you mean `start`?");
  EXPECT_EQ(server.request("textDocument/codeAction", lone), nullptr);
  EXPECT_EQ(server.request(
                "textDocument/codeAction",
                code_action_params("file:///closed.asm",
                                   {diagnostic(0, "undefined symbol `strat`\nhelp: did you mean `start`?")})),
            nullptr);
}

TEST_F(TextRequests, FoldingRangesCoverTheBlocks) {
  const json uri_params = {{"textDocument", {{"uri", main_uri}}}};
  EXPECT_EQ(server.request("textDocument/foldingRange", uri_params),
            json::array({{{"startLine", 6}, {"endLine", 8}, {"kind", "region"}},
                         {{"startLine", 14}, {"endLine", 19}, {"kind", "region"}}}));
  server.open(kScratchUri, "  nop\n");
  EXPECT_EQ(server.request("textDocument/foldingRange", {{"textDocument", {{"uri", kScratchUri}}}}), nullptr);
  EXPECT_EQ(server.request("textDocument/foldingRange", {{"textDocument", {{"uri", "file:///closed.asm"}}}}),
            nullptr);
}

TEST_F(TextRequests, DocumentLinksPointAtTheIncludedFiles) {
  const std::string lib = fixture_path("requests_project", "lib.asm");
  EXPECT_EQ(
      server.request("textDocument/documentLink", {{"textDocument", {{"uri", main_uri}}}}),
      json::array({{{"range", range_json(2, 17, 2, 24)}, {"target", file_uri(lib)}, {"tooltip", lib}}}));
  // The included file holds no INCLUDE of its own.
  server.open(file_uri(lib), read_text(lib));
  EXPECT_EQ(server.request("textDocument/documentLink", {{"textDocument", {{"uri", file_uri(lib)}}}}),
            nullptr);
  EXPECT_EQ(server.request("textDocument/documentLink", {{"textDocument", {{"uri", "file:///closed.asm"}}}}),
            nullptr);
}

TEST_F(TextRequests, InlayHintsShowValuesOnTheRequestedLines) {
  auto hints = [&](std::uint32_t first, std::uint32_t last) {
    return server.request("textDocument/inlayHint",
                          {{"textDocument", {{"uri", main_uri}}}, {"range", range_json(first, 0, last, 0)}});
  };
  // 4294967295 is the largest 32-bit value; the protocol takes a character past the end of a line
  // as its end, so the hint sits behind the text.
  auto hint = [](std::uint32_t line, const std::string& label) {
    return json{
        {"position", {{"line", line}, {"character", 4294967295u}}}, {"label", label}, {"paddingLeft", true}};
  };
  EXPECT_EQ(hints(3, 5), json::array({hint(4, "$FFFFFFFFFFFFFFFF"), hint(3, "$00FF"), hint(5, "\"Game\"")}));
  EXPECT_EQ(hints(9, 11), json::array({hint(9, "$8006"), hint(11, "$8009")}));
  EXPECT_EQ(hints(0, 2), nullptr);
}

TEST_F(TextRequests, FormattingStoresItsOptionsForSaves) {
  server.open(kScratchUri, "\tld a, 1  \n  nop\n");
  const json params = {
      {"textDocument", {{"uri", kScratchUri}}},
      {"options", {{"tabSize", 4}, {"insertSpaces", true}, {"trimTrailingWhitespace", true}}}};
  const json spaces = json::array({{{"range", range_json(0, 0, 0, 1)}, {"newText", "    "}},
                                   {{"range", range_json(0, 8, 0, 10)}, {"newText", ""}}});
  const json save = {{"textDocument", {{"uri", kScratchUri}}}, {"reason", 1}};
  // Before any formatting request a save formats with four spaces and nothing else.
  EXPECT_EQ(server.request("textDocument/willSaveWaitUntil", save),
            json::array({{{"range", range_json(0, 0, 0, 1)}, {"newText", "    "}}}));
  // This request has to come before the save: the save carries no options and uses those of the
  // last formatting request.
  EXPECT_EQ(server.request("textDocument/formatting", params), spaces);
  EXPECT_EQ(server.request("textDocument/willSaveWaitUntil", save), spaces);

  json tabs = params;
  tabs["options"] = {{"tabSize", 2}, {"insertSpaces", false}};
  const json tab_edits = json::array({{{"range", range_json(1, 0, 1, 2)}, {"newText", "\t"}}});
  EXPECT_EQ(server.request("textDocument/formatting", tabs), tab_edits);
  EXPECT_EQ(server.request("textDocument/willSaveWaitUntil", save), tab_edits);

  server.open(kScratchUri, "\t\tnop\n");
  EXPECT_EQ(server.request("textDocument/formatting", tabs), nullptr);
  EXPECT_EQ(server.request("textDocument/formatting", {{"textDocument", {{"uri", "file:///closed.asm"}}}}),
            nullptr);
}

}  // namespace
}  // namespace morvane::lsp::testing
