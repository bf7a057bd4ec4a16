// The check for a newer release: the versions document and the rule that picks a release
// worth announcing, the state file that remembers the last successful download and a version
// the user skips, and the two callers, the explicit `--check-updates` and the automatic check
// at the end of a successful build (at most one download in seven days). Single-threaded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cli/services.hpp"
#include "support/result.hpp"

namespace morvane {

inline constexpr std::string_view kUpdateOwnVersion = "2.3.0";
inline constexpr std::string_view kUpdateBuildDate = "2026-11-01";
inline constexpr std::string_view kUpdateChannel = "stable";
inline constexpr std::string_view kUpdateOwnEntryKey = "morvane";
// The automatic check downloads only when more seconds than this have passed.
inline constexpr std::int64_t kUpdateThrottleSeconds = 604799;

// The state file update-check.toml.
struct UpdateState {
  std::string last_check;    // UTC date of the last successful download, "%Y-%m-%d"
  std::string skip_version;  // a version never announced; written by the user only
  std::string last_failure;  // UTC date of the last failed automatic download; empty when none

  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

// One tool's entry in the versions document; a missing key is the empty text.
struct ToolEntry {
  std::string latest;
  std::string channel;
  std::string released;
  std::string notes_url;
  std::string downloads_url;

  friend bool operator==(const ToolEntry&, const ToolEntry&) = default;
};

// The versions document: tool name -> entry.
struct Feed {
  std::unordered_map<std::string, ToolEntry> tools;
};

// The announcement: copies of the entry's texts.
struct UpdateNotice {
  std::string latest;
  std::string channel;
  std::string released;
  std::string notes_url;
  std::string downloads_url;
};

// --- The state file -------------------------------------------------------------------------

// $XDG_DATA_HOME/morvane/update-check.toml, else ~/.local/share/morvane/update-check.toml;
// none when neither folder can be named (the variables unset, empty or relative).
std::optional<std::string> update_state_path();
// The state in `text`; the empty state for text that is not TOML or a key that is not a
// string. Other keys are ignored.
UpdateState parse_update_state(std::string_view text);
// The keys as TOML strings, last_check first; last_failure only when there is one.
std::string render_update_state(const UpdateState& state);
// Never fails: anything amiss gives the empty state.
UpdateState load_update_state();
// Creates the folder and writes the file whole; failures are ignored.
void save_update_state(const UpdateState& state);

// --- Dates ----------------------------------------------------------------------------------

std::string today_utc_date();
// The UTC date (YYYY-MM-DD) of a count of seconds since 1970-01-01.
std::string utc_date_of(std::int64_t seconds);
// Days since 1970-01-01 of a date written exactly "YYYY-MM-DD"; none for anything else.
std::optional<std::int64_t> parse_update_date(std::string_view text);
// Whether the automatic check downloads: a date that cannot be read means yes; otherwise
// whether more than the throttle has passed from `last_check` to `today`.
bool update_download_due(std::string_view last_check, std::string_view today);
// Whether the automatic check may try again after a failed download: on a later day (or a
// date that cannot be read, or none).
bool update_retry_due(std::string_view last_failure, std::string_view today);

// --- The versions document ------------------------------------------------------------------

// Reads the JSON document; the error is the reader's text.
Result<Feed, std::string> read_update_feed(std::string_view json);
// Downloads and reads the document.
Result<Feed, std::string> fetch_update_feed();
// The entry under "morvane", or null.
const ToolEntry* feed_tool_entry(const Feed& feed);

// "MAJOR.MINOR.PATCH", each a decimal number of at most 18 digits; none for anything else.
std::optional<std::array<std::uint64_t, 3>> parse_release_version(std::string_view text);

// The entry's notice, when: `latest` is not empty; it is a release version newer than this
// program's; it is not `skip_version`; the entry's channel is `channel` or "stable"; and it
// was released after this program's build date (byte order over the first ten bytes, a
// longer text being later when they are equal).
std::optional<UpdateNotice> select_update_notice(std::string_view channel, const ToolEntry& entry,
                                                 std::string_view skip_version);

// Remote text as it may be printed: control characters (C0, DEL and C1) and the invisible
// format characters (direction overrides, zero-width characters, the byte order mark, line
// and paragraph separators) removed.
std::string printable_remote_text(std::string_view text);

// Why the entry cannot be read: a `latest` that is not a release version, or a `released` that
// is not a date; none when both read (an empty value reads as none given).
std::optional<std::string> unreadable_entry_reason(const ToolEntry& entry);

// --- The two checks -------------------------------------------------------------------------

using FeedFetcher = std::function<Result<Feed, std::string>()>;

// --check-updates: always downloads; prints the outcome; always returns 0, a failed check
// included (it is reported on standard error, "update check failed: {}").
int explicit_update_check(ConsoleStreams io, const FeedFetcher& fetch);

// After a successful build: nothing with `nologo` or MORVANE_NO_UPDATE_CHECK set; otherwise
// downloads when due (and not on the day of a failed download), records the date of the
// download or of its failure, and prints a notice (in bright yellow when `colour`)
// on `out` when there is one. Silent on every failure.
void run_automatic_update_check(bool nologo, ConsoleStream out, bool colour, const FeedFetcher& fetch);

// The automatic check with the real download, in the form the build runner calls it.
void automatic_update_check_after_build(ConsoleStream out, bool colour);

}  // namespace morvane
