// Small text helpers shared across components: the edit distance behind every
// "did you mean" suggestion, a case-insensitive prefix test for completion, and the TOML
// basic-string form of a text.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

namespace morvane {

// Levenshtein distance counted in Unicode characters (insertion, deletion and
// substitution each cost 1).
std::uint64_t edit_distance(std::string_view a, std::string_view b);
// The same when it is below `limit`; none otherwise. Far cheaper than the whole distance for
// texts that differ early or in length, as most candidates of a suggestion do.
std::optional<std::uint64_t> edit_distance_below(std::string_view a, std::string_view b, std::uint64_t limit);

// edit_distance_below of many texts against one: what the one needs is worked out once,
// and a text is given up as soon as its distance cannot come below the limit. The target
// text must outlive the object.
class DistanceBelow {
 public:
  explicit DistanceBelow(std::string_view target);
  // The same answer as edit_distance_below(text, target, limit).
  std::optional<std::uint64_t> operator()(std::string_view text, std::uint64_t limit) const;

 private:
  std::string_view target_;
  bool bits_ = false;            // ASCII, 1 to 64 bytes: compared a column at a time as bits
  std::uint64_t rows_[128] = {};  // by character: the rows of the target that hold it
};

// True when `text` begins with `prefix` after both are lower-cased with the full
// Unicode rules; an empty prefix always matches.
bool starts_with_ignore_case(std::string_view text, std::string_view prefix);

// The text without leading and trailing blanks (spaces, tabs, line endings).
std::string trim_blanks(std::string_view text);

// The text as a TOML basic string: in double quotes, with `"` and `\` escaped, the short
// escapes for backspace, tab, line feed, form feed and carriage return, and \uXXXX for the
// other control characters and DEL.
std::string toml_quote(std::string_view text);

}  // namespace morvane
