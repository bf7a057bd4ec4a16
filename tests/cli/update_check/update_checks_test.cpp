// The two callers of the update check over a fake download, with the state file in a folder
// of the test's own (XDG_DATA_HOME), and the runner of the fetcher program over small scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/update_check.hpp"
#include "cli/update_check_fetch.hpp"

namespace fs = std::filesystem;

namespace morvane {
namespace {

// A file that cannot be opened reads as empty text, so a missing state file shows up as a failed
// comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A day `days` before today, as the state file writes dates.
std::string days_ago(int days) {
  // The date becomes a count of days from 1970-01-01, so the subtraction crosses month and year
  // ends by itself. Multiplied by 86400 it is a time that gmtime_r can turn back into a date.
  const auto today = *parse_update_date(today_utc_date());
  const std::time_t then = static_cast<std::time_t>((today - days) * 86400);
  std::tm utc{};
  gmtime_r(&then, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// Gives each test an empty data folder and clears the variable that turns the check off, so
// neither the user's state file nor their environment affects the result.
class UpdateChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("morvane-update-" + std::to_string(::getpid()));
    // The name depends only on the process id, so tests in one process share it, and a run that
    // broke off may have left files behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    ::unsetenv("MORVANE_NO_UPDATE_CHECK");
    // Spelled out by hand, so the tests also pin where the program keeps its state below the data
    // folder.
    state_ = dir_ / "morvane" / "update-check.toml";
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_);
  }

  // The program may not have made the folder yet, so it is created here. The temporary stream
  // closes at the end of its statement, which puts the text on disk before a check reads it.
  void write_state(const std::string& text) {
    fs::create_directories(state_.parent_path());
    std::ofstream(state_) << text;
  }

  // A download that counts its calls and answers with `json`, or fails with `error`.
  FeedFetcher fetcher(std::string json, std::string error = "") {
    // Copies both texts, because the closure outlives this call, but counts through `this`. The
    // answer goes through the real feed reader, so broken JSON fails in the same way as a
    // downloaded document would.
    return [this, json, error]() -> Result<Feed, std::string> {
      ++downloads_;
      if (!error.empty()) return Err{error};
      return read_update_feed(json);
    };
  }

  std::string automatic(const FeedFetcher& fetch, bool nologo = false) {
    std::ostringstream out;
    run_automatic_update_check(nologo, out, false, fetch);
    return out.str();
  }

  static constexpr const char* kNewer =
      R"({"tools": {"morvane": {"latest": "2.4.0", "channel": "stable", "released": "2027-01-10",
          "downloads_url": "https://example.org/get\u001b[31m"}}})";

  fs::path dir_;
  fs::path state_;
  int downloads_ = 0;
};

TEST_F(UpdateChecks, FirstBuildDownloadsRecordsTheDateAndAnnounces) {
  EXPECT_EQ(automatic(fetcher(kNewer)),
            "A new Morvane 2.4.0 is available (released 2027-01-10). https://example.org/get[31m\n");
  EXPECT_EQ(downloads_, 1);
  // The date is stored although a newer version was found, and this is what keeps the second call
  // from downloading.
  EXPECT_EQ(read_file(state_), "last_check = \"" + today_utc_date() + "\"\nskip_version = \"\"\n");

  // The same day: no download, no notice, the file as it was.
  EXPECT_EQ(automatic(fetcher(kNewer)), "");
  EXPECT_EQ(downloads_, 1);
}

TEST_F(UpdateChecks, DownloadsOnlyAfterSevenDays) {
  write_state("last_check = \"" + days_ago(6) + "\"\n");
  EXPECT_EQ(automatic(fetcher(kNewer)), "");
  EXPECT_EQ(downloads_, 0);

  // Seven days are enough for a download, six are not. The skipped version silences the notice,
  // but the date still moves to today.
  write_state("last_check = \"" + days_ago(7) + "\"\nskip_version = \"2.4.0\"\n");
  EXPECT_EQ(automatic(fetcher(kNewer)), "");  // the skipped version
  EXPECT_EQ(downloads_, 1);
  EXPECT_EQ(read_file(state_), "last_check = \"" + today_utc_date() + "\"\nskip_version = \"2.4.0\"\n");
}

TEST_F(UpdateChecks, AFailedDownloadIsSilentAndWaitsForTheNextDay) {
  // "last week" is not a date, so a download is due. After a failure the old lines must stay as
  // they were, with only the `last_failure` line added.
  const std::string before = "last_check = \"last week\"\nskip_version = \"2.9.9\"\n";
  const std::string failed = before + "last_failure = \"" + today_utc_date() + "\"\n";
  // The empty text stands for a download that fails; the others arrive but have a wrong type,
  // version or date.
  for (const std::string& json : {std::string(), std::string(R"({"tools": 5})"),
                                 std::string(R"({"tools": {"morvane": {"latest": "soon", "released": "2027-01-10"}}})"),
                                 std::string(R"({"tools": {"morvane": {"latest": "2.4.0", "released": "new"}}})")}) {
    // The state is written afresh because the failure recorded by one case would hold back the
    // download of the next.
    write_state(before);
    downloads_ = 0;
    EXPECT_EQ(automatic(json.empty() ? fetcher("", "no network") : fetcher(json)), "") << json;
    EXPECT_EQ(read_file(state_), failed) << json;
    // The same day: no second attempt.
    EXPECT_EQ(automatic(fetcher(kNewer)), "");
    EXPECT_EQ(downloads_, 1) << json;
  }

  // A day later it tries again; a success forgets the failure.
  write_state(before + "last_failure = \"" + days_ago(1) + "\"\n");
  // Version 2.4.0 is announced although 2.9.9 is skipped: skipping concerns that one version, not
  // the ones below it.
  EXPECT_NE(automatic(fetcher(kNewer)), "");
  EXPECT_EQ(read_file(state_), "last_check = \"" + today_utc_date() + "\"\nskip_version = \"2.9.9\"\n");
}

TEST_F(UpdateChecks, NologoAndTheVariableTurnTheAutomaticCheckOff) {
  EXPECT_EQ(automatic(fetcher(kNewer), true), "");
  ::setenv("MORVANE_NO_UPDATE_CHECK", "", 1);
  // Being set is enough; the empty value turns the check off too.
  EXPECT_EQ(automatic(fetcher(kNewer)), "");
  EXPECT_EQ(downloads_, 0);
  // A check that is turned off records no date either.
  EXPECT_FALSE(fs::exists(state_));

  // The explicit check looks at neither.
  std::ostringstream out, err;
  EXPECT_EQ(explicit_update_check(ConsoleStreams{out, err}, fetcher(kNewer)), 0);
  EXPECT_EQ(out.str(),
            "A new Morvane 2.4.0 is available (released 2027-01-10).\nhttps://example.org/get[31m\n");
  EXPECT_EQ(downloads_, 1);
}

TEST_F(UpdateChecks, ExplicitCheckReportsEveryOutcomeWithStatusZero) {
  struct Case {
    const char* json;
    const char* error;
    const char* out;
    const char* err;
    // Whether `last_check` becomes today's date; a failed check must leave it as it was.
    bool date_stored;
  };
  const Case cases[] = {
      {"", "cannot connect\x1b[2J", "", "update check failed: cannot connect[2J\n", false},
      {R"({"tools": {}})", "", "Morvane 2.3.0 is up to date.\n", "", true},
      {R"({"tools": {"morvane": {"latest": "2.2.9", "released": "2027-01-10"}}})", "",
       "Morvane 2.3.0 is up to date.\n", "", true},
      // A value that does not read is a failed check, never "up to date".
      {R"({"tools": {"morvane": {"latest": "2.4.0-\u202ebeta", "released": "2027-01-10"}}})", "", "",
       "update check failed: `latest` is not a version: `2.4.0-beta`\n", false},
      {R"({"tools": {"morvane": {"latest": "2.4.0", "released": "soon"}}})", "", "",
       "update check failed: `released` is not a date: `soon`\n", false},
  };
  for (const Case& c : cases) {
    // Each case starts from a file that holds only the skipped version, so a date found afterwards
    // was written by that case.
    fs::remove_all(dir_ / "morvane");
    write_state("skip_version = \"1.0.0\"\n");
    std::ostringstream out, err;
    EXPECT_EQ(explicit_update_check(ConsoleStreams{out, err}, fetcher(c.json, c.error)), 0);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
    const std::string stored = c.date_stored ? today_utc_date() : "";
    EXPECT_EQ(parse_update_state(read_file(state_)), (UpdateState{stored, "1.0.0"}));
  }
}

TEST_F(UpdateChecks, NoStateFolderMeansNoStateFile) {
  ::unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Copied because the setenv call below may make the pointer from getenv invalid.
  const std::string saved = home ? home : "";
  ::setenv("HOME", "relative/home", 1);
  // A relative home folder is not used, since the state file would then land below whatever folder
  // the program was started in.
  EXPECT_EQ(update_state_path(), std::nullopt);
  EXPECT_EQ(load_update_state(), UpdateState{});
  save_update_state(UpdateState{"2026-12-01", ""});
  EXPECT_FALSE(fs::exists("relative"));
  ::setenv("HOME", "/home/someone", 1);
  // Without XDG_DATA_HOME the path falls back to `.local/share` in the home folder. Only the path
  // is worked out here; nothing is written.
  EXPECT_EQ(update_state_path(), "/home/someone/.local/share/morvane/update-check.toml");
  if (home)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
}

// The fetcher program is run with a deadline and a limit on what it may write.
class FetcherRunner : public UpdateChecks {
 protected:
  // The stream has to be closed before the script is run, because Linux refuses to execute a file
  // that is still open for writing; as a temporary it closes at the end of its statement.
  std::string script(const std::string& body) {
    const fs::path path = dir_ / ("fetcher" + std::to_string(scripts_++));
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
  int scripts_ = 0;
};

TEST_F(FetcherRunner, TakesTheBodyOrTheErrorAndStopsAtItsLimits) {
  const FetcherLimits limits{std::chrono::milliseconds(1500), 64};
  // With exit status 0 the standard output is the answer, and what the program wrote to standard
  // error is ignored.
  auto ok = run_update_fetcher(script("printf '{\"tools\": {}}'; echo noise >&2"), limits);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "{\"tools\": {}}");

  struct Case {
    std::string body;
    std::string error;
  };
  // On a failing exit the standard error text becomes the message, without its control characters,
  // and the partial output is dropped. The `%0100d` case prints 100 digits against a limit of 64
  // bytes. `exec` makes the sleep replace the shell, so the process to be stopped is the sleep
  // itself. The last case closes both outputs first: the end of output does not mean the program
  // has ended, so the deadline must also cover the wait for its exit.
  const Case cases[] = {
      {"printf 'partial'; printf 'TLS \\033]0;title\\007failed' >&2; exit 1", "TLS ]0;titlefailed"},
      {"exit 3", "ended with status 3"},
      {"kill -9 $$", "ended by signal 9"},
      {"exec sleep 30", "no answer within 1.5 seconds"},
      {"printf '%0100d' 0", "the versions document is larger than 64 bytes"},
      {"exec 1>&- 2>&-; exec sleep 30", "no answer within 1.5 seconds"},
  };
  for (const Case& c : cases) {
    auto result = run_update_fetcher(script(c.body), limits);
    ASSERT_FALSE(result.ok()) << c.body;
    EXPECT_THAT(result.error(), ::testing::HasSubstr(c.error)) << c.body;
  }
  auto missing = run_update_fetcher((dir_ / "no-such-fetcher").string(), limits);
  ASSERT_FALSE(missing.ok());
  // A program that cannot be started is reported through the same error result, with the system's
  // own text.
  EXPECT_THAT(missing.error(), ::testing::HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace morvane
