// The rules of the update check that need no network: which release is announced, when the
// automatic check downloads, how the versions document and the state file are read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "cli/update_check.hpp"
#include "update_fetch/proxy_choice.hpp"

namespace morvane {
namespace {

TEST(UpdateNotice, AnnouncesOnlyANewerStableReleaseAfterTheBuildDate) {
  struct Case {
    const char* latest;
    const char* channel;
    const char* released;
    const char* skip;
    bool announced;
  };
  // The cases rest on version 2.3.0 and build date 2026-11-01. Dates are compared as text:
  // "2026-11-01T09:00" comes after "2026-11-01" because it is longer with the same start, "soon"
  // comes after it because `s` is greater than `2`, and the empty text comes before it.
  const Case cases[] = {
      {"2.4.0", "stable", "2027-01-10", "", true},
      {"2.3.1", "stable", "2026-11-02", "", true},
      {"2.10.0", "stable", "2027-01-10", "", true},  // numbers, not text: 10 > 3
      {"3.0.0", "stable", "2026-11-01T09:00", "", true},
      {"2.3.0", "stable", "2027-01-10", "", false},  // this program's own version
      {"2.2.9", "stable", "2027-01-10", "", false},  // a maintenance release of an older line
      {"1.99.99", "stable", "2027-01-10", "", false},
      {"2.4", "stable", "2027-01-10", "", false},  // not MAJOR.MINOR.PATCH
      {"2.4.0-rc1", "stable", "2027-01-10", "", false},
      {"v2.4.0", "stable", "2027-01-10", "", false},
      {"2.4.0.1", "stable", "2027-01-10", "", false},
      {"99999999999999999999.0.0", "stable", "2027-01-10", "", false},  // too long to be a number
      {"", "stable", "2027-01-10", "", false},
      {"2.4.0", "beta", "2027-01-10", "", false},  // both callers ask for stable
      {"2.4.0", "stable", "2027-01-10", "2.4.0", false},
      {"2.4.0", "stable", "2027-01-10", "2.5.0", true},
      {"2.4.0", "stable", "2026-11-01", "", false},  // the build date itself
      {"2.4.0", "stable", "2026-10-31", "", false},
      {"2.4.0", "stable", "", "", false},
      {"2.4.0", "stable", "soon", "", true},  // compared by bytes like any other text
  };
  for (const Case& c : cases) {
    ToolEntry entry{c.latest, c.channel, c.released, "https://example.org/notes", "https://example.org/get"};
    // The skipped version must match exactly: 2.5.0 does not hold back 2.4.0.
    auto notice = select_update_notice("stable", entry, c.skip);
    EXPECT_EQ(notice.has_value(), c.announced)
        << c.latest << " " << c.channel << " " << c.released << " " << c.skip;
    // A refused entry gives an empty optional, which must not be dereferenced.
    if (notice) {
      EXPECT_EQ(notice->latest, c.latest);
      EXPECT_EQ(notice->downloads_url, "https://example.org/get");
    }
  }
}

TEST(UpdateThrottle, DownloadsAfterSevenDaysOrWhenTheDateCannotBeRead) {
  struct Case {
    const char* last_check;
    const char* today;
    bool due;
  };
  // The two dates are turned into day numbers and subtracted; 7 or more is due. From 2024-02-26 it
  // is 3 days to February 29 and 4 more to March 4, so 7, while a day later gives 6. A future date
  // gives a negative difference and is not due. A stored date that cannot be read counts as due,
  // so a damaged state file does not stop the checks for good.
  const Case cases[] = {
      {"2026-12-09", "2026-12-15", false},  // six days
      {"2026-12-08", "2026-12-15", true},   // seven days
      {"2026-12-15", "2026-12-15", false},
      {"2026-12-20", "2026-12-15", false},  // in the future
      {"2024-02-26", "2024-03-04", true},   // across a leap day: seven days
      {"2024-02-27", "2024-03-04", false},
      {"2026-12-31", "2027-01-07", true},
      {"", "2026-12-15", true},
      {"yesterday", "2026-12-15", true},
      {"2026/12/14", "2026-12-15", true},
      {"2026-2-14", "2026-12-15", true},
      {"2023-02-29", "2026-12-15", true},  // no such day
      {" 2026-12-14", "2026-12-15", true},
  };
  for (const Case& c : cases) EXPECT_EQ(update_download_due(c.last_check, c.today), c.due) << c.last_check;
  // The date written to the state file must be one that the reader accepts, or every start would
  // count as due.
  EXPECT_TRUE(parse_update_date(today_utc_date()).has_value());
}

// The date is worked out without the C library; every day from 1900 to 2400, at the first and the
// last second of the day, must agree with gmtime.
TEST(UpdateDates, TodayAgreesWithGmtime) {
  constexpr std::int64_t kDay = 86400;
  // Day 0 is 1970-01-01, so the range runs from 1900-01-01 to 2400-01-01. It takes in 2000, which
  // is a leap year, and 1900, 2100, 2200 and 2300, which are not.
  for (std::int64_t day = -25567; day <= 157054; ++day) {
    // The last second matters before 1970: second -1 belongs to day -1, 1969-12-31, but a division
    // that rounds towards zero would give day 0.
    for (const std::int64_t seconds : {day * kDay, day * kDay + kDay - 1}) {
      const std::time_t t = static_cast<std::time_t>(seconds);
      std::tm utc{};
      ASSERT_NE(gmtime_r(&t, &utc), nullptr);
      // Room for three ints of any value: at most 11 characters each, two dashes and the final
      // zero make 36.
      char expected[48];
      std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
      // An ASSERT, so that an error in the calculation ends the test at the first wrong day
      // instead of reporting up to 365,244 of them.
      ASSERT_EQ(utc_date_of(seconds), expected) << seconds;
    }
  }
}

TEST(UpdateFeed, ReadsEntriesAndIgnoresOtherKeys) {
  // Unknown keys are skipped with everything inside them: the `tools` below `schema` is not taken
  // for the real one, and the number under `latest` inside `extra` is not a type error.
  auto feed = read_update_feed(R"({
    "schema": {"nested": [1, {"tools": 2}]},
    "tools": {
      "morvane": {"latest": "2.4.0", "extra": [{"latest": 5}], "channel": "stable", "released": "2027-01-10",
                  "notes_url": "n", "downloads_url": "d"},
      "other": ["1.0.0", "beta"]
    },
    "more": null
  })");
  ASSERT_TRUE(feed.ok()) << feed.error();
  const ToolEntry* own = feed_tool_entry(*feed);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(*own, (ToolEntry{"2.4.0", "stable", "2027-01-10", "n", "d"}));
  // An entry may also be a list, read by position in the order latest, channel, released,
  // notes_url, downloads_url; members missing at the end stay empty.
  EXPECT_EQ(feed->tools.at("other"), (ToolEntry{"1.0.0", "beta", "", "", ""}));

  // A document without `tools` is valid and simply has no entry, which is a different result from
  // an error.
  auto empty = read_update_feed(R"({"name": "x"})");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(feed_tool_entry(*empty), nullptr);
  // Tool names are matched with their case, so this is an entry for some other tool.
  auto wrong_case = read_update_feed(R"({"tools": {"Morvane": {"latest": "9.0.0"}}})");
  ASSERT_TRUE(wrong_case.ok());
  EXPECT_EQ(feed_tool_entry(*wrong_case), nullptr);
}

TEST(UpdateFeed, RefusesRepeatedKeysWrongTypesAndBrokenJson) {
  struct Case {
    const char* json;
    const char* error;  // the start of the error text
  };
  // A repeated key is an error, not a case of the last one winning. A list may be shorter than the
  // five members but not longer, and each of its values must be a string. Text after the closing
  // brace and a byte that is not UTF-8 are parse errors; that last case is an ordinary literal
  // because a raw string would keep `\xff` as four characters.
  const Case cases[] = {
      {R"({"tools": {}, "tools": {}})", "duplicate field `tools`"},
      {R"({"tools": {"morvane": {"latest": "2.4.0", "latest": "2.5.0"}}})", "duplicate field `latest`"},
      {R"({"tools": {"morvane": {"latest": 240}}})", "invalid type: an integer, expected a string"},
      {R"({"tools": {"morvane": {"channel": null}}})", "invalid type: null, expected a string"},
      {R"({"tools": {"morvane": ["2.4.0", ["stable"]]}})", "invalid type: a sequence, expected a string"},
      {R"({"tools": {"morvane": ["1", "2", "3", "4", "5", "6"]}})",
       "invalid length 6, expected struct ToolEntry with 5 elements"},
      {R"({"tools": {"morvane": "2.4.0"}})", "invalid type: a string, expected struct ToolEntry"},
      {R"({"tools": ["morvane"]})", "invalid type: a sequence, expected a map"},
      {R"(["tools"])", "invalid type: a sequence, expected struct Feed"},
      {R"("tools")", "invalid type: a string, expected struct Feed"},
      {R"({"tools": {}} x)", "parse error"},
      {R"({"tools": {)", "parse error"},
      {"", "parse error"},
      {"{\"tools\": {\"morvane\": {\"latest\": \"\xff\"}}}", "parse error"},
  };
  for (const Case& c : cases) {
    auto feed = read_update_feed(c.json);
    ASSERT_FALSE(feed.ok()) << c.json;
    EXPECT_THAT(feed.error(), ::testing::StartsWith(c.error)) << c.json;
  }
}

TEST(UpdateState, ReadsTwoStringKeysAndWritesThemBack) {
  // Other keys are ignored whatever their type, as the integer here.
  EXPECT_EQ(parse_update_state("last_check = \"2026-12-01\"\nskip_version = \"2.4.0\"\nother = 5\n"),
            (UpdateState{"2026-12-01", "2.4.0"}));
  EXPECT_EQ(parse_update_state("skip_version = \"2.4.0\"\n"), (UpdateState{"", "2.4.0"}));
  // Without quotes this is a TOML date, not a string. One value of the wrong type discards the
  // whole state, including the skipped version that would have been readable.
  EXPECT_EQ(parse_update_state("last_check = 2026-12-01\nskip_version = \"2.4.0\"\n"), UpdateState{});
  EXPECT_EQ(parse_update_state("last_check = \"2026-12-01\"\nskip_version = [\"2.4.0\"]\n"), UpdateState{});
  EXPECT_EQ(parse_update_state("this is = = not toml"), UpdateState{});

  // A quote, a backslash, a line break and a control character cannot stand as they are in a
  // quoted TOML string, so the writer must escape each of them for the text to come back
  // unchanged.
  const UpdateState odd{"2026-12-01", "2.4.0 \"quoted\" \\ \n\x01"};
  // An empty value is still written as a key with empty quotes.
  EXPECT_EQ(render_update_state(UpdateState{"2026-12-01", ""}),
            "last_check = \"2026-12-01\"\nskip_version = \"\"\n");
  EXPECT_EQ(parse_update_state(render_update_state(odd)), odd);
}

TEST(UpdateText, RemoteTextLosesItsControlCharacters) {
  // Only the ESC character itself goes; `[2J` is ordinary text once nothing introduces it.
  EXPECT_EQ(printable_remote_text("2.4.0\x1b[2J\r\n\x07"), "2.4.0[2J");
  // U+009B takes two bytes in UTF-8, c2 9b, and must go as a whole. The literal is split because a
  // hex escape takes in every hex digit that follows: `\x9b31` and `\x7fc` would each be read as
  // one number.
  EXPECT_EQ(printable_remote_text("a\xc2\x9b"
                                  "31mb\x7f"
                                  "c"),
            "a31mbc");  // C1 CSI and DEL
  EXPECT_EQ(printable_remote_text("caf\xc3\xa9 \xe2\x9c\x93"), "caf\xc3\xa9 \xe2\x9c\x93");
  // Right-to-left override, line and paragraph separators, zero-width space and joiner, BOM.
  EXPECT_EQ(printable_remote_text("2.4\xe2\x80\xae.0\xe2\x80\xa8x\xe2\x80\xa9y\xe2\x80\x8bz\xe2\x80\x8d\xef\xbb\xbf!"),
            "2.4.0xyz!");
  // A byte that is not valid UTF-8 is replaced by U+FFFD, the bytes ef bf bd, rather than dropped.
  EXPECT_EQ(printable_remote_text("a\xff"
                                  "b"),
            "a\xef\xbf\xbd"
            "b");
}

TEST(UpdateProxy, FirstSetVariableInTheFixedOrder) {
  using Env = std::map<std::string, std::string>;
  // Looks variables up in a map instead of the real environment, so the test does not depend on
  // the machine. A missing name gives nullopt, which keeps it apart from a variable set to the
  // empty text.
  auto choose = [](const Env& env) {
    return choose_proxy([&](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  EXPECT_EQ(choose({}).proxy, "");
  EXPECT_EQ(choose({{"http_proxy", "h"}}).proxy, "h");  // plain HTTP's proxy serves HTTPS too
  EXPECT_EQ(choose({{"http_proxy", "h"}, {"HTTPS_PROXY", "s"}}).proxy, "s");
  // The variable for all protocols comes before the one for HTTPS.
  EXPECT_EQ(choose({{"https_proxy", "s"}, {"all_proxy", "a"}}).proxy, "a");
  // With both spellings set, the upper-case one is taken.
  EXPECT_EQ(choose({{"all_proxy", "a"}, {"ALL_PROXY", "A"}}).proxy, "A");
  // An empty value counts as not set, and the search goes on to the next name.
  EXPECT_EQ(choose({{"ALL_PROXY", ""}, {"https_proxy", "s"}}).proxy, "s");
  // The list of exceptions is chosen separately, upper case first, and passed on as one text
  // without being split.
  EXPECT_EQ(choose({{"NO_PROXY", "x,y"}, {"no_proxy", "z"}}).no_proxy, "x,y");
  EXPECT_EQ(choose({{"no_proxy", "z"}}).no_proxy, "z");
}

}  // namespace
}  // namespace morvane
