// Small text helpers shared across components: the edit distance behind every
// "did you mean" suggestion and a case-insensitive prefix test for completion.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// Levenshtein distance counted in Unicode characters (insertion, deletion and
// substitution each cost 1).
std::uint64_t edit_distance(std::string_view a, std::string_view b);

// True when `text` begins with `prefix` after both are lower-cased with the full
// Unicode rules; an empty prefix always matches.
bool starts_with_ignore_case(std::string_view text, std::string_view prefix);

// The text without leading and trailing blanks (spaces, tabs, line endings).
std::string trim_blanks(std::string_view text);

}  // namespace morvane
