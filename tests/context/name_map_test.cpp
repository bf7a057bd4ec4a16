/*
 * Checks a hash map keyed by names that iterates in the order the names were first added. The
 * tests compare lookups by name alone with lookups that bring a precomputed hash, and follow the
 * entries through index growth, repeated insertion, copying and clearing.
 */
#include "context/name_map.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Multiples of three get the long prefix, so 3 gives a_much_longer_label_name_3 while 4 gives l4;
// the near misses below swap these two spellings.
std::string name_of(int i) { return (i % 3 == 0 ? "a_much_longer_label_name_" : "l") + std::to_string(i); }

// Enough names to grow the index several times, with short and heap-held keys mixed.
TEST(NameMap, KeepsEveryEntryThroughGrowthInFirstAddedOrder) {
  NameMap<int> map;
  constexpr int kCount = 3000;
  for (int i = 0; i < kCount; ++i) map[name_of(i)] = i;
  ASSERT_EQ(map.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    auto it = map.find(name_of(i));
    ASSERT_NE(it, map.end()) << name_of(i);
    EXPECT_EQ(it->second, i);
  }
  int expected = 0;
  for (const auto& [name, value] : map) {
    EXPECT_EQ(name, name_of(expected));
    // The increment sits in the last check so that name and value are both compared with the same
    // index.
    EXPECT_EQ(value, expected++);
  }
  // Near misses of names held: an extension, the other spelling, the empty name.
  for (const std::string missing : {"l10x", "l3", "a_much_longer_label_name_4", ""})
    EXPECT_EQ(map.count(missing), 0u) << missing;
  EXPECT_THROW((void)map.at("nowhere"), std::out_of_range);
}

TEST(NameMap, AddingAnExistingNameKeepsOneEntry) {
  NameMap<std::string> map;
  auto [first, made] = map.try_emplace("loop", "old");
  EXPECT_TRUE(made);
  auto [again, made_again] = map.try_emplace("loop", "ignored");
  EXPECT_FALSE(made_again);
  EXPECT_EQ(again->second, "old");
  // Unlike try_emplace this overwrites, so the value goes from old to new and then, by the append,
  // to newer.
  map.assign_hashed("loop", text_hash("loop"), "new");
  map["loop"] += "er";
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("loop"), "newer");
  EXPECT_EQ(map.find("loop", text_hash("loop"))->second, "newer");
}

TEST(NameMap, CopiesAreIndependent) {
  NameMap<int> original{{"a", 1}, {"b", 2}};
  NameMap<int> copy = original;
  copy["a"] = 10;
  copy["c"] = 3;
  EXPECT_EQ(original.at("a"), 1);
  EXPECT_EQ(original.count("c"), 0u);
  EXPECT_EQ(copy.at("a"), 10);
  EXPECT_EQ(copy.at("b"), 2);
  original.clear();
  EXPECT_TRUE(original.empty());
  EXPECT_EQ(original.find("a"), original.end());
  original["a"] = 5;  // usable again after clearing
  EXPECT_EQ(original.at("a"), 5);
}

}  // namespace
}  // namespace morvane
