/*
 * Assembles the surface document as one JSON tree whose members are inserted in the order they are
 * printed. surface_document_text calls one builder per section, and the builders turn constant
 * tables into JSON through a few shared writers that leave out a key whose value is absent. The
 * word groups also draw on the directive, mnemonic, condition and pseudo-suffix tables. The
 * helpers after the anonymous namespace filter, sort and deduplicate those names, so the order of
 * a source table does not show in the word lists.
 */
#include "cli/surface.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/cli_definition.hpp"
#include "cli/front_end.hpp"
#include "cli/services.hpp"
#include "lex/names.hpp"

namespace morvane {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kSurfaceFormat = 1;

// Words with groups of their own, kept out of the "directive" group.
constexpr std::string_view kOwnGroupWords[] = {"message", "opt", "sna",   "target", "format",
                                               "assert",  "debug", "watch", "nex"};
// surface_collect_names drops a candidate that the directive table does not spell, so these two
// lists may hold more than the document shows. Together with "nex" they cover the nine words of
// kOwnGroupWords; a word added there but to no group would vanish from the document.
constexpr std::string_view kBangCandidates[] = {"format", "message", "opt", "sna", "target"};
constexpr std::string_view kAnnotationCandidates[] = {"assert", "debug", "watch"};

// The layout is for the reader of this table; sorted_words puts the names in byte order, so "af"
// comes before "af'".
constexpr std::string_view kRegisters[] = {
    "b",  "c",  "d",  "e",  "h",  "l",   "a",                               // 8-bit
    "bc", "de", "hl", "sp", "ix", "iy",  "af", "af'",                       // pairs
    "ixh", "ixl", "iyh", "iyl",                                             // index halves
    "i",  "r",
};
constexpr std::string_view kBuiltins[] = {"_bank", "_line", "_page", "_slot"};
// Stored without the underscore because their group has "_" as an optional opener, which covers
// both `asmpc` and `_asmpc`. The words of kBuiltins carry the underscore themselves, as that group
// has no opener.
constexpr std::string_view kAliasedBuiltins[] = {"asmpc", "codesize", "tstates"};
constexpr std::string_view kNexVersions[] = {"V1.2", "V1.3"};

// Emitted in this order, unsorted. A two-character spelling stands before the one-character
// spelling it starts with, so a reader that tries them in turn meets "<<" and "<=" before "<".
constexpr std::string_view kOperatorSpellings[] = {"==", "!=", "<=", ">=", "<<", ">>", "&&",
                                                   "||", "<",  ">",  "!",  "=",  "+",  "-",
                                                   "*",  "/",  "&",  "|",  "^"};

// Each row of the table fills either close or extent, and blocks_array omits the empty one. Rows
// are initialised by position, so exchanging the two bool members would still compile and would
// change the document.
struct BlockRow {
  std::string_view id;
  std::string_view open;
  std::vector<std::string_view> close;  // empty: the block has an extent instead
  std::string_view extent;
  bool names;
  bool nests;
};

// Built on the first call and kept until the process ends. The rows view string literals, and
// their order is the order of the "blocks" section.
const std::vector<BlockRow>& block_rows() {
  static const std::vector<BlockRow> rows = {
      {"module", "module", {"endmodule"}, "", true, true},
      {"macro", "macro", {"endm", "end"}, "", true, false},
      {"struct", "struct", {"ends", "endm", "end"}, "", true, false},
      {"enum", "enum", {"ende", "end"}, "", true, false},
      {"test", "!test", {"endtest"}, "", true, false},
      {"rep", "rep", {"endr", "end"}, "", false, false},
      {"interface", "interface", {"endinterface"}, "", false, false},
      {"virtual", "!virtual", {"endvirtual"}, "", false, false},
      {"if", "if", {"endif"}, "", false, true},
      {"ifdef", "ifdef", {"endif"}, "", false, true},
      {"ifndef", "ifndef", {"endif"}, "", false, true},
      {"library", "!library", {}, "file", true, false},
  };
  return rows;
}

// A number 0 to 255.
Json json_write_u8(std::uint8_t value) { return Json(value); }

// A content class: "class", then the optional "chars", "first" and "count".
struct ContentClass {
  std::string_view cls;
  std::optional<std::string_view> chars;
  std::optional<std::string_view> first;
  std::optional<std::uint8_t> count;
};

// An absent member gives no key at all, not a null. The class of the `h` suffix form becomes
// {"class": "hex", "first": "decimal"}.
Json surface_write_content_class(const ContentClass& c) {
  Json j = Json::object();
  j["class"] = c.cls;
  if (c.chars) j["chars"] = *c.chars;
  if (c.first) j["first"] = *c.first;
  if (c.count) j["count"] = json_write_u8(*c.count);
  return j;
}

// Text around some content, where each part may be missing: a line comment has an opener alone,
// and an escape has no closer.
struct DelimitedForm {
  std::optional<std::string_view> open;
  std::optional<std::string_view> close;
  std::optional<ContentClass> content;
};

Json surface_write_delimited_forms(std::span<const DelimitedForm> forms) {
  Json array = Json::array();
  for (const DelimitedForm& f : forms) {
    Json j = Json::object();
    if (f.open) j["open"] = *f.open;
    if (f.close) j["close"] = *f.close;
    if (f.content) j["content"] = surface_write_content_class(*f.content);
    array.push_back(std::move(j));
  }
  return array;
}

Json surface_string_escapes() {
  // The literals are C++ escaped: the first form is two backslashes, the second is one backslash
  // followed by exactly one character of the listed set. The doubled backslash needs its own form
  // because that set does not contain a backslash.
  const DelimitedForm forms[] = {
      {"\\\\", std::nullopt, std::nullopt},
      {"\\", std::nullopt, ContentClass{"chars", "\"'nrt0", std::nullopt, std::uint8_t{1}}},
  };
  Json j = Json::object();
  j["unknown"] = "error";
  j["forms"] = surface_write_delimited_forms(forms);
  return j;
}

// Filled by position in word_groups, where id and capture share a type, as do shared_with and
// within. Reordering members therefore changes the output without a compile error.
struct WordGroup {
  std::string_view id;
  std::string_view capture;
  std::optional<std::string_view> open;
  std::optional<bool> open_optional;
  std::vector<std::string_view> shared_with;  // empty: absent
  std::vector<std::string_view> within;       // empty: absent
  std::vector<std::string> words;
};

// Optional parts are written only when present, but "words" is written even when the list is
// empty. An open_optional of false would be written too; the groups that need no such key pass
// nullopt.
void surface_push_word_group(Json& groups, const WordGroup& g) {
  Json j = Json::object();
  j["id"] = g.id;
  j["capture"] = g.capture;
  if (g.open) j["open"] = *g.open;
  if (g.open_optional) j["open_optional"] = *g.open_optional;
  if (!g.shared_with.empty()) j["shared_with"] = g.shared_with;
  if (!g.within.empty()) j["within"] = g.within;
  j["words"] = g.words;
  groups.push_back(std::move(j));
}

// Accepts a C array or a container whose elements convert to string_view. The temporary views may
// die here because the result owns its text.
template <typename Range>
std::vector<std::string> sorted_words(const Range& words) {
  std::vector<std::string_view> views(std::begin(words), std::end(words));
  return surface_to_owned_strings(views);
}

Json language_object() {
  Json j = Json::object();
  j["name"] = "Morvane";
  j["id"] = "morvane";
  j["scope"] = "source.morvane";
  j["extensions"] = {"asm", "inc"};
  Json cs = Json::object();
  cs["words"] = false;
  cs["identifiers"] = true;
  j["case_sensitive"] = std::move(cs);
  Json producer = Json::object();
  producer["name"] = "morvane";
  producer["version"] = kMorvaneVersion;
  j["producer"] = std::move(producer);
  return j;
}

Json identifiers_object() {
  Json j = Json::object();
  // The dot belongs to both character sets as well as being qualifier and local prefix, so `.loop`
  // and `a.b` each scan as one identifier. Digits are allowed only after the first character.
  j["start"] = "A-Za-z_.";
  j["continue"] = "A-Za-z0-9_.";
  j["qualifier"] = ".";
  j["local_prefix"] = ".";
  j["global_prefix"] = "@";
  return j;
}

Json comments_object() {
  const DelimitedForm line[] = {{";", std::nullopt, std::nullopt}};
  Json j = Json::object();
  j["line"] = surface_write_delimited_forms(line);
  return j;
}

Json numbers_object() {
  // Differs from DelimitedForm in that it has a kind and its content is never absent, hence the
  // separate loop below.
  struct NumberForm {
    std::string_view kind;
    std::optional<std::string_view> open;
    std::optional<std::string_view> close;
    ContentClass content;
  };
  const NumberForm forms[] = {
      {"hex", "0x", std::nullopt, {"hex"}},
      {"hex", "$", std::nullopt, {"hex"}},
      {"hex", std::nullopt, "h", {"hex", std::nullopt, "decimal", std::nullopt}},
      {"binary", "0b", std::nullopt, {"binary"}},
      {"binary", "%", std::nullopt, {"binary"}},
      {"binary", std::nullopt, "b", {"binary"}},
      {"decimal", std::nullopt, std::nullopt, {"decimal"}},
  };
  Json array = Json::array();
  for (const NumberForm& f : forms) {
    Json j = Json::object();
    j["kind"] = f.kind;
    if (f.open) j["open"] = *f.open;
    if (f.close) j["close"] = *f.close;
    j["content"] = surface_write_content_class(f.content);
    array.push_back(std::move(j));
  }
  Json j = Json::object();
  j["separator"] = "_";
  j["forms"] = std::move(array);
  return j;
}

Json strings_object() {
  struct StringForm {
    std::string_view kind;
    std::string_view quote;
  };
  const StringForm forms[] = {{"character", "'"}, {"string", "\""}};
  Json array = Json::array();
  for (const StringForm& f : forms) {
    Json j = Json::object();
    j["kind"] = f.kind;
    j["open"] = f.quote;
    j["close"] = f.quote;
    j["ends_at_eol"] = true;
    j["escapes"] = surface_string_escapes();
    array.push_back(std::move(j));
  }
  Json j = Json::object();
  j["forms"] = std::move(array);
  return j;
}

// Builds the groups in document order. An optional "!" is marked with open_optional; where the
// opener is not marked so, as in "directive_bang" and "nex", the key is left out. The register and
// condition groups name each other in shared_with, so a change to either id must be made in both
// places.
Json word_groups() {
  Json groups = Json::array();
  surface_push_word_group(groups, {"directive", "keyword.directive", "!", true, {}, {}, surface_directive_words()});
  surface_push_word_group(groups, {"directive_bang", "keyword.directive", "!", std::nullopt, {}, {},
                                   surface_collect_names(kBangCandidates)});
  surface_push_word_group(groups, {"annotation", "keyword.directive", "!", true, {}, {},
                                   surface_collect_names(kAnnotationCandidates)});
  surface_push_word_group(groups, {"equate", "keyword.directive", std::nullopt, std::nullopt, {}, {}, {"equ"}});
  surface_push_word_group(groups, {"mnemonic", "keyword", std::nullopt, std::nullopt, {}, {},
                                   sorted_words(kMnemonicNames)});
  surface_push_word_group(groups, {"register", "type", std::nullopt, std::nullopt, {"condition"}, {},
                                   sorted_words(kRegisters)});
  surface_push_word_group(groups, {"condition", "constant.builtin", std::nullopt, std::nullopt, {"register"}, {},
                                   sorted_words(kConditionNames)});
  surface_push_word_group(groups, {"builtin", "constant.builtin", std::nullopt, std::nullopt, {}, {},
                                   sorted_words(kBuiltins)});
  // "sizeof" is added by hand to the names from the table. Its place at the end does not matter,
  // since the list is sorted when it is copied.
  std::vector<std::string_view> calls(kPseudoSuffixNames.begin(), kPseudoSuffixNames.end());
  calls.push_back("sizeof");
  surface_push_word_group(groups, {"builtin_call", "function.builtin", std::nullopt, std::nullopt, {"builtin"}, {},
                                   surface_to_owned_strings(calls)});
  surface_push_word_group(groups, {"builtin_aliased", "constant.builtin", "_", true, {}, {},
                                   sorted_words(kAliasedBuiltins)});
  surface_push_word_group(groups, {"program_counter", "constant.builtin", std::nullopt, std::nullopt, {}, {}, {"$"}});
  // The version words are declared to lie within "nex", so both groups appear or disappear
  // together, depending on the directive table.
  if (is_directive_name("nex")) {
    surface_push_word_group(groups, {"nex", "keyword.directive", "!", std::nullopt, {}, {}, {"nex"}});
    surface_push_word_group(groups, {"nex_version", "constant.builtin", std::nullopt, std::nullopt, {}, {"nex"},
                                     sorted_words(kNexVersions)});
  }
  return groups;
}

Json operators_array() {
  Json group = Json::object();
  group["id"] = "expression";
  group["capture"] = "operator";
  group["spellings"] = kOperatorSpellings;
  return Json::array({std::move(group)});
}

Json blocks_array() {
  Json array = Json::array();
  for (const BlockRow& b : block_rows()) {
    Json j = Json::object();
    j["id"] = b.id;
    j["open"] = b.open;
    // The "library" row has no closing word, so it gets "extent": "file" here in place of "close".
    if (!b.close.empty()) j["close"] = b.close;
    if (!b.extent.empty()) j["extent"] = b.extent;
    j["capture"] = "keyword.directive";
    j["names"] = b.names;
    j["nests"] = b.nests;
    array.push_back(std::move(j));
  }
  return array;
}

Json definitions_array() {
  Json label = Json::object();
  label["id"] = "label";
  label["capture"] = "function";
  label["anchor"] = "line_start";
  label["close"] = ":";
  Json global = Json::object();
  global["id"] = "global_label";
  global["capture"] = "function";
  global["anchor"] = "anywhere";
  // The same character as global_prefix in identifiers_object; the two must stay equal.
  global["open"] = "@";
  return Json::array({std::move(label), std::move(global)});
}

Json embeds_array() {
  Json j = Json::object();
  j["id"] = "vesk";
  // The opener already includes the first brace, which the closing "}" matches.
  j["open"] = "!vesk {";
  j["close"] = "}";
  j["language"] = "vesk";
  j["counts_braces"] = true;
  return Json::array({std::move(j)});
}

Json punctuation_object() {
  Json j = Json::object();
  // Json::array is spelled out because the JSON library reads a bare nested list of string pairs
  // as an object: {{"(", ")"}} would become {"(": ")"} where [["(", ")"]] is wanted.
  Json pair = Json::array({"(", ")"});
  j["brackets"] = Json::array({std::move(pair)});
  j["delimiters"] = kPunctNames;
  return j;
}

}  // namespace

// The kind is used as an unchecked index, so each kind in kDirectiveSpellings must be below
// kDirectiveKindCount. A kind without a spelling keeps an empty entry, and the views point into
// the spelling table.
std::vector<std::vector<std::string_view>> directive_name_table() {
  std::vector<std::vector<std::string_view>> table(kDirectiveKindCount);
  for (const DirectiveSpelling& s : kDirectiveSpellings) table[static_cast<std::size_t>(s.kind)].push_back(s.spelling);
  return table;
}

// A linear, case-sensitive search: "NEX" does not match "nex". surface_collect_names passes this
// function by name to an algorithm, so adding an overload would stop that call from compiling.
bool is_directive_name(std::string_view word) {
  return std::any_of(std::begin(kDirectiveSpellings), std::end(kDirectiveSpellings),
                     [word](const DirectiveSpelling& s) { return s.spelling == word; });
}

std::vector<std::string> surface_to_owned_strings(std::span<const std::string_view> words) {
  std::vector<std::string> owned(words.begin(), words.end());
  std::sort(owned.begin(), owned.end());
  // std::unique removes only equal neighbours, so the sort has to come first: "b", "a", "b"
  // becomes "a", "b", "b" and then "a", "b".
  owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
  return owned;
}

std::vector<std::string> surface_collect_names(std::span<const std::string_view> candidates) {
  std::vector<std::string_view> kept;
  std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(kept), is_directive_name);
  return surface_to_owned_strings(kept);
}

// The filter works on the table grouped by kind, so its result follows kind order and a spelling
// listed under two kinds could come twice; sorting and deduplicating settle both. The strings are
// already owned, so this happens in place.
std::vector<std::string> surface_directive_words() {
  const auto table = directive_name_table();
  std::vector<std::string> words = filtered_directive_words(table, kOwnGroupWords);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::string surface_document_text() {
  // The ordered JSON type keeps insertion order, so these assignments fix the order of the
  // sections.
  Json doc = Json::object();
  doc["surface"] = kSurfaceFormat;
  doc["language"] = language_object();
  doc["identifiers"] = identifiers_object();
  doc["comments"] = comments_object();
  doc["numbers"] = numbers_object();
  doc["strings"] = strings_object();
  doc["words"] = word_groups();
  doc["operators"] = operators_array();
  doc["blocks"] = blocks_array();
  doc["definitions"] = definitions_array();
  doc["embeds"] = embeds_array();
  doc["punctuation"] = punctuation_object();
  // Indents by two spaces. The library throws on text that is not valid UTF-8, so the tables must
  // hold valid UTF-8.
  return doc.dump(2);
}

// Wraps the text as a success; no path here returns the error alternative.
Result<std::string, std::string> language_surface_document() { return surface_document_text(); }

}  // namespace morvane
