// The document notifications driven directly with a fake client: what is published and
// cleared on open, change, save and close, for files on their own, files of a project
// (an included file among them) and documents that are no file.
#include <gtest/gtest.h>

#include "fake_client.hpp"
#include "lsp/document_backend.hpp"
#include "test_folder.hpp"

namespace morvane::lsp {
namespace {

using nlohmann::json;
using testing::FakeClient;
using testing::change_params;
using testing::open_params;
using testing::uri_params;

// Runs the notification handlers against a fake client and a temporary folder. A document's text
// comes from the notification, so most tests write no file at all; files are written only where an
// include or a project has to be read from disk.
class DocumentSync : public ::testing::Test {
 protected:
  FakeClient client;
  // Holds on to `client`, which must therefore stay declared above it: members are constructed in
  // order and destroyed in reverse.
  DocumentMethods methods{client};
  morvane::testing::TestFolder folder{"lsp_sync"};

  std::string uri(const std::string& name) const { return "file://" + folder.path(name); }
  // Calls the handler straight from the table, so tests check the effects as soon as it returns.
  // `at` throws for a method that is not registered, which fails the test instead of skipping the
  // call.
  void notify(const std::string& method, const json& params) { methods.methods().notifications.at(method)(params); }
  void open(const std::string& u, const std::string& text) { notify("textDocument/didOpen", open_params(u, text)); }
  void change(const std::string& u, const std::string& text) { notify("textDocument/didChange", change_params(u, text)); }
  void close(const std::string& u) { notify("textDocument/didClose", uri_params(u)); }
  // The codes in the list last sent for `u`, with "-" for a diagnostic that has none. It throws
  // when nothing was ever published for `u`, so a silent server cannot pass for one that sent an
  // empty list.
  std::vector<std::string> codes(const std::string& u) const {
    std::vector<std::string> out;
    for (const json& d : client.last.at(u)) out.push_back(d.value("code", "-"));
    return out;
  }
};

TEST_F(DocumentSync, AFileOnItsOwnGetsItsDiagnosticsAndTheyAreClearedWhenFixed) {
  const std::string main = uri("main.asm");
  open(main, "  org $8000\n  nop\n  INCLUDE \"missing.asm\"\n");
  ASSERT_EQ(client.publishes.size(), 1u);
  const json& d = client.last.at(main).at(0);
  EXPECT_EQ(d["code"], "E1004");
  // 1 is Error in the protocol. The line checked next is 2 because the INCLUDE stands on the third
  // line.
  EXPECT_EQ(d["severity"], 1);
  EXPECT_EQ(d["range"]["start"]["line"], 2);
  EXPECT_EQ(d["source"], "morvane");
  EXPECT_TRUE(d["relatedInformation"].is_array());
  ASSERT_FALSE(client.logs.empty());  // the context line
  EXPECT_EQ(client.logs[0].type, 2);  // no project: a warning

  client.clear();
  change(main, "  org $8000\n  nop\n");
  // The client goes on showing the last list it got, so a problem that is gone has to be withdrawn
  // with an empty list.
  ASSERT_EQ(client.publishes.size(), 1u);
  EXPECT_EQ(client.publishes[0].second, json::array());
  EXPECT_TRUE(client.logs.empty());  // same context, no messages: nothing logged

  client.clear();
  change(main, "  org $8000\n  nop\n  nop\n");  // clean before and after: nothing to send
  // A change without content changes and, below, a save without text are both valid and must not
  // produce a publish.
  notify("textDocument/didChange", json{{"textDocument", {{"uri", main}}}, {"contentChanges", json::array()}});
  notify("textDocument/didSave", uri_params(main));
  close(main);
  // Closing sends nothing either, as the last list sent was already empty. The text and the
  // snapshot are dropped all the same.
  EXPECT_TRUE(client.publishes.empty());
  EXPECT_TRUE(methods.backend().documents.empty());
  EXPECT_TRUE(methods.backend().snapshots.snapshots.empty());
}

TEST_F(DocumentSync, EveryContentChangeCountsInOrderAndSaveAnalysesItsOwnText) {
  const std::string main = uri("main.asm");
  open(main, "  org $8000\n  nop\n");
  // Two whole-text changes in one notification. The first is clean and the second has the bad
  // `jmp`, so a handler that stopped after the first would publish nothing and `codes` would
  // throw.
  notify("textDocument/didChange",
         json{{"textDocument", {{"uri", main}}},
              {"contentChanges", {{{"text", "  org $8000\n  nop\n"}}, {{"text", "  org $8000\n  jmp 5\n"}}}}});
  EXPECT_EQ(methods.backend().documents.at(main), "  org $8000\n  jmp 5\n");
  EXPECT_EQ(codes(main), std::vector<std::string>{"E1093"});

  // The saved text is clean while the stored text still has the `jmp`. The empty list proves that
  // the analysis used the text sent with the save.
  notify("textDocument/didSave", json{{"textDocument", {{"uri", main}}}, {"text", "  org $8000\n  nop\n"}});
  EXPECT_EQ(client.last.at(main), json::array());
  EXPECT_EQ(methods.backend().documents.at(main), "  org $8000\n  jmp 5\n");  // the saved text is not stored
}

TEST_F(DocumentSync, ASupersededChangeIsKeptButNotAnalysed) {
  const std::string main = uri("main.asm");
  open(main, "  org $8000\n  nop\n");
  client.clear();
  // Superseded notifications have a handler table of their own. This one only records the text,
  // since a newer change is about to replace it.
  methods.methods().superseded.at("textDocument/didChange")(change_params(main, "  org $8000\n  jmp 5\n"));
  EXPECT_TRUE(client.publishes.empty());
  // Requests in between still read the analysed text.
  EXPECT_EQ(methods.backend().documents.at(main), "  org $8000\n  nop\n");
  // The newest text waits here, apart from `documents`, until a change is analysed.
  EXPECT_EQ(methods.backend().unanalysed.at(main), "  org $8000\n  jmp 5\n");

  // Analysing a newer change moves `documents` on and empties the waiting text. There is one
  // publish, for `jmp 6`; the superseded `jmp 5` never gets one.
  change(main, "  org $8000\n  jmp 6\n");
  EXPECT_EQ(methods.backend().documents.at(main), "  org $8000\n  jmp 6\n");
  EXPECT_TRUE(methods.backend().unanalysed.empty());
  ASSERT_EQ(client.publishes.size(), 1u);
  EXPECT_EQ(codes(main), std::vector<std::string>{"E1093"});

  // A change can still be waiting when the document closes, and it must go with the document.
  methods.methods().superseded.at("textDocument/didChange")(change_params(main, "  org $8000\n"));
  close(main);
  EXPECT_TRUE(methods.backend().unanalysed.empty());
}

TEST_F(DocumentSync, ARangedChangeAfterASupersededOneAppliesToTheNewestText) {
  const std::string main = uri("main.asm");
  open(main, "  org $8000\n  nop\n");
  // Builds a change that replaces characters `from` up to but not including `to` on one line.
  const auto ranged = [&](std::uint32_t line, std::uint32_t from, std::uint32_t to, const std::string& text) {
    return json{{"textDocument", {{"uri", main}}},
                {"contentChanges",
                 json::array({{{"range", {{"start", {{"line", line}, {"character", from}}},
                                          {"end", {{"line", line}, {"character", to}}}}},
                               {"text", text}}})}};
  };
  // "nop" -> "jmp 5" is superseded by "5" -> "6": the second edit must see the first.
  methods.methods().superseded.at("textDocument/didChange")(ranged(1, 2, 5, "jmp 5"));
  // After the first edit the line reads `  jmp 5`, with the 5 at character 6. The analysed text
  // still has `  nop`, which is only five characters long, so applying the range to that would not
  // give `jmp 6`.
  notify("textDocument/didChange", ranged(1, 6, 7, "6"));
  EXPECT_EQ(methods.backend().documents.at(main), "  org $8000\n  jmp 6\n");
  EXPECT_TRUE(methods.backend().unanalysed.empty());
}

TEST_F(DocumentSync, MessagesAreLoggedOnceAndNeverWrittenToStandardOutput) {
  const std::string main = uri("main.asm");
  ::testing::internal::CaptureStdout();
  open(main, "  org $8000\n  !message \"hello\"\n  nop\n");
  // The same text again: the assembler meets the message a second time, but the log must not
  // repeat it.
  change(main, "  org $8000\n  !message \"hello\"\n  nop\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::vector<std::string> infos;
  // Type 3 is Info in the protocol. The filter leaves out the line about the context, which is
  // logged as a warning when there is no project.
  for (const auto& log : client.logs)
    if (log.type == 3) infos.push_back(log.text);
  EXPECT_EQ(infos, std::vector<std::string>{folder.path("main.asm") + ":2: hello"});
  EXPECT_TRUE(client.publishes.empty());  // a message is no diagnostic
}

TEST_F(DocumentSync, ScriptBlocksRunAndTheirPrintsStayOffStandardOutput) {
  const std::string main = uri("main.asm");
  ::testing::internal::CaptureStdout();
  open(main, "  org $8000\n  !vesk { print(\"hi\"); emit_byte(ctx, 0x11) }\n  nop\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(client.publishes.empty());  // the script ran: no error about a missing engine
  // The call lacks the byte to emit, so the script fails when it runs. Just one diagnostic is
  // expected, and its code is left open.
  change(main, "  org $8000\n  !vesk { emit_byte(ctx) }\n");
  ASSERT_EQ(client.publishes.size(), 1u);
  EXPECT_EQ(codes(main).size(), 1u);
}

TEST_F(DocumentSync, AnIncludedFileOfAProjectIsAnalysedAsPartOfItsTarget) {
  folder.write("morvane.toml", "[project]\nname = \"demo\"\n\n[[target]]\nname = \"game\"\nmain = \"main.asm\"\n");
  folder.write("main.asm", "  org $8000\nstart:\n  INCLUDE \"inc.asm\"\n  jp helper\n");
  // The file on disk is clean. The `jmp 5` exists only in the text opened below, so the E1093
  // proves that open text takes the place of the file.
  folder.write("inc.asm", "helper:\n  ret\n");
  const std::string main = uri("main.asm");
  const std::string inc = uri("inc.asm");

  open(inc, "helper:\n  ret\n  jmp 5\n");  // the unsaved text is what the target sees
  // The unit is stored under the target's main file, although that file is not open yet; the alias
  // leads from the include to it.
  EXPECT_EQ(methods.backend().snapshots.aliases.at(inc), main);
  EXPECT_EQ(codes(inc), std::vector<std::string>{"E1093"});
  ASSERT_FALSE(client.logs.empty());
  EXPECT_NE(client.logs[0].text.find("(target game, included by "), std::string::npos) << client.logs[0].text;

  open(main, "  org $8000\nstart:\n  INCLUDE \"inc.asm\"\n  jp helper\n  jmp 5\n");
  // Each file gets only its own problem, though one analysis finds both.
  EXPECT_EQ(codes(main), std::vector<std::string>{"E1093"});
  EXPECT_EQ(codes(inc), std::vector<std::string>{"E1093"});

  client.clear();
  close(inc);  // main still needs the unit: nothing is withdrawn
  EXPECT_TRUE(client.publishes.empty());
  EXPECT_EQ(methods.backend().snapshots.snapshots.count(main), 1u);

  close(main);  // the last document of the unit: everything it reported is withdrawn
  ASSERT_EQ(client.publishes.size(), 2u);
  // The include comes before the main file, and each gets its own empty list.
  EXPECT_EQ(client.publishes[0], (std::pair<std::string, json>{inc, json::array()}));
  EXPECT_EQ(client.publishes[1], (std::pair<std::string, json>{main, json::array()}));
  EXPECT_TRUE(methods.backend().snapshots.snapshots.empty());
  EXPECT_TRUE(methods.backend().published.empty());
}

TEST_F(DocumentSync, AChangedIncludeIsAnalysedAgainInEveryOtherOpenUnit) {
  folder.write("shared.inc", "shared:\n  ret\n");
  const std::string a = uri("a.asm");
  const std::string b = uri("b.asm");
  const std::string shared = uri("shared.inc");
  open(a, "  org $8000\n  INCLUDE \"shared.inc\"\n  call shared\n");
  open(b, "  org $8000\n  INCLUDE \"shared.inc\"\n  call shared\n");
  // Opened by itself, the include is a unit too, next to `a.asm` and `b.asm`. Its text has an
  // `org` line that the file on disk lacks.
  open(shared, "  org $8000\nshared:\n  ret\n");
  EXPECT_TRUE(client.publishes.empty());

  change(shared, "  org $8000\nshared:\n  ret\n  jmp 5\n");
  // Three units report the same problem in shared.inc; the editor gets it once.
  EXPECT_EQ(codes(shared), std::vector<std::string>{"E1093"});
  // Results are recorded per unit and then per URI, so each unit keeps its own claim on the
  // problem in `shared.inc`, even though the client sees one merged list.
  for (const std::string& unit : {a, b, shared})
    EXPECT_EQ(methods.backend().published.at(unit).count(shared), 1u) << unit;

  change(shared, "  org $8000\nshared:\n  ret\n");
  // The list becomes empty only once all three units have been analysed again; a claim left by one
  // of them would keep the error alive.
  EXPECT_EQ(client.last.at(shared), json::array());
}

TEST_F(DocumentSync, ADocumentThatIsNoFileIsPublishedAndClearedUnderItsUri) {
  const std::string untitled = "untitled:Untitled-1";
  // An untitled document has no path on disk, yet it is analysed like a file, and its URI serves
  // as the key for publishing.
  open(untitled, "  org $8000\n  jmp 5\n");
  EXPECT_EQ(codes(untitled), std::vector<std::string>{"E1093"});
  client.clear();
  close(untitled);
  ASSERT_EQ(client.publishes.size(), 1u);
  EXPECT_EQ(client.publishes[0], (std::pair<std::string, json>{untitled, json::array()}));
}

TEST_F(DocumentSync, MalformedNotificationsChangeNothing) {
  // In turn: no parameters, no document, a document that is not an object, a URI that is not a
  // string, and a valid URI without text or changes. An exception from a handler would fail the
  // test as well.
  for (const json& params : {json(nullptr), json::object(), json{{"textDocument", 5}},
                             json{{"textDocument", {{"uri", 7}}}}, json{{"textDocument", {{"uri", "file:///x.asm"}}}}}) {
    notify("textDocument/didOpen", params);
    notify("textDocument/didChange", params);
  }
  EXPECT_TRUE(methods.backend().documents.empty());
  EXPECT_TRUE(client.publishes.empty());
}

}  // namespace
}  // namespace morvane::lsp
