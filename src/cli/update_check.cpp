/*
 * Decides whether a newer release is worth announcing and remembers when it last looked. Both
 * checks take a fetcher, find this program's entry in the feed, reject an unreadable entry, record
 * the date in the state file and then ask select_update_notice for something to print. They share
 * that file, so an explicit check also postpones the next automatic one. Dates are kept as text
 * and turned into day numbers for comparison, and remote text passes through printable_remote_text
 * before it is printed.
 */
#include "cli/update_check.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/update_check_fetch.hpp"
#include "diag/console.hpp"
#include "project/toml_value.hpp"
#include "support/atomic_output_file.hpp"
#include "support/input_file.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// An absolute folder named by an environment variable.
std::optional<std::string> absolute_folder_from(const char* variable) {
  const char* value = std::getenv(variable);
  // An empty value fails the same test, since its first byte is the terminator. The text is copied
  // because the environment owns the buffer.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the end of its year.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years, where plain division would round towards zero: year -1 gives
  // era -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // The month becomes 0 for March up to 11 for February, and (153 * m + 2) / 5 is the number of
  // days before it: April, m = 1, gives 31. Adding -3 to an unsigned value wraps round to the
  // right result.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 the first two terms are 4 * 146097 + 135080 = 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// The date of a day counted from 1970-01-01, the inverse of days_from_civil.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days so that dividing by 365 gives the year. The last day of an era,
  // 146096, becomes 145999 and yields year 399 rather than 400.
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February were counted with the previous year, so one is added back.
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Empty text gives 0 and overflow is not checked; parse_update_date passes pieces of two or four
// characters, so neither arises there.
std::optional<unsigned> digits(std::string_view text) {
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool newer_than_own(std::string_view latest) {
  const auto candidate = parse_release_version(latest);
  static const auto own = parse_release_version(kUpdateOwnVersion);
  // Arrays compare element by element as numbers, so 2.10.0 is newer than 2.9.9. A version that
  // does not parse is never newer.
  return candidate && own && *candidate > *own;
}

// `released` sorts after the build date: the first ten bytes decide, then the longer text.
bool released_after_build(std::string_view released) {
  const std::string_view build = kUpdateBuildDate;
  const std::size_t n = std::min(released.size(), build.size());
  // With the build date 2026-11-01, "2026-11-01T08:00" ties on ten bytes and wins by length, while
  // "2026-11-01" alone does not. An empty date ties on zero bytes and loses, so an entry without
  // one is not announced.
  const int order = released.substr(0, n).compare(build.substr(0, n));
  if (order != 0) return order > 0;
  return released.size() > build.size();
}

}  // namespace

// --- The state file -------------------------------------------------------------------------

std::optional<std::string> update_state_path() {
  std::string data_home;
  if (auto xdg = absolute_folder_from("XDG_DATA_HOME")) {
    data_home = *xdg;
  } else if (auto home = absolute_folder_from("HOME")) {
    data_home = *home + "/.local/share";
  } else {
    return std::nullopt;
  }
  return data_home + "/morvane/update-check.toml";
}

UpdateState parse_update_state(std::string_view text) {
  auto document = parse_toml(text);
  if (!document) return {};
  UpdateState state;
  for (auto [key, field] :
       {std::pair{"last_check", &state.last_check}, std::pair{"skip_version", &state.skip_version},
        std::pair{"last_failure", &state.last_failure}}) {
    const TomlValue* value = document->find(key);
    if (value == nullptr) continue;
    // One value of the wrong type discards the fields already read as well, skip_version included.
    if (!value->is_string()) return {};
    *field = value->text;
  }
  return state;
}

// Writes these keys and nothing else, so other keys in the file do not survive a save. Callers
// load the state, change the dates and save it, which carries the user's skip_version through.
std::string render_update_state(const UpdateState& state) {
  std::string text = fmt::format("last_check = {}\nskip_version = {}\n",
                                 toml_notation(TomlValue::of_string(state.last_check)),
                                 toml_notation(TomlValue::of_string(state.skip_version)));
  if (!state.last_failure.empty())
    text += fmt::format("last_failure = {}\n", toml_notation(TomlValue::of_string(state.last_failure)));
  return text;
}

// On a first run there is no file, and the empty last_check then makes a download due.
UpdateState load_update_state() {
  const auto path = update_state_path();
  if (!path) return {};
  auto text = read_whole_file(*path, kAnyFileSize);
  if (!text) return {};
  return parse_update_state(*text);
}

void save_update_state(const UpdateState& state) {
  const auto path = update_state_path();
  if (!path) return;
  std::error_code ignored;
  // The error needs no handling of its own: if the folder is still missing, creating the file
  // fails and the function returns. A folder that already exists is not an error.
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ignored);
  auto file = AtomicOutputFile::create(*path);
  if (!file) return;
  file->write(render_update_state(state));
  (void)file->commit();
}

// --- Dates ----------------------------------------------------------------------------------

// Worked out from the seconds since 1970 (UTC has no leap seconds in that count): the C library's
// gmtime reads the local time zone file first, on every run that checks.
std::string utc_date_of(std::int64_t seconds) {
  // Rounds down for times before 1970: -1 gives day -1, which is 1969-12-31, while -86400 divides
  // evenly and also gives day -1.
  const std::int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
  const auto [year, month, day] = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

std::string today_utc_date() { return utc_date_of(std::time(nullptr)); }

std::optional<std::int64_t> parse_update_date(std::string_view text) {
  // The length test comes first so that the two index reads stay inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(5, 2));
  const auto day = digits(text.substr(8, 2));
  // The month is tested before days_in_month is evaluated, which keeps its table index in range.
  // "2026-02-29" is refused because 2026 is not a leap year.
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
    return std::nullopt;
  return days_from_civil(*year, *month, *day);
}

bool update_download_due(std::string_view last_check, std::string_view today) {
  const auto last = parse_update_date(last_check);
  const auto now = parse_update_date(today);
  if (!last || !now) return true;
  // The difference is in whole days: six days are 518400 seconds and not enough, seven are 604800
  // and exceed the throttle of 604799. A last_check in the future gives a negative difference, so
  // nothing is due until seven days after it.
  return (*now - *last) * kSecondsPerDay > kUpdateThrottleSeconds;
}

bool update_retry_due(std::string_view last_failure, std::string_view today) {
  const auto failed = parse_update_date(last_failure);
  const auto now = parse_update_date(today);
  // Tests for a different day, not a later one, so a clock set back does not block the retry.
  return !failed || !now || *now != *failed;
}

// --- The versions document ------------------------------------------------------------------

Result<Feed, std::string> fetch_update_feed() {
  // A failed download and an unreadable document both come back as an error text, so callers treat
  // them alike.
  auto body = fetch_versions_document();
  if (!body) return Err{std::move(body).error()};
  return read_update_feed(*body);
}

// The pointer refers into `feed` and must not outlive it; both checks keep the feed in a local
// variable while they use the entry.
const ToolEntry* feed_tool_entry(const Feed& feed) {
  auto it = feed.tools.find(std::string(kUpdateOwnEntryKey));
  return it == feed.tools.end() ? nullptr : &it->second;
}

std::optional<std::array<std::uint64_t, 3>> parse_release_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t end = i + 1 < parts.size() ? text.find('.') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, end);
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
    if (part.empty() || part.size() > 18) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Steps over the dot; after the last part there is none, so the count is capped at the text's
    // length.
    text.remove_prefix(std::min(text.size(), end + 1));
  }
  return parts;
}

std::optional<std::string> unreadable_entry_reason(const ToolEntry& entry) {
  if (!entry.latest.empty() && !parse_release_version(entry.latest))
    return fmt::format("`latest` is not a version: `{}`", printable_remote_text(entry.latest));
  // Only the first ten bytes must form a date, so a time may follow, as in "2026-11-20T09:00". The
  // reasons filter the remote text here because explicit_update_check prints them as they are.
  if (!entry.released.empty() && !parse_update_date(entry.released.substr(0, std::min<std::size_t>(10, entry.released.size()))))
    return fmt::format("`released` is not a date: `{}`", printable_remote_text(entry.released));
  return std::nullopt;
}

std::optional<UpdateNotice> select_update_notice(std::string_view channel, const ToolEntry& entry,
                                                 std::string_view skip_version) {
  if (entry.latest.empty()) return std::nullopt;
  // A release is announced only when it is newer: a maintenance release of an older line
  // (2.2.9 after 2.3.0) is no news to this program.
  if (!newer_than_own(entry.latest)) return std::nullopt;
  // Compares the texts, not the parsed numbers, so the user must write the version exactly as the
  // entry does.
  if (!skip_version.empty() && entry.latest == skip_version) return std::nullopt;
  // Both checks pass kUpdateChannel, so for them this admits stable entries alone.
  if (entry.channel != channel && entry.channel != kUpdateChannel) return std::nullopt;
  if (!released_after_build(entry.released)) return std::nullopt;
  return UpdateNotice{entry.latest, entry.channel, entry.released, entry.notes_url, entry.downloads_url};
}

std::string printable_remote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = utf8_decode(text, pos);
    // Also drops tabs, line breaks and the escape character 0x1B, which keeps the text on one line
    // and stops it from starting a terminal sequence.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    // Invisible characters that reorder, hide or break the printed line.
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    if (type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) continue;
    utf8_append(out, c);  // a malformed byte becomes U+FFFD
  }
  return out;
}

// --- The two checks -------------------------------------------------------------------------

int explicit_update_check(ConsoleStreams io, const FeedFetcher& fetch) {
  auto feed = fetch();
  if (!feed) {
    io.err << fmt::format("update check failed: {}\n", printable_remote_text(feed.error())) << std::flush;
    return 0;
  }
  // A feed without an entry for this program is not a failure: the check goes on, records the date
  // and reports that the program is up to date.
  if (const ToolEntry* entry = feed_tool_entry(*feed))
    if (auto reason = unreadable_entry_reason(*entry)) {
      io.err << fmt::format("update check failed: {}\n", *reason) << std::flush;
      return 0;
    }
  // Loaded just before saving so that the other fields are kept. Both failure returns above come
  // earlier, so a failed check leaves last_check as it was.
  UpdateState state = load_update_state();
  state.last_check = today_utc_date();
  save_update_state(state);

  std::optional<UpdateNotice> notice;
  if (const ToolEntry* entry = feed_tool_entry(*feed))
    notice = select_update_notice(kUpdateChannel, *entry, state.skip_version);
  if (!notice) {
    io.out << fmt::format("Morvane {} is up to date.\n", kUpdateOwnVersion) << std::flush;
    return 0;
  }
  io.out << fmt::format("A new Morvane {} is available (released {}).\n{}\n",
                        printable_remote_text(notice->latest), printable_remote_text(notice->released),
                        printable_remote_text(notice->downloads_url))
         << std::flush;
  return 0;
}

int run_explicit_update_check(ConsoleStreams io) { return explicit_update_check(io, fetch_update_feed); }

void run_automatic_update_check(bool nologo, ConsoleStream out, bool colour, const FeedFetcher& fetch) {
  // The presence of the variable is what counts; an empty value also turns the check off.
  if (nologo || std::getenv("MORVANE_NO_UPDATE_CHECK") != nullptr) return;
  UpdateState state = load_update_state();
  // Taken once, so the tests and the recorded date agree even if midnight passes during the
  // download.
  const std::string today = today_utc_date();
  if (!update_download_due(state.last_check, today)) return;
  // Offline, every build would start the download again: a failure waits for the next day.
  if (!state.last_failure.empty() && !update_retry_due(state.last_failure, today)) return;
  auto feed = fetch();
  const ToolEntry* entry = feed ? feed_tool_entry(*feed) : nullptr;
  if (!feed || (entry != nullptr && unreadable_entry_reason(*entry))) {
    // last_check is left alone, so the download remains due; last_failure holds it back for the
    // rest of this day.
    state.last_failure = today;
    save_update_state(state);
    return;
  }
  state.last_check = today;
  state.last_failure.clear();
  // Saved before the notice is chosen, so a download without news starts the seven-day wait too,
  // and a notice appears at most once per download.
  save_update_state(state);
  if (entry == nullptr) return;
  auto notice = select_update_notice(kUpdateChannel, *entry, state.skip_version);
  if (!notice) return;
  const std::string line =
      fmt::format("A new Morvane {} is available (released {}). {}", printable_remote_text(notice->latest),
                  printable_remote_text(notice->released), printable_remote_text(notice->downloads_url));
  out << style_text(Style::Yellow, line, colour) << '\n' << std::flush;
}

void automatic_update_check_after_build(ConsoleStream out, bool colour) {
  // With false for nologo, only the environment variable and the saved dates can hold the check
  // back.
  run_automatic_update_check(false, out, colour, fetch_update_feed);
}

}  // namespace morvane
