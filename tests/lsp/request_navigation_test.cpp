// Definition, references, highlights and the call hierarchy over a project whose main file
// includes a second file and holds a module with local labels.
#include <gtest/gtest.h>

#include "lsp/request_test_util.hpp"

namespace morvane::lsp::testing {
namespace {

using nlohmann::json;

class NavigationRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    main_uri = server.analyse(fixture_path("requests_project", "main.asm"));
    lib_uri = file_uri(fixture_path("requests_project", "lib.asm"));
  }
  RequestBackend server;
  std::string main_uri, lib_uri;
};

TEST_F(NavigationRequests, DefinitionFindsTheInnermostScopeFirstAndCrossesFiles) {
  struct Case {
    std::uint32_t line, character;
    json expected;
  };
  const Case cases[] = {
      {17, 13, location_json(main_uri, 17)},  // .loop inside game's init: game.init.loop
      {12, 14, location_json(main_uri, 11)},  // .loop under start: start.loop
      {10, 15, location_json(lib_uri, 1)},    // helper, defined in the included file
      {20, 16, location_json(main_uri, 15)},  // game.init written out
      {1, 3, nullptr},                        // white space: no word
      {0, 9, nullptr},                        // a word that names no symbol
  };
  for (const Case& c : cases)
    EXPECT_EQ(server.request("textDocument/definition", at(main_uri, c.line, c.character)), c.expected)
        << c.line << ":" << c.character;
  ASSERT_EQ(server.client.logs.size(), std::size(cases));
  EXPECT_EQ(server.client.logs[0].type, 3);
  EXPECT_EQ(server.client.logs[0].text, "Go-to-definition requested");
}

TEST_F(NavigationRequests, ReferencesListTheSitesOnlyOrNull) {
  EXPECT_EQ(server.request("textDocument/references", at(main_uri, 9, 2)),
            json::array({location_json(lib_uri, 3), location_json(main_uri, 16)}));
  EXPECT_EQ(server.request("textDocument/references", at(main_uri, 4, 1)),
            nullptr);  // MINUS: never referenced
  // Not open: no text to find the word in.
  EXPECT_EQ(server.request("textDocument/references", at("file:///elsewhere.asm", 0, 0)), nullptr);
  ASSERT_EQ(server.client.logs.size(), 3u);
  EXPECT_EQ(server.client.logs[0].type, 3);
  EXPECT_EQ(server.client.logs[0].text, "Find references requested");
}

TEST_F(NavigationRequests, HighlightsCoverTheShortNameOnEveryLineOfThisDocument) {
  // start: its definition and `call @start` here; the reference in lib.asm is elsewhere.
  EXPECT_EQ(server.request("textDocument/documentHighlight", at(main_uri, 16, 15)),
            json::array({{{"range", range_json(9, 0, 9, 5)}, {"kind", 1}},
                         {{"range", range_json(16, 14, 16, 19)}, {"kind", 1}}}));
  // game.init: the comment on its reference line is not highlighted.
  EXPECT_EQ(server.request("textDocument/documentHighlight", at(main_uri, 15, 1)),
            json::array({{{"range", range_json(15, 0, 15, 4)}, {"kind", 1}},
                         {{"range", range_json(18, 15, 18, 19)}, {"kind", 1}},
                         {{"range", range_json(20, 18, 20, 22)}, {"kind", 1}}}));
  // helper is defined in lib.asm; its one reference line here counts.
  EXPECT_EQ(server.request("textDocument/documentHighlight", at(main_uri, 10, 14)),
            json::array({{{"range", range_json(10, 13, 10, 19)}, {"kind", 1}}}));
  EXPECT_EQ(server.request("textDocument/documentHighlight", at(main_uri, 0, 9)), nullptr);
}

TEST_F(NavigationRequests, CallHierarchyFollowsTheReferenceGraph) {
  const json helper_item = {{"name", "helper"},
                            {"kind", 12},
                            {"detail", "reference"},
                            {"uri", lib_uri},
                            {"range", range_json(1, 0, 1, 0)},
                            {"selectionRange", range_json(1, 0, 1, 0)}};
  const json start_item = {{"name", "start"},
                           {"kind", 12},
                           {"detail", "reference"},
                           {"uri", main_uri},
                           {"range", range_json(9, 0, 9, 0)},
                           {"selectionRange", range_json(9, 0, 9, 0)}};
  EXPECT_EQ(server.request("textDocument/prepareCallHierarchy", at(main_uri, 10, 15)),
            json::array({helper_item}));
  EXPECT_EQ(server.request("textDocument/prepareCallHierarchy", at(main_uri, 0, 9)), nullptr);

  // start calls helper from the first line of its body, before its local label.
  EXPECT_EQ(server.request("callHierarchy/incomingCalls", {{"item", helper_item}}),
            json::array({{{"from", start_item}, {"fromRanges", json::array({range_json(10, 0, 10, 0)})}}}));
  // helper's body runs to the end of lib.asm and calls start there.
  EXPECT_EQ(server.request("callHierarchy/outgoingCalls", {{"item", helper_item}}),
            json::array({{{"to", start_item}, {"fromRanges", json::array({range_json(3, 0, 3, 0)})}}}));

  // game.init's local label is referred to from the line that defines it, outside the body of
  // game.init (which ends before it); nothing refers to MINUS. A URI without snapshot: null.
  json loop_item = start_item;
  loop_item["name"] = "game.init.loop";
  const json init_calls = server.request("callHierarchy/incomingCalls", {{"item", loop_item}});
  ASSERT_EQ(init_calls.size(), 1u);
  EXPECT_EQ(init_calls[0]["from"]["name"], "game.init");
  EXPECT_EQ(init_calls[0]["fromRanges"], json::array());
  loop_item["name"] = "MINUS";
  EXPECT_EQ(server.request("callHierarchy/incomingCalls", {{"item", loop_item}}), json::array());
  loop_item["uri"] = "file:///elsewhere.asm";
  EXPECT_EQ(server.request("callHierarchy/incomingCalls", {{"item", loop_item}}), nullptr);
  EXPECT_EQ(server.request("callHierarchy/outgoingCalls", {{"item", loop_item}}), nullptr);
}

TEST_F(NavigationRequests, MalformedParamsAreRefusedNotThrown) {
  for (const char* method :
       {"textDocument/definition", "textDocument/references", "textDocument/documentHighlight",
        "callHierarchy/incomingCalls", "textDocument/hover", "textDocument/completion"}) {
    for (const json& params :
         {json(nullptr), json{{"textDocument", 5}},
          json{{"textDocument", {{"uri", main_uri}}}, {"position", {{"line", -1}, {"character", 0}}}}}) {
      const auto result = server.raw_request(method, params);
      ASSERT_FALSE(result.ok()) << method << " " << params;
      EXPECT_EQ(result.error().code, -32602);
    }
  }
}

}  // namespace
}  // namespace morvane::lsp::testing

namespace morvane::lsp::testing {
namespace {

// The requests are part of the document methods the server runs: after an open, they answer
// from that open's analysis.
TEST(RequestProvider, DocumentMethodsAnswerFromTheAnalysisOfAnOpen) {
  FakeClient client;
  auto provider = make_document_methods(client);
  const std::string uri = "file:///nowhere/requests/main.asm";
  provider->methods().notifications.at("textDocument/didOpen")(
      open_params(uri, "    org $8000\nstart:\n    ld a, 1\n\tjp start\n    ret\n"));
  auto definition = provider->methods().requests.at("textDocument/definition")(at(uri, 3, 6));
  ASSERT_TRUE(definition.ok());
  EXPECT_EQ(*definition, location_json(uri, 1));
  auto formatting = provider->methods().requests.at("textDocument/formatting")(
      {{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
  ASSERT_TRUE(formatting.ok());
  EXPECT_EQ(*formatting, nlohmann::json::array({{{"range", range_json(3, 0, 3, 1)}, {"newText", "    "}}}));
}

}  // namespace
}  // namespace morvane::lsp::testing
