// Diagnostics as the editor receives them: ranges in UTF-16 units through the line text,
// codes, messages with help, related information, tags, the merge of several units, and
// which JSON fields are present.
#include <gtest/gtest.h>

#include "lsp/protocol_conversions.hpp"
#include "lsp/published_diagnostics.hpp"

namespace morvane::lsp {
namespace {

using nlohmann::json;

// Builds the error most tests here start from. The column counts characters, and source_line is
// the text used to convert it to UTF-16 units. Line -1 stands for no line.
AsmDiagnostic diag_on(std::int64_t line, std::uint64_t column, std::string source_line, std::uint64_t width = 0) {
  AsmDiagnostic d = diag_new(Severity::Error, 1004, DiagLocation{"/p/main.asm", line, column}, "file not found");
  d.source_line = std::move(source_line);
  d.caret_width = width;
  return d;
}

TEST(PublishedDiagnostic, RangesAreCountedInUtf16UnitsThroughTheLineText) {
  struct Case {
    const char* what;
    AsmDiagnostic diag;
    LspRange range;
  };
  // Ranges read start line, start column, end line, end column. In the third row the columns
  // before the caret hold a two-unit character and "x", so it starts at 2 + 1 = 3, and a width of
  // 2 ends it at 5. In the sixth row column 9 is past the text, whose length is 1 + 1 + 2 = 4, so
  // both ends are 4.
  const Case cases[] = {
      {"no line goes to line 0", diag_on(-1, 0, ""), {0, 0, 0, 1}},
      {"line 1 is protocol line 0", diag_on(1, 2, "  nop", 3), {0, 2, 0, 5}},
      {"a character above U+FFFF counts twice", diag_on(5, 2, "\xF0\x9F\x98\x80x ld", 2), {4, 3, 4, 5}},
      {"two-byte characters count once", diag_on(3, 2, "\xC3\xA9\xC3\xA9" "ab", 1), {2, 2, 2, 3}},
      {"caret width 0 spans one character", diag_on(2, 1, "abc", 0), {1, 1, 1, 2}},
      {"a column past the end is empty at the end", diag_on(2, 9, "ab\xF0\x9F\x98\x80", 1), {1, 4, 1, 4}},
      {"a caret running past the end stops there", diag_on(2, 1, "abc", 10), {1, 1, 1, 3}},
      {"no line text keeps the column unconverted", diag_on(7, 12, ""), {6, 12, 6, 13}},
  };
  for (const Case& c : cases) EXPECT_EQ(lsp_diagnostic_from_error(c.diag).range, c.range) << c.what;
}

TEST(PublishedDiagnostic, CodeMessageHelpSeverityAndTags) {
  // The letter of the code follows the severity, not the number: an error gives E1049, and a
  // warning with code 1103 gives W1103 further down.
  AsmDiagnostic unused = diag_new(Severity::Error, 1049, DiagLocation{"/p/a.asm", 3, 0}, "label `x` is never used");
  unused.help = "remove it";
  const PublishedDiagnostic raised = lsp_diagnostic_from_error(unused);
  EXPECT_EQ(raised.code, "E1049");  // a warning the lint table made an error
  EXPECT_EQ(raised.severity, kSeverityError);
  EXPECT_EQ(raised.message, "[E1049] label `x` is never used\nhelp: remove it");
  EXPECT_EQ(raised.source, "morvane");
  EXPECT_EQ(raised.tags, std::vector<std::uint8_t>{kTagUnnecessary});

  // Code 0 means no code, so the field stays unset and the message gets no bracketed prefix. The
  // help text is still added on its own line.
  AsmDiagnostic plain = diag_new(Severity::Warning, 0, DiagLocation{"/p/a.asm", 3, 0}, "odd");
  plain.help = "look";
  const PublishedDiagnostic no_code = lsp_diagnostic_from_error(plain);
  EXPECT_EQ(no_code.code, std::nullopt);
  EXPECT_EQ(no_code.message, "odd\nhelp: look");
  EXPECT_EQ(no_code.severity, kSeverityWarning);
  EXPECT_TRUE(no_code.tags.empty());

  struct Row {
    Severity severity;
    std::uint32_t code;
    std::uint8_t published;
    std::vector<std::uint8_t> tags;
  };
  // Tags follow the code: 1025 is marked unnecessary and 1103 deprecated, while 1057 gets none.
  // Info and Message are both published as information, and a fatal error as an error.
  const Row rows[] = {{Severity::Info, 1057, kSeverityInformation, {}},
                      {Severity::Message, 0, kSeverityInformation, {}},
                      {Severity::Warning, 1025, kSeverityWarning, {kTagUnnecessary}},
                      {Severity::Warning, 1103, kSeverityWarning, {kTagDeprecated}},
                      {Severity::FatalError, 0, kSeverityError, {}}};
  for (const Row& row : rows) {
    const auto p = lsp_diagnostic_from_error(diag_new(row.severity, row.code, DiagLocation{"/p/a.asm", 1, 0}, "m"));
    EXPECT_EQ(p.severity, row.published) << row.code;
    EXPECT_EQ(p.tags, row.tags) << row.code;
  }
}

TEST(PublishedDiagnostic, NotesBecomeRelatedInformationWhenTheirFileIsAbsolute) {
  AsmDiagnostic d = diag_on(2, 0, "x");
  d.notes = {DiagNote{"/p/inc.asm", 10, 4, "defined here"}, DiagNote{"builtin", 3, 0, "dropped"},
             DiagNote{"/p/main.asm", 1, 0, "first"}, DiagNote{"/p/main.asm", 0, 2, "no line"}};
  const auto related = lsp_diagnostic_from_error(d).related;
  // Stops here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(related.size(), 3u);
  // Column 4 stays 4 although the diagnostic's own line is just "x": a note's column is not
  // measured against that text. The range is one unit wide.
  EXPECT_EQ(related[0], (RelatedInformation{"file:///p/inc.asm", {9, 4, 9, 5}, "defined here"}));
  EXPECT_EQ(related[1], (RelatedInformation{"file:///p/main.asm", {0, 0, 0, 1}, "first"}));
  EXPECT_EQ(related[2].range, (LspRange{0, 2, 0, 3}));
}

TEST(PublishedDiagnostic, UnitsMergeInKeyOrderWithoutRepeats) {
  const auto shared = lsp_diagnostic_from_error(diag_on(2, 0, "x"));
  const auto own = lsp_diagnostic_from_error(diag_on(3, 0, "y"));
  const auto other = lsp_diagnostic_from_error(diag_on(4, 0, "z"));
  const auto text_of = [](std::initializer_list<PublishedDiagnostic> records) { return PublishedList(records).text(); };
  PublishedStore store;
  // The outer key is the unit that was assembled, the inner key the file its diagnostics belong
  // to. Both units report on inc.asm, and both report the shared record.
  store["file:///p/b.asm"]["file:///p/inc.asm"] = {shared, own};
  store["file:///p/a.asm"]["file:///p/inc.asm"] = {shared};
  store["file:///p/a.asm"]["file:///p/a.asm"] = {own};
  // An empty list adds nothing to the merge, so a.asm counts as having one unit's list.
  store["file:///p/b.asm"]["file:///p/a.asm"] = {};
  // Passed in by the caller because the function returns views. It has to outlive the parts that
  // are read from it.
  std::string merged;
  const auto joined = [&](std::string_view uri) {
    std::string out;
    for (std::string_view part : published_text_for_uri(store, uri, merged)) out += part;
    return out;
  };
  // Unit a.asm gives shared and unit b.asm gives shared and own, so the second shared is left out.
  EXPECT_EQ(joined("file:///p/inc.asm"), text_of({shared, own}));
  EXPECT_EQ(joined("file:///p/a.asm"), text_of({own}));
  // One unit's list is sent in place.
  EXPECT_EQ(published_text_for_uri(store, "file:///p/a.asm", merged),
            store["file:///p/a.asm"]["file:///p/a.asm"].parts());
  // A URI that no unit reports on gives no parts.
  EXPECT_TRUE(published_text_for_uri(store, "file:///p/none.asm", merged).empty());

  // Repeats within one list go too, the first of each kept in its place.
  PublishedList list{own, shared, own, other, shared};
  // From own, shared, own, other, shared the third and fifth go. The remaining records are
  // renumbered, so record 2 is now other.
  list.drop_repeats();
  EXPECT_EQ(list.text(), text_of({own, shared, other}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.record(2), text_of({other}));

  // A long list lies in several blocks, each record whole in one.
  PublishedList many;
  std::vector<PublishedDiagnostic> records;
  for (int i = 0; i < 9000; ++i) {
    records.push_back(lsp_diagnostic_from_error(diag_on(i + 1, 0, std::string(static_cast<std::size_t>(i % 97), 'a'))));
    many.add(records.back());
  }
  // Guards the test itself: if the records fitted into one block, the checks below would not cross
  // a block boundary.
  EXPECT_GT(many.parts().size(), 1u);
  std::string expected;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string one = PublishedList{records[i]}.text();
    ASSERT_EQ(many.record(i), one) << i;
    // The text of a list is its records with a comma between them and no brackets, also where one
    // block ends and the next begins.
    expected += (i == 0 ? "" : ",") + one;
  }
  EXPECT_EQ(many.text(), expected);
}

TEST(ProtocolConversions, FieldsArePresentOnlyWhereTheProtocolExpectsThem) {
  // Without a code there is neither a "code" nor a "tags" field, but "relatedInformation" is
  // present even when empty.
  const json bare = lsp_diagnostic_to_protocol(lsp_diagnostic_from_error(
      diag_new(Severity::Warning, 0, DiagLocation{"/p/a.asm", 2, 1}, "m")));
  EXPECT_EQ(bare, json::parse(R"({"range":{"start":{"line":1,"character":1},"end":{"line":1,"character":2}},
      "severity":2,"source":"morvane","message":"m","relatedInformation":[]})"));

  AsmDiagnostic full = diag_new(Severity::Warning, 1103, DiagLocation{"/p/a.asm", 1, 0}, "old");
  full.notes = {DiagNote{"/p/b.asm", 2, 0, "n"}};
  const json tagged = lsp_diagnostic_to_protocol(lsp_diagnostic_from_error(full));
  EXPECT_EQ(tagged["code"], "W1103");
  // 2 is the protocol's number for a deprecated tag.
  EXPECT_EQ(tagged["tags"], json::array({2}));
  EXPECT_EQ(tagged["relatedInformation"][0]["location"]["uri"], "file:///p/b.asm");
  EXPECT_EQ(tagged["relatedInformation"][0]["message"], "n");

  // The hover has no range, so the field is left out rather than written as null.
  EXPECT_EQ(lsp_hover_to_protocol(HoverRecord{"Label: x = $8000", std::nullopt}),
            json::parse(R"({"contents":"Label: x = $8000"})"));
  EXPECT_TRUE(lsp_hover_to_protocol(HoverRecord{"h", LspRange{1, 2, 1, 3}}).contains("range"));

  EXPECT_EQ(lsp_completion_to_protocol(CompletionRecord{"LDIR", std::nullopt, "Load.", CompletionKind::Keyword}),
            json::parse(R"({"label":"LDIR","kind":14,"documentation":"Load."})"));

  // The last number is the internal symbol kind. Kind 1 becomes 13, a variable in the protocol,
  // and kind 0 of the parent becomes 12, a function.
  SymbolTreeNode leaf{"loop", {}, std::nullopt, LspRange{3, 0, 4, 0}, 1};
  SymbolTreeNode parent{"start", {leaf}, "label", LspRange{2, 0, 9, 0}, 0};
  const json tree = lsp_document_symbol_to_protocol(parent);
  EXPECT_EQ(tree["kind"], 12);
  EXPECT_EQ(tree["detail"], "label");
  // A node carries one range, which serves as both the full range and the selection range.
  EXPECT_EQ(tree["selectionRange"], tree["range"]);
  // A leaf still has a "children" array, but no "detail" when it has none.
  EXPECT_EQ(tree["children"][0]["children"], json::array());
  EXPECT_EQ(tree["children"][0]["kind"], 13);
  EXPECT_FALSE(tree["children"][0].contains("detail"));

  EXPECT_EQ(lsp_symbol_kind(2), 14);
  // Kinds 0 to 2 map to 12 to 14, but 16 maps to 26, so the protocol number is not simply the kind
  // plus 12.
  EXPECT_EQ(lsp_symbol_kind(16), 26);
  EXPECT_EQ(lsp_completion_kind(CompletionKind::Snippet), 15);
}

TEST(ProtocolConversions, DiagnosticsWrittenAsTextAreTheBytesOfTheirJsonValue) {
  const auto record = [](Severity severity, std::uint32_t code, std::string message) {
    AsmDiagnostic d = diag_new(severity, code, DiagLocation{"/p/a.asm", 3, 2}, std::move(message));
    d.source_line = "  ld a, b";
    return lsp_diagnostic_from_error(d);
  };
  // The messages cover what a JSON string treats differently: characters to escape, control
  // characters, valid text past ASCII, and bytes that are not valid UTF-8.
  std::vector<PublishedDiagnostic> records = {
      record(Severity::Warning, 0, "plain"),
      record(Severity::Error, 1004, "quote \" backslash \\ tab \t newline \n bell \x07 del \x7f"),
      record(Severity::Warning, 1049, "unused `x`"),
      record(Severity::Info, 1103, "caf\xC3\xA9 \xE2\x86\x92 ok"),
      record(Severity::Error, 1017, "broken \xC3 utf-8 \xFF"),
  };
  // Two entries, so that the separator between related records is written as well.
  records[1].related = {RelatedInformation{"file:///p/b.asm", LspRange{1, 0, 1, 1}, "first \"note\""},
                        RelatedInformation{"file:///p/c%20d.asm", LspRange{4, 3, 4, 4}, "second"}};
  // With source unset and two tags, this record takes the path of a missing optional field and of
  // a tag list with a separator.
  records[2].source.reset();
  records[2].tags = {kTagUnnecessary, kTagDeprecated};
  PublishedList list;
  for (const PublishedDiagnostic& r : records) list.add(r);

  // The library's default object type sorts its keys, so the text writer must put its fields in
  // alphabetical order to match byte for byte. The brackets are added because a list's text has
  // none. The replace handler puts U+FFFD for broken UTF-8, where the default one would throw.
  EXPECT_EQ("[" + list.text() + "]",
            lsp_diagnostics_to_protocol(records).dump(-1, ' ', false, json::error_handler_t::replace));
  EXPECT_EQ(PublishedList().text(), "");
}

TEST(ProtocolConversions, CompletionItemsWrittenAsTextAreTheBytesOfTheirJsonValues) {
  // The records leave out detail, documentation or both, and the last has an empty label.
  const std::vector<CompletionRecord> items = {
      {"ld", "Instruction", std::nullopt, CompletionKind::Function},
      {"#pragma", "quote \" backslash \\ tab \t bell \x07 del \x7f", std::nullopt, CompletionKind::Keyword},
      {"caf\xC3\xA9.\xE2\x86\x92", "Label", std::nullopt, CompletionKind::Variable},
      {"broken \xC3 \xFF", std::nullopt, "Load \"x\".", CompletionKind::Snippet},
      {"", std::nullopt, std::nullopt, CompletionKind::Text},
  };
  json values = json::array();
  for (const CompletionRecord& item : items) values.push_back(lsp_completion_to_protocol(item));
  EXPECT_EQ(lsp_completions_to_protocol_text(items), values.dump(-1, ' ', false, json::error_handler_t::replace));
  // Unlike a PublishedList, this text includes its brackets, so no items give "[]".
  EXPECT_EQ(lsp_completions_to_protocol_text({}), "[]");
}

// The text is read a word at a time: a character that needs care lands at every place in
// and across the words, and a byte past ASCII after plain words sends the whole text to the
// library.
TEST(ProtocolConversions, EveryPlaceOfACharacterNeedingCareGivesTheLibrarysText) {
  // Neighbours of the escaped characters are included: "!" comes just before the quote, "[" just
  // before the backslash, and a blank just after the last control character. They must pass
  // unescaped.
  const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", " ", "\x7f", "!", "[", "\xC3\xA9", "\xFF"};
  for (const std::string& special : specials)
    for (std::size_t at = 0; at <= 19; ++at) {
      std::string label(19, 'a');
      // The label becomes 20 bytes long or a little more, which is at least two eight-byte words
      // and a remainder. Position 19 appends the special after the last letter.
      label.insert(at, special);
      const std::vector<CompletionRecord> items = {{label, std::nullopt, std::nullopt, CompletionKind::Text}};
      json values = json::array({lsp_completion_to_protocol(items[0])});
      EXPECT_EQ(lsp_completions_to_protocol_text(items), values.dump(-1, ' ', false, json::error_handler_t::replace))
          << "at " << at;
    }
}

}  // namespace
}  // namespace morvane::lsp
