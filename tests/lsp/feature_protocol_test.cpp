/*
 * Checks the translation between the feature records and the JSON of the protocol, in both
 * directions. Outgoing records are built by hand and compared with parsed JSON, so the order of
 * keys does not matter, but a missing or extra key fails. Incoming JSON is read leniently: values
 * of the wrong type fall back to defaults, and unusable list entries are skipped. The tests share
 * no state and need no document or assembler.
 */
#include "lsp/feature_protocol.hpp"

#include <gtest/gtest.h>

namespace morvane::lsp {
namespace {

using nlohmann::json;

TEST(FeatureProtocol, EmptyAnswersAreNull) {
  // An empty result is answered with null and not with an empty array or object.
  EXPECT_TRUE(text_edits_reply({}).is_null());
  EXPECT_TRUE(folding_ranges_reply({}).is_null());
  EXPECT_TRUE(code_actions_reply({}).is_null());
  EXPECT_TRUE(workspace_edit_reply({}).is_null());
  EXPECT_TRUE(document_links_reply({}).is_null());
}

TEST(FeatureProtocol, EditsRangesAndFolds) {
  EXPECT_EQ(text_edits_reply({{{{1, 2}, {3, 4}}, "x"}}),
            json::parse(R"([{"range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}},
                             "newText":"x"}])"));
  // The record holds just the two lines; the kind "region" is added by the conversion.
  EXPECT_EQ(folding_ranges_reply({{0, 4}}), json::parse(R"([{"startLine":0,"endLine":4,"kind":"region"}])"));
  EXPECT_EQ(document_links_reply({{{{11, 9}, {11, 16}}, "file:///w/lib.asm", "/w/lib.asm"}}),
            json::parse(R"([{"range":{"start":{"line":11,"character":9},"end":{"line":11,"character":16}},
                             "target":"file:///w/lib.asm","tooltip":"/w/lib.asm"}])"));
}

TEST(FeatureProtocol, SignatureHelp) {
  // The active signature is never set here, so the expected 0 is the record's default.
  SignatureHelp help;
  help.active_parameter = 1;
  help.signatures.push_back({"LD r, n", "Load value.", {"r", "n"}, 1});
  // `NOP` has no parameters but keeps its active parameter 1, which shows that the index is passed
  // on without being limited to the list.
  help.signatures.push_back({"NOP", "No Operation.", {}, 1});
  EXPECT_EQ(signature_help_to_protocol(help), json::parse(R"({
      "signatures":[
        {"label":"LD r, n","documentation":"Load value.","parameters":[{"label":"r"},{"label":"n"}],
         "activeParameter":1},
        {"label":"NOP","documentation":"No Operation.","parameters":[],"activeParameter":1}],
      "activeSignature":0,"activeParameter":1})"));
}

TEST(FeatureProtocol, CodeActionsAndWorkspaceEdits) {
  const TextEdit edit{{{0, 5}, {0, 10}}, "start"};
  const json quick =
      code_action_to_protocol({"Change to `start`", CodeActionKind::QuickFix, "file:///m.asm", {edit}});
  // A quick fix is marked as preferred, and its edits are grouped under the URI of the document
  // they change.
  EXPECT_EQ(quick, json::parse(R"({"title":"Change to `start`","kind":"quickfix","isPreferred":true,
      "edit":{"changes":{"file:///m.asm":[{"range":{"start":{"line":0,"character":5},
                                                    "end":{"line":0,"character":10}},"newText":"start"}]}}})"));
  const json all =
      code_action_to_protocol({"Apply 2 Morvane fixes", CodeActionKind::FixAll, "file:///m.asm", {edit}});
  EXPECT_EQ(all["kind"], "source.fixAll");
  // For a fix-all action the key must be absent, not merely false.
  EXPECT_FALSE(all.contains("isPreferred"));
  EXPECT_FALSE(all.contains("diagnostics"));

  WorkspaceEdit rename;
  rename.changes.push_back({"file:///a.asm", {edit}});
  // A file without edits still appears, with an empty array. The reply counts as empty only when
  // no file is listed at all.
  rename.changes.push_back({"file:///b.asm", {}});
  const json reply = workspace_edit_reply(rename);
  EXPECT_EQ(reply.size(), 1u);  // changes only
  EXPECT_EQ(reply["changes"]["file:///a.asm"].size(), 1u);
  EXPECT_EQ(reply["changes"]["file:///b.asm"], json::array());
}

TEST(FeatureProtocol, FormatOptionsFromARequest) {
  struct Case {
    const char* options;
    FormatOptions expected;
  };
  // The expected values are tab size, spaces for tabs, trimming of trailing white space, final
  // newline and trimming of final newlines. Options missing from the request are off, and unknown
  // keys such as "other" are ignored. The tab size 4294967295 is the largest 32-bit value and must
  // survive unchanged, whereas -1 does not fit and gives the default of 4.
  const Case cases[] = {
      {R"({"tabSize":2,"insertSpaces":false})", {2, false, false, false, false}},
      {R"({"tabSize":8,"insertSpaces":true,"trimTrailingWhitespace":true,"insertFinalNewline":true,
           "trimFinalNewlines":true,"other":1})",
       {8, true, true, true, true}},
      {R"({"tabSize":4294967295,"insertSpaces":true})", {4294967295u, true, false, false, false}},
      // Values of the wrong type count as absent.
      {R"({"tabSize":-1,"insertSpaces":"no","trimFinalNewlines":1})", {4, true, false, false, false}},
      {R"(null)", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_options_from_protocol(json::parse(c.options)), c.expected) << c.options;
}

TEST(FeatureProtocol, DiagnosticsOfACodeActionContext) {
  // Of the six entries only the first and the last are usable. The others have a negative line, no
  // range, no message, or are no object at all. The last one lacks an end and is still accepted,
  // because only the start line and the message are read.
  const json context = json::parse(R"({"diagnostics":[
      {"range":{"start":{"line":3,"character":1},"end":{"line":3,"character":4}},"message":"a\nhelp: b"},
      {"range":{"start":{"line":-1,"character":0}},"message":"bad line"},
      {"message":"no range"},
      {"range":{"start":{"line":0,"character":0}}},
      7,
      {"range":{"start":{"line":5,"character":0}},"message":"last"}]})");
  const auto diagnostics = client_diagnostics_from_protocol(context);
  // A bad entry is dropped by itself: those after it are still read, and the order is kept.
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0].message, "a\nhelp: b");
  EXPECT_EQ(diagnostics[0].start_line, 3u);
  EXPECT_EQ(diagnostics[1].message, "last");
  EXPECT_EQ(diagnostics[1].start_line, 5u);
  // A context without the list gives no diagnostics instead of an error.
  EXPECT_TRUE(client_diagnostics_from_protocol(json::object()).empty());
}

}  // namespace
}  // namespace morvane::lsp
