// Link maps: a table of map texts and the regions or the exact first fault each gives, then
// the file reading of load_link_map.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "link/link_map.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// A diagnostic as "file:line:column: E1218: message" ("-:-" without a line, code 0 as 0000).
std::string describe(const AsmDiagnostic& d) {
  // Columns are stored from 0 and shown from 1: the unmatched `)` in `REGION slow, run=)` has
  // column 17 and is printed as 18.
  const std::string where = d.has_line() ? fmt::format("{}:{}", d.line, d.column + 1) : "-:-";
  return fmt::format("{}:{}: {}{:04}: {}", d.file, where, severity_letter(d.severity), d.code, d.message);
}

// Builds an expected region in one expression, for instance Region("fast").align(4).optional().
// Parts that are not called keep the defaults of LinkMapRegion, so a row states only what its map
// text sets.
struct Region {
  LinkMapRegion value;
  explicit Region(std::string name) { value.name = std::move(name); }
  // The && restricts the call to temporaries. The returned reference points at that same
  // temporary, so the chain has to be copied or moved from before the full expression ends, as the
  // table does.
  Region&& run(std::vector<Token> tokens) && {
    // Assigning an empty list still sets the optional, which is how a row expects `run=` with
    // nothing after it, as opposed to no `run` at all.
    value.run = std::move(tokens);
    return std::move(*this);
  }
  Region&& align(std::int64_t a) && {
    value.align = a;
    return std::move(*this);
  }
  Region&& optional() && {
    value.optional = true;
    return std::move(*this);
  }
};

using Expected = std::variant<std::vector<Region>, std::string>;

// One row of the table. The kind of `expected` decides the outcome: a list of regions means the
// text must parse, a string means it must fail with that diagnostic as describe prints it.
struct MapCase {
  const char* what;
  const char* text;
  Expected expected;
};

// Unwraps the builders, because the parser returns plain LinkMapRegion values and the comparison
// needs the same type on both sides.
std::vector<LinkMapRegion> values(const std::vector<Region>& regions) {
  std::vector<LinkMapRegion> out;
  for (const Region& r : regions) out.push_back(r.value);
  return out;
}

// Writes regions in a compact form for failure messages, such as `[fast align=4 optional]`. Parts
// that are unset are left out.
std::string print(const std::vector<LinkMapRegion>& regions) {
  std::string out;
  for (const LinkMapRegion& r : regions) {
    out += fmt::format("[{}", r.name);
    // Tests whether the list is present, not whether it has tokens, so an empty `run=` stays
    // visible in the output.
    if (r.run) {
      out += " run=";
      for (const Token& t : *r.run) out += fmt::format("<{}>", token_display(t));
    }
    if (r.align) out += fmt::format(" align={}", *r.align);
    if (r.optional) out += " optional";
    out += "] ";
  }
  return out;
}

Token num(std::int64_t v) { return Token::num(v); }
Token id(const char* name) { return Token::identifier(name); }

// The rows also settle how faults rank and where they point. Option faults are placed at the start
// of the statement, while a fault of the token reader keeps its own column. Repeated names are
// looked for after the last line, so a bad line wins even when it follows the repetition. With
// fast, slow, slow, fast the reported name is `slow`, whose repetition comes first.
const std::vector<MapCase>& map_cases() {
  // Built once, on the first call, and then shared by reference. Numbers are expected as values,
  // not as spelled: `$8000` is 0x8000 and `%100` is 4.
  static const std::vector<MapCase> cases = {
      // Regions.
      {"empty text", "", std::vector<Region>{}},
      {"comments and blank lines only", "; the map of game\n\n   \t\n  ; more\n", std::vector<Region>{}},
      {"a bare declaration", "REGION fast\n", std::vector<Region>{Region("fast")}},
      {"every option, leading `!` and lower case", "!region fast, run=$8000, align=256, optional\n",
       std::vector<Region>{Region("fast").run({num(0x8000)}).align(256).optional()}},
      {"any case of the word and the options, with CRLF lines",
       "Region main, RUN=start, ALIGN=%100, OPTIONAL\r\n\r\nREGION other, Run=1\r\n",
       std::vector<Region>{Region("main").run({id("start")}).align(4).optional(),
                           Region("other").run({num(1)})}},
      {"`equ` and `==` serve as the equals token", "REGION fast, run equ base+2, align == 16",
       std::vector<Region>{Region("fast").run({id("base"), Token::op(Operator::Plus), num(2)}).align(16)}},
      {"names written as strings, the empty one too", "REGION \"hl\"\nREGION \"ld\", optional\nREGION \"\"\n",
       std::vector<Region>{Region("hl"), Region("ld").optional(), Region("")}},
      {"words after the name without a comma are passed over",
       "REGION fast slow\nREGION slow align=4, optional\n",
       std::vector<Region>{Region("fast"), Region("slow")}},
      {"`optional` ignores the tokens after it", "REGION fast, optional slow 5\n",
       std::vector<Region>{Region("fast").optional()}},
      {"`run=` with nothing after it keeps an empty list", "REGION fast, run=\nREGION slow, run=, optional\n",
       std::vector<Region>{Region("fast").run({}), Region("slow").run({}).optional()}},
      {"the later value wins", "REGION fast, run=1, align=2, optional, run=3, align=8, optional\n",
       std::vector<Region>{Region("fast").run({num(3)}).align(8).optional()}},
      {"alignments are stored unjudged", "REGION a0, align=0\nREGION a3, align=3\n",
       std::vector<Region>{Region("a0").align(0), Region("a3").align(3)}},
      {"a pseudo-call is stored as one token for placement to refuse", "REGION fast, run=sizeof(table)\n",
       std::vector<Region>{Region("fast").run({Token::sizeof_call("table", false)})}},
      {"names that differ in case are two regions", "REGION Fast\nREGION fast\n",
       std::vector<Region>{Region("Fast"), Region("fast")}},

      // Faults.
      {"a statement other than REGION", "; map\n\n        ORG $8000\n",
       "game.map:3:1: E1218: a link map holds `REGION` declarations only, found `ORG`"},
      {"an instruction", "REGION fast\nld a, 1\n",
       "game.map:2:1: E1218: a link map holds `REGION` declarations only, found `ld`"},
      {"REGION without a name", "REGION\n", "game.map:1:1: E1219: expected a region name, found ``"},
      {"a register as the name", "REGION hl\n", "game.map:1:1: E1219: expected a region name, found `hl`"},
      {"an instruction as the name", "REGION ld, optional\n",
       "game.map:1:1: E1219: expected a region name, found `ld`"},
      {"a number as the name", "REGION 5\n", "game.map:1:1: E1219: expected a region name, found `5`"},
      {"`run` without the equals token", "REGION fast, run 5\n",
       "game.map:1:1: E1151: `run` requires a value"},
      {"`align` without a value", "REGION fast, align\n", "game.map:1:1: E1151: `align` requires a value"},
      {"`align` with two tokens", "REGION fast, align=1 2\n",
       "game.map:1:1: E1151: `align` requires a value"},
      {"`align` with a name", "REGION fast, align=size\n", "game.map:1:1: E1151: `align` requires a value"},
      {"`align=` with nothing after it", "REGION fast, align=, optional\n",
       "game.map:1:1: E1151: `align` requires a value"},
      {"`optional` with a value", "REGION fast, optional=1\n",
       "game.map:1:1: E1150: `optional` takes no value"},
      {"a trailing comma", "REGION fast, optional,\n",
       "game.map:1:1: E1105: unknown option `` for `REGION`: expected one of run, align, optional"},
      {"a comma after the name and nothing more", "REGION fast,\n",
       "game.map:1:1: E1105: unknown option `` for `REGION`: expected one of run, align, optional"},
      {"two commas", "REGION fast,, optional\n",
       "game.map:1:1: E1105: unknown option `,` for `REGION`: expected one of run, align, optional"},
      {"an unknown option, lower-cased", "\nREGION fast, Size=3\n",
       "game.map:2:1: E1105: unknown option `size` for `REGION`: expected one of run, align, optional"},
      {"a directive word that is no option", "REGION fast, page=3\n",
       "game.map:1:1: E1105: unknown option `page` for `REGION`: expected one of run, align, optional"},
      {"a number where an option belongs", "REGION fast, 5\n",
       "game.map:1:1: E1105: unknown option `5` for `REGION`: expected one of run, align, optional"},
      {"a pseudo-call where an option belongs", "REGION fast, sizeof(x)=1\n",
       "game.map:1:1: E1105: unknown option `sizeof(x)` for `REGION`: expected one of run, align, optional"},
      {"a name declared twice, reported after the last line",
       "REGION fast\nREGION slow\nREGION slow\nREGION fast\n",
       "game.map:-:-: F0000: region `slow` is named more than once"},
      {"a line fault comes before the repeated name", "REGION fast\nREGION fast\nDB 1\n",
       "game.map:3:1: E1218: a link map holds `REGION` declarations only, found `DB`"},
      {"the token reader's own fault", "REGION fast\nREGION slow, run=)\n",
       "game.map:2:18: F1017: unmatched `)`"},
  };
  return cases;
}

TEST(LinkMap, ParsesEveryCaseOfTheTable) {
  for (const MapCase& c : map_cases()) {
    // Adds the row's description to failures raised in this pass of the loop, which otherwise
    // would not tell which text was parsed.
    SCOPED_TRACE(c.what);
    // Parses straight from memory. The name is used for messages only; no such file needs to
    // exist.
    auto regions = parse_link_map(c.text, "game.map");
    // get_if gives null when the row holds a string, which sends faults to the other branch.
    if (const auto* expected = std::get_if<std::vector<Region>>(&c.expected)) {
      // A failed ASSERT leaves the whole test, so the rows after it are not run. It is needed
      // because the regions cannot be read from a failed result.
      ASSERT_TRUE(regions.ok()) << describe(regions.error());
      EXPECT_EQ(*regions, values(*expected)) << print(*regions) << "\nexpected " << print(values(*expected));
    } else {
      // Prints the regions that were wrongly accepted, then ends the test, since a passing result
      // has no error to describe.
      ASSERT_FALSE(regions.ok()) << print(*regions);
      EXPECT_EQ(describe(regions.error()), std::get<std::string>(c.expected));
    }
  }
}

// Gives each test that reads from disk a folder that exists while it runs and is removed
// afterwards, even when the test fails.
class LinkMapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at the same time apart. Tests within one
    // process share the name, which works because each removes the folder before the next one
    // starts.
    dir_ = fs::temp_directory_path() / fmt::format("morvane_link_map_{}", ::getpid());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Returns the full path, which the tests pass to load_link_map and expect back in its messages.
  std::string write(const char* name, std::string_view bytes) {
    const fs::path path = dir_ / name;
    // Binary mode and a string_view keep the bytes exact, including ones that are not valid text.
    // The temporary stream closes the file at the end of the statement, before it is loaded.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path dir_;
};

// The diagnostic must carry the path exactly as it was passed in, along with the line inside the
// file: the bad name is on the second line, hence `:2:1`.
TEST_F(LinkMapFile, ReadsTheFileAndNamesItInMessages) {
  const std::string good = write("good.map", "; regions\nREGION fast, align=4\nREGION \"slow\"\n");
  auto regions = load_link_map(good);
  ASSERT_TRUE(regions.ok()) << describe(regions.error());
  EXPECT_EQ(*regions, values({Region("fast").align(4), Region("slow")}));

  const std::string bad = write("bad.map", "REGION fast\nREGION 7\n");
  auto fault = load_link_map(bad);
  ASSERT_FALSE(fault.ok());
  EXPECT_EQ(describe(fault.error()), bad + ":2:1: E1219: expected a region name, found `7`");
}

// None of the three files gets as far as being parsed, so the diagnostics have no line and use
// code 0. The reasons must tell the cases apart.
TEST_F(LinkMapFile, AFileThatCannotBeReadIsAFatalErrorWithoutLine) {
  const std::string missing = (dir_ / "missing.map").string();
  // The byte E9 opens a three-byte sequence in UTF-8, but a line end follows it, so the text is
  // invalid.
  const std::string latin1 = write("latin1.map", "REGION caf\xe9\n");
  const std::string folder = (dir_ / "folder.map").string();
  // The path must exist as a folder, or this case would report the same reason as the missing
  // file.
  fs::create_directory(folder);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {missing, "No such file or directory"},
      {latin1, "stream did not contain valid UTF-8"},
      {folder, "Is a directory"},
  };
  for (const auto& c : cases) {
    auto regions = load_link_map(c.path);
    ASSERT_FALSE(regions.ok()) << c.path;
    // The path is expected twice, once as the file of the diagnostic and once inside the message.
    EXPECT_EQ(describe(regions.error()),
              fmt::format("{}:-:-: F0000: cannot read `{}`: {}", c.path, c.path, c.reason));
  }
}

}  // namespace
}  // namespace morvane
