/*
 * Runs the command line parser with `--surface`, captures the JSON document it prints and compares
 * it with fixed expectations and with the program's own name tables. Most tests begin with
 * print_surface, which returns both the text and its parse, and then use keys, group and words_of
 * to take out the part they check. The JSON type keeps members in printed order, so the tests can
 * check that order as well as the values. The last two tests mix in other arguments to see which
 * of them win over the document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/cli_definition.hpp"
#include "cli/front_end.hpp"
#include "cli/surface.hpp"
#include "lex/names.hpp"

namespace morvane {
namespace {

using Json = nlohmann::ordered_json;
using Words = std::vector<std::string>;

// The document as `morvane --surface` prints it, and its parse.
struct Printed {
  // Kept beside the parse because indentation and the final line break are lost once the text is
  // parsed.
  std::string text;
  Json doc;
};

// The result must be FrontEndDone, meaning the parser did the whole job and no command is left to
// run. The check is an EXPECT because an ASSERT cannot be used in a function that returns a value;
// if the text is not JSON, the parse throws and the test fails there.
Printed print_surface(std::vector<std::string> extra = {}) {
  std::vector<std::string> words = {"morvane", "--surface"};
  words.insert(words.end(), extra.begin(), extra.end());
  std::ostringstream out;
  auto r = parse_command_line(words, {}, out);
  EXPECT_TRUE(r.ok() && std::holds_alternative<FrontEndDone>(*r)) << (r.ok() ? "" : r.error());
  return {out.str(), Json::parse(out.str())};
}

// Gives the member names in document order. With the plain nlohmann::json type they would come
// back sorted, and the order checks would prove nothing.
Words keys(const Json& object) {
  Words k;
  for (const auto& [key, value] : object.items()) k.push_back(key);
  return k;
}

// Returns a reference into `doc`, so the caller must keep the document in a variable while using
// it. An unknown id records a failure and gives a null value, for which keys is empty and words_of
// throws.
const Json& group(const Json& doc, std::string_view id) {
  for (const Json& g : doc["words"])
    if (g["id"] == id) return g;
  static const Json none;
  ADD_FAILURE() << "no word group " << id;
  return none;
}

Words words_of(const Json& g) { return g.at("words").get<Words>(); }

TEST(Surface, PrintedOnceWithOneLineBreakAndMembersInOrder) {
  auto [text, doc] = print_surface();
  // Must stop the test, since `text.size() - 2` would wrap round for a text shorter than two
  // characters.
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  // Optional members without a value are left out, not written as null.
  EXPECT_EQ(text.find("null"), std::string::npos);
  // The option adds exactly one line break to the document text.
  EXPECT_EQ(text, surface_document_text() + "\n");
  EXPECT_EQ(keys(doc), (Words{"surface", "language", "identifiers", "comments", "numbers", "strings", "words",
                              "operators", "blocks", "definitions", "embeds", "punctuation"}));
  EXPECT_EQ(doc["surface"], 1);
  EXPECT_EQ(doc["language"]["producer"]["version"], kMorvaneVersion);
  // Pretty form: two spaces a level, ": " between key and value, one element a line.
  EXPECT_NE(text.find("{\n  \"surface\": 1,\n  \"language\": {\n    \"name\": \"Morvane\",\n"), std::string::npos);
  EXPECT_NE(text.find("\"extensions\": [\n      \"asm\",\n      \"inc\"\n    ]"), std::string::npos);
}

TEST(Surface, WordGroupsInOrderWithOptionalMembersLeftOut) {
  Json doc = print_surface().doc;
  Words ids;
  for (const Json& g : doc["words"]) ids.push_back(g["id"]);
  EXPECT_EQ(ids, (Words{"directive", "directive_bang", "annotation", "equate", "mnemonic", "register", "condition",
                        "builtin", "builtin_call", "builtin_aliased", "program_counter", "nex", "nex_version"}));
  EXPECT_EQ(keys(group(doc, "directive")), (Words{"id", "capture", "open", "open_optional", "words"}));
  EXPECT_EQ(keys(group(doc, "directive_bang")), (Words{"id", "capture", "open", "words"}));
  EXPECT_EQ(keys(group(doc, "equate")), (Words{"id", "capture", "words"}));
  EXPECT_EQ(keys(group(doc, "register")), (Words{"id", "capture", "shared_with", "words"}));
  EXPECT_EQ(keys(group(doc, "nex_version")), (Words{"id", "capture", "within", "words"}));
  for (const Json& g : doc["words"]) {
    Words w = words_of(g);
    // Looks for a neighbouring pair whose left word is greater than or equal to the right one.
    // Finding none proves both the order and that no word is repeated: "b", "b" would be caught as
    // well as "c", "b".
    EXPECT_TRUE(std::adjacent_find(w.begin(), w.end(), std::greater_equal<>()) == w.end())
        << g["id"] << " is not strictly ascending";
  }
  EXPECT_EQ(words_of(group(doc, "directive_bang")), (Words{"format", "message", "opt", "sna", "target"}));
  EXPECT_EQ(words_of(group(doc, "annotation")), (Words{"assert", "debug", "watch"}));
  EXPECT_EQ(words_of(group(doc, "register")),
            (Words{"a", "af", "af'", "b", "bc", "c", "d", "de", "e", "h", "hl", "i", "ix", "ixh", "ixl", "iy", "iyh",
                   "iyl", "l", "r", "sp"}));
  EXPECT_EQ(words_of(group(doc, "condition")), (Words{"c", "m", "nc", "nz", "p", "pe", "po", "z"}));
  EXPECT_EQ(words_of(group(doc, "builtin_call")),
            (Words{"_bank", "_load", "_page", "_run", "_size", "_slot", "_window", "sizeof"}));
}

TEST(Surface, DirectiveWordsComeFromTheDirectiveTable) {
  // Sorted by bytes, which puts the words with `#` before the letters.
  EXPECT_EQ(surface_directive_words(),
            (Words{"#define", "#else", "#endif", "#if", "#ifdef", "#ifndef", "#pragma", "align", "assert_checksum",
                   "assert_cycles", "assert_mem", "assert_reg", "bank", "binary", "block", "byte", "db", "defb",
                   "defw", "device", "dh", "ds", "dw", "dz", "else", "extern", "global", "hex", "incbin", "include",
                   "init_cycle_limit", "init_mem", "init_reg", "keep", "line", "org", "page", "region", "rs",
                   "section", "slot", "static_assert", "tests_ready", "tlx", "vesk", "word"}));
  // The table has more names than the 46 words above, as some directives belong to other groups or
  // to blocks.
  EXPECT_EQ(directive_name_table().size(), 62u);
  EXPECT_TRUE(is_directive_name("#pragma"));
  EXPECT_FALSE(is_directive_name("ORG"));  // byte for byte
  EXPECT_FALSE(is_directive_name("equ"));
  // The result is sorted, the repeated `opt` appears once and the unknown `nope` is dropped
  // without an error.
  EXPECT_EQ(surface_collect_names(std::vector<std::string_view>{"opt", "nope", "format", "opt"}),
            (Words{"format", "opt"}));
}

// Every spelling of the directive table is somewhere in the document: in a word group, or as
// the opening (without its `!`) or closing word of a block.
TEST(Surface, EveryDirectiveAndMnemonicOfTheTablesIsInTheDocument) {
  Json doc = print_surface().doc;
  std::set<std::string> present;
  for (const Json& g : doc["words"])
    if (g["capture"] == "keyword.directive")
      for (const std::string& w : words_of(g)) present.insert(w);
  for (const Json& b : doc["blocks"]) {
    std::string open = b["open"];
    present.insert(open.starts_with("!") ? open.substr(1) : open);
    // A block may have no closing word, as `!library` has none and runs to the end of the file;
    // the default then adds nothing.
    for (const std::string& c : b.value("close", Words{})) present.insert(c);
  }
  for (const DirectiveSpelling& s : kDirectiveSpellings)
    EXPECT_TRUE(present.contains(std::string(s.spelling))) << s.spelling;

  // The group is sorted and the table need not be, so a sorted copy is compared.
  Words mnemonics(kMnemonicNames.begin(), kMnemonicNames.end());
  std::sort(mnemonics.begin(), mnemonics.end());
  EXPECT_EQ(words_of(group(doc, "mnemonic")), mnemonics);
  EXPECT_EQ(mnemonics.size(), 91u);
}

TEST(Surface, FixedSections) {
  Json doc = print_surface().doc;
  const Json& forms = doc["numbers"]["forms"];
  ASSERT_EQ(forms.size(), 7u);
  // A dump without indentation keeps the member order, so one comparison covers names, values and
  // order. The position in the list is checked too.
  EXPECT_EQ(forms[2].dump(), R"({"kind":"hex","close":"h","content":{"class":"hex","first":"decimal"}})");
  EXPECT_EQ(forms[6].dump(), R"({"kind":"decimal","content":{"class":"decimal"}})");
  const Json& str = doc["strings"]["forms"];
  ASSERT_EQ(str.size(), 2u);
  EXPECT_EQ(keys(str[0]), (Words{"kind", "open", "close", "ends_at_eol", "escapes"}));
  EXPECT_EQ(str[0]["open"], "'");
  EXPECT_EQ(str[1]["close"], "\"");
  // In a raw string the backslashes are those of the JSON text: the first opening decodes to two
  // backslashes and the second to one. The longer opening stands first.
  const std::string escapes =
      R"({"unknown":"error","forms":[{"open":"\\\\"},{"open":"\\","content":{"class":"chars","chars":"\"'nrt0","count":1}}]})";
  EXPECT_EQ(str[1]["escapes"].dump(), escapes);
  EXPECT_EQ(doc["comments"].dump(), R"({"line":[{"open":";"}]})");
  EXPECT_EQ(doc["operators"][0]["spellings"].size(), 19u);
  EXPECT_EQ(doc["operators"][0]["spellings"][0], "==");
  ASSERT_EQ(doc["blocks"].size(), 12u);
  EXPECT_EQ(doc["blocks"][11].dump(),
            R"({"id":"library","open":"!library","extent":"file","capture":"keyword.directive","names":true,"nests":false})");
  EXPECT_EQ(doc["blocks"][2]["close"], (Words{"ends", "endm", "end"}));
  EXPECT_EQ(doc["definitions"].dump(),
            R"([{"id":"label","capture":"function","anchor":"line_start","close":":"},)"
            R"({"id":"global_label","capture":"function","anchor":"anywhere","open":"@"}])");
  EXPECT_EQ(doc["embeds"][0]["open"], "!vesk {");
  // The text itself contains `)"`, which would end a plain raw string, hence the `j` in the
  // delimiter.
  EXPECT_EQ(doc["punctuation"].dump(), R"j({"brackets":[["(",")"]],"delimiters":[",","{","}"]})j");
}

// The document does not depend on the rest of the command line.
TEST(Surface, OtherArgumentsDoNotChangeIt) {
  const std::string plain = print_surface().text;
  // Includes a missing source, an unknown format and an absent project file, none of which may
  // stop the printing.
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {"-n"}, {"missing.asm"}, {"--format", "nope"}, {"--project", "absent.toml"}}) {
    EXPECT_EQ(print_surface(extra).text, plain) << extra[0];
  }
}

// The version and the `-v` check come first; the colour value is refused by the parser.
TEST(Surface, VersionAndEarlierChecksWin) {
  std::ostringstream out;
  auto r = parse_command_line({"morvane", "--surface", "-V"}, {}, out);
  ASSERT_TRUE(r.ok());
  // The version wins although `--surface` stands before it.
  EXPECT_EQ(out.str(), version_text());
  for (const auto& words : std::vector<std::vector<std::string>>{{"morvane", "--surface", "-vvv"},
                                                                 {"morvane", "--surface", "--color", "pink"}}) {
    std::ostringstream o;
    auto refused = parse_command_line(words, {}, o);
    EXPECT_FALSE(refused.ok()) << words[2];
    // A refused command line must leave the output empty, so no part of the document may be
    // written before these checks.
    EXPECT_EQ(o.str(), "");
  }
}

}  // namespace
}  // namespace morvane
