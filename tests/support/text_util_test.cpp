// Edit distance in characters, the case-insensitive prefix test, path equality
// and canonical forms, path-keyed maps and register names.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/path_util.hpp"
#include "support/register_names.hpp"
#include "support/text_util.hpp"

namespace morvane {
namespace {

TEST(TextUtil, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    std::uint64_t distance;
  };
  const Case cases[] = {
      {"", "abc", 3},           {"abc", "", 3},      {"label", "lable", 2}, {"é", "e", 1},
      {"kitten", "sitting", 3}, {"same", "same", 0}, {"ß", "ss", 2},        {"€uro", "euro", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << "/" << c.b;
}

// The bounded form agrees with the whole distance below its limit and gives none from it on,
// whichever of the early ends (length, row minimum, non-ASCII or long texts) it takes.
TEST(TextUtil, EditDistanceBelowALimit) {
  const std::string long_a(80, 'a');
  const std::string long_b = std::string(79, 'a') + "b";
  const std::pair<std::string, std::string> pairs[] = {
      {"", "abc"},        {"abc", ""},           {"label", "lable"},     {"kitten", "sitting"}, {"same", "same"},
      {"missing_7", "CONST_123"}, {"routine_1", "routine_12"}, {"ab", "ba"}, {"é", "e"},          {"€uro", "euro"},
      {long_a, long_b},   {long_a, long_a + "xyz"}, {"xabcdef", "abcdefx"},
      {"xyé", "abc"},     {"é€xyz", "ab"},      {"abé", "abc"},
  };
  for (const auto& [a, b] : pairs) {
    const std::uint64_t whole = edit_distance(a, b);
    for (std::uint64_t limit = 0; limit <= whole + 1; ++limit) {
      const auto below = edit_distance_below(a, b, limit);
      EXPECT_EQ(DistanceBelow(b)(a, limit), below) << a << "/" << b << " limit " << limit;
      if (whole < limit) {
        EXPECT_EQ(below, std::optional<std::uint64_t>(whole)) << a << "/" << b << " limit " << limit;
      } else {
        EXPECT_EQ(below, std::nullopt) << a << "/" << b << " limit " << limit;
      }
    }
  }
}

// The bit-parallel distance of short ASCII texts (bounded, and against a target made once)
// against the whole table, over texts of few letters (many near matches) and every length
// up to the 64 bytes it takes.
TEST(TextUtil, EditDistanceBelowMatchesTheTableOnShortTexts) {
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::size_t letters = 1 + next() % 4;
    std::string a(next() % 65, 'a');
    std::string b(round < 65 ? static_cast<std::size_t>(round) : next() % 65, 'a');
    for (char& c : a) c = static_cast<char>('a' + next() % letters);
    for (char& c : b) c = static_cast<char>('a' + next() % letters);
    const std::uint64_t whole = edit_distance(a, b);
    EXPECT_EQ(edit_distance_below(a, b, 65), std::optional<std::uint64_t>(whole)) << a << "/" << b;
    EXPECT_EQ(edit_distance_below(a, b, whole), std::nullopt) << a << "/" << b;
    // Against a target made once, with limits that stop the walk early or not at all.
    const DistanceBelow to_b(b);
    for (const std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{3}, whole, whole + 1, std::uint64_t{65}})
      EXPECT_EQ(to_b(a, limit), whole < limit ? std::optional<std::uint64_t>(whole) : std::nullopt)
          << a << "/" << b << " limit " << limit;
  }
}

TEST(TextUtil, StartsWithIgnoreCase) {
  EXPECT_TRUE(starts_with_ignore_case("LD", "l"));
  EXPECT_TRUE(starts_with_ignore_case("ld", ""));
  EXPECT_TRUE(starts_with_ignore_case("", ""));
  EXPECT_FALSE(starts_with_ignore_case("ld", "ldir"));
  EXPECT_TRUE(starts_with_ignore_case("ÉCOLE", "éc"));
}

TEST(PathUtil, ComponentEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"a/./b", "a\\b", true}, {"a//b/", "a/b", true}, {"/x/y", "\\x\\y", true},
      {"a/b", "a/c", false},   {"/a", "a", false},     {"a/../b", "b", false},
      {"./a", "a", false},     {"A/b", "a/b", false},  {"same", "same", true},
  };
  for (const auto& c : cases) EXPECT_EQ(path_components_eq(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(PathUtil, CanonicalForms) {
  namespace fs = std::filesystem;
  EXPECT_EQ(path_try_canonical(""), "");
  const auto cwd = fs::current_path().string();
  EXPECT_EQ(path_try_canonical("no-such-file-here.asm"), cwd + "/no-such-file-here.asm");
  EXPECT_EQ(path_try_canonical("./no-such/./x"), cwd + "/no-such/x");
  EXPECT_EQ(path_try_canonical("/tmp/../tmp"), fs::canonical("/tmp").string());
}

TEST(PathUtil, MapLooksUpEqualPaths) {
  PathMap<int> map;
  EXPECT_EQ(path_map_get(map, "a/b"), nullptr);
  map["/src/main.asm"] = 7;
  ASSERT_NE(path_map_get(map, "/src//./main.asm"), nullptr);
  EXPECT_EQ(*path_map_get(map, "\\src\\main.asm"), 7);
  EXPECT_EQ(path_map_get(map, "/src/other.asm"), nullptr);
}

TEST(RegisterNames, ByCode) {
  EXPECT_EQ(fmt_reg16(0), "bc");
  EXPECT_EQ(fmt_reg16(7), "af'");
  EXPECT_EQ(fmt_reg8(6), "(hl)");
  EXPECT_EQ(fmt_reg8(7), "a");
  EXPECT_EQ(fmt_reg8(8), "?");
}

}  // namespace
}  // namespace morvane
