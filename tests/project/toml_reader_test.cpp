/*
 * Checks the TOML reader from both sides: text goes through `parse_toml`, and the resulting tree
 * goes through `toml_notation`, which writes it as one line. The tables of cases compare that
 * line, or the error text, with an expected string, so a change in either the parser or the writer
 * shows up there. Later tests look straight at the tree for positions, at the error for the
 * nesting limit, and at hand-built values for the writer alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "project/toml_value.hpp"

namespace morvane {
namespace {

// Folds success and failure into one string, so valid and invalid texts can share the same kind of
// case table. The "error: " prefix keeps the two apart, because the notation of a document starts
// with `{`.
std::string notation_of(std::string_view text) {
  auto root = parse_toml(text);
  if (!root) return "error: " + toml_error_text(root.error());
  return toml_notation(*root);
}

// The expected strings also fix the order of keys: `t` is written before `d` in the third case,
// yet `d` comes out first. Shortened times are filled up, so 07:32 is written as 07:32:00.
TEST(ParseToml, TakesTheSyntaxOfToml11) {
  struct Case {
    std::string_view text;
    std::string_view notation;
  };
  const Case cases[] = {
      // newlines, comments and a trailing comma inside an inline table
      {"a = {\n  b = 1, # one\n  c = 2,\n}\n", "{ a = { b = 1, c = 2 } }"},
      {"a = \"\\e[0m\\x41\\xe9\"\n", "{ a = \"\\u001B[0mAé\" }"},
      {"t = 07:32\nd = 1979-05-27T07:32Z\n", "{ d = 1979-05-27T07:32:00Z, t = 07:32:00 }"},
      {"n = [0x1F, 0o17, 0b101, 1_000, -9223372036854775808]\n",
       "{ n = [31, 15, 5, 1000, -9223372036854775808] }"},
      {"f = [1.5, 2e3, -0.0, inf, nan]\n", "{ f = [1.5, 2000.0, -0.0, inf, nan] }"},
      {"\"a b\".'c' = true\n[[t]]\n[[t]]\nx = 1\n", "{ \"a b\" = { c = true }, t = [{}, { x = 1 }] }"},
      {"s = '''\nline \"\"\" 'x'\n'''\n", "{ s = \"line \\\"\\\"\\\" 'x'\\n\" }"},
      {"\xEF\xBB\xBFk = \"\"\n", "{ k = \"\" }"},  // a byte order mark
      {"", "{}"},
      // letters where a blank may stand: after a line-ending backslash, after a value
      {"s = \"\"\"a \\\n  \u00E9 \u20AC\"\"\"\n", "{ s = \"a é €\" }"},
  };
  for (const auto& c : cases) EXPECT_EQ(notation_of(c.text), c.notation) << c.text;
}

// Each expected position shows where its kind of error points: a redefined value at the value, a
// redefined table at its bracket, a stray character at itself, a bad bare key at the first
// character of that key part. In `[a.b+]` this is column 4, the `b`. Numbers are quoted without
// their underscores, and 9223372036854775808 is one more than a signed 64-bit integer holds.
TEST(ParseToml, ErrorsNameLineAndColumn) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"a = 1\na = 2\n",
       "line 2, column 5: Error while parsing key-value pair: cannot redefine existing integer 'a'"},
      {"[a]\nb = 1\n[a]\n",
       "line 3, column 1: Error while parsing table header: cannot redefine existing table 'a'"},
      // a number too large stands wherever it stands, and is placed at its first character
      {"x.y = [1, 9_223_372_036_854_775_808]\n",
       "line 1, column 11: Error while parsing decimal integer: '9223372036854775808' is not representable "
       "in 64 bits"},
      {"[unknown]\nz = 0x1_0000_0000_0000_0000\n",
       "line 2, column 5: Error while parsing hexadecimal integer: '0x10000000000000000' is not "
       "representable in 64 "
       "bits"},
      {"ä = \"é\"\nb = 1e999\n",
       "line 2, column 5: Error while parsing floating-point: '1e999' could not be interpreted as a value"},
      {"a = \"x\" y\n",
       "line 1, column 9: Error while parsing key-value pair: expected a comment or whitespace, saw 'y'"},
      {"a = [1] \u00E9\n",
       "line 1, column 9: Error while parsing key-value pair: expected a comment or whitespace, saw "
       "'\u00E9'"},
      // what the parser would take beyond TOML 1.1
      {"[t]\nké = 1\n",
       "line 2, column 1: a bare key may hold only letters A to Z and a to z, digits, `_` and `-`"},
      {"x = { a+b = 1 }\n",
       "line 1, column 7: a bare key may hold only letters A to Z and a to z, digits, `_` and `-`"},
      {"[a.b+]\n",
       "line 1, column 4: a bare key may hold only letters A to Z and a to z, digits, `_` and `-`"},
      {"f = [1.0, 0x1.8p3]\n", "line 1, column 11: a float must be written in decimal"},
      {"f = 0x1p4\n", "line 1, column 5: a float must be written in decimal"},
  };
  for (const auto& c : cases) EXPECT_EQ(notation_of(c.text), "error: " + std::string(c.error)) << c.text;
}

// The check for syntax beyond TOML 1.1 must see keys only where keys stand: not in strings,
// comments or values, and still after strings that span lines or hold quotes.
TEST(ParseToml, TellsKeysFromStringsCommentsAndValues) {
  // Each line holds something that a simple scan for keys would trip over. In `s1` the escaped
  // quote keeps the next two from closing the string, and of the four quotes at the end the first
  // is content. `s2` ends in five quotes, two of content and three that close. In `s3` the
  // backslash before the closing quotes is itself escaped, so they do close.
  const std::string_view valid =
      "# { [ \" ' + é\n"
      "1.2 = \"+é\"\n"
      "\"a + b\" = 'c:\\ d'\n"
      "s1 = \"\"\"a \\\"\"\" b \"\" c\"\"\"\"\n"
      "s2 = '''x '' y'''''\n"
      "s3 = \"\"\"\nline \\\n  \"quoted\" \\\\\"\"\"\n"
      "arr = [ # [ {\n  { a = 1, b = \"}\" }, # }\n  1979-05-27 07:32:00, +inf, -nan, +1_000, 1e+10, "
      "0xDEAD_beef,\n]\n"
      "tbl = {\n  x.y = 1, # ,\n  z = { w = \"a,b\" },\n}\n"
      "[ a . \"b+c\" . d ]\n"
      "k = 1\n";
  EXPECT_TRUE(parse_toml(valid).ok());
  // Gives 0 for a text that parses. Lines count from 1, so 0 can't be mistaken for an expected
  // line.
  const auto error_line = [](std::string_view text) {
    auto root = parse_toml(text);
    return root.ok() ? 0u : root.error().position.line;
  };
  EXPECT_EQ(error_line("s = \"\"\"\n\"quoted\" key+ = 1\n\"\"\"\nkey+ = 1\n"), 4u);
  EXPECT_EQ(error_line("s = '''\nx'''''\nk+ = 1\n"), 3u);
  EXPECT_EQ(error_line("a = [\n  \"]\",\n]\n[b+]\n"), 4u);
}

// Lines and columns both count from 1. In the last line `origin` follows two blanks and so starts
// at column 3, and its value starts at column 12.
TEST(ParseToml, KeepsPositionsOfValuesAndKeys) {
  auto root = parse_toml("# project\n[assembler]\n  origin = 0x8000\n");
  ASSERT_TRUE(root.ok());
  const TomlValue* assembler = root->find("assembler");
  ASSERT_NE(assembler, nullptr);
  EXPECT_EQ(assembler->position, (TomlPosition{2, 1}));
  ASSERT_EQ(assembler->table.size(), 1u);
  EXPECT_EQ(assembler->table[0].key_position, (TomlPosition{3, 3}));
  EXPECT_EQ(assembler->table[0].value.position, (TomlPosition{3, 12}));
  EXPECT_EQ(assembler->table[0].value.integer, 0x8000);
}

// The limit counts levels however they are written: dotted keys, headers, arrays and inline
// tables. 255 dotted prefixes before `b` still parse, while 300 do not.
TEST(ParseToml, RefusesNestingPastTheLimit) {
  const auto repeat = [](std::string_view part, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += part;
    return out;
  };
  const std::string deep_key = repeat("a.", 300) + "b = 1\n";
  const std::string deep_header = "[" + repeat("a.", 100000) + "b]\n";
  const std::string deep_arrays = "x = " + repeat("[", 300) + repeat("]", 300) + "\n";
  // 100 braces alone would stay inside the limit. Each one also brings a key of three parts, so
  // the levels add up to about 300.
  const std::string deep_inline = "x = " + repeat("{ a.a.a = ", 100) + "1" + repeat("}", 100) + "\n";
  for (const std::string& text : {deep_key, deep_header, deep_arrays, deep_inline}) {
    auto root = parse_toml(text);
    ASSERT_FALSE(root.ok()) << text.substr(0, 40);
    EXPECT_EQ(root.error().message, "tables and arrays nest more than 256 levels deep");
  }
  // Just inside the limit, and the same depth spread over separate keys, parse.
  EXPECT_TRUE(parse_toml(repeat("a.", 255) + "b = 1\n").ok());
  // Each of the 300 values is two arrays deep. A depth count that was not taken back after a value
  // would reach 600 here and refuse the text.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "k" + std::to_string(i) + " = [[1]]\n";
  EXPECT_TRUE(parse_toml(wide).ok());
}

TEST(TomlNotation, WritesEveryKind) {
  // A new value is a table with no entries, which is why no kind is set here and why the last
  // check expects `{}`. The array below has to set its kind itself.
  TomlValue table;
  table.table.push_back(TomlEntry{"plain", {}, TomlValue::of_integer(-3)});
  table.table.push_back(TomlEntry{"needs quotes", {}, TomlValue::of_string("a\"b\\c\td\x01")});
  TomlValue array;
  array.kind = TomlValue::Kind::Array;
  array.array = {TomlValue::of_float(2), TomlValue::of_float(0.1), TomlValue::of_boolean(false)};
  table.table.push_back(TomlEntry{"", {}, array});
  // Entries come out in the order they were added, not sorted by name. A whole float keeps its
  // `.0`, so 2.0 can't be read back as an integer, and the empty key needs quotes.
  EXPECT_EQ(toml_notation(table),
            "{ plain = -3, \"needs quotes\" = \"a\\\"b\\\\c\\td\\u0001\", \"\" = [2.0, 0.1, false] }");
  EXPECT_EQ(toml_notation(TomlValue{}), "{}");
}

}  // namespace
}  // namespace morvane
