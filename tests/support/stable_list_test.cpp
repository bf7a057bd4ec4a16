/*
 * Exercises a list that keeps its elements in fixed-size blocks, the second template argument
 * being the block size. Sizes of 3 and 4 let a handful of elements cross several block edges. Each
 * test builds its own lists and checks stable addresses, iterator arithmetic or element ownership,
 * the last through a shared pointer's use count.
 */
#include "support/stable_list.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(StableList, ElementsStayPutWhileTheListGrowsAcrossBlocks) {
  StableList<std::string, 4> list;
  list.push_back("first");
  // Taken while the list holds one element, so a later push that relocated it would make the
  // address check fail.
  const std::string* first = &list.front();
  for (int i = 1; i < 50; ++i) list.emplace_back(std::to_string(i));
  EXPECT_EQ(first, &list[0]);
  EXPECT_EQ(*first, "first");
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.back(), "49");
  EXPECT_EQ(list[17], "17");
  // "10" to "49" have two characters; "first" and "1" to "9" do not.
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const std::string& s) { return s.size() == 2; }), 40);
  EXPECT_EQ(*list.rbegin(), "49");
  EXPECT_EQ(list.end() - list.begin(), 50);
}

// Iterators walk by pointer and look blocks up where they end: every step across a block
// edge, either way, and a jump from anywhere must land on the right element.
TEST(StableList, IteratorsCrossBlockEdgesEitherWay) {
  StableList<int, 4> list;
  for (int i = 0; i < 13; ++i) list.push_back(i);  // three full blocks and one element
  int expected = 0;
  for (const int& value : list) EXPECT_EQ(value, expected++);
  EXPECT_EQ(expected, 13);
  expected = 12;
  for (auto it = list.rbegin(); it != list.rend(); ++it) EXPECT_EQ(*it, expected--);
  auto it = list.end();
  for (int i = 12; i >= 0; --i) EXPECT_EQ(*--it, i);
  EXPECT_EQ(it, list.begin());
  for (std::ptrdiff_t n : {3, 4, 5, 8, 12}) EXPECT_EQ(*(list.begin() + n), n);
  // Index 13 - 5 = 8, the first element of the third block.
  EXPECT_EQ(*(list.end() - 5), 8);
  EXPECT_EQ(list.begin()[9], 9);
  const StableList<int, 4>& view = list;
  StableList<int, 4>::const_iterator from_mutable = list.begin() + 4;
  EXPECT_EQ(*from_mutable, 4);
  EXPECT_EQ(std::find(view.begin(), view.end(), 11) - view.begin(), 11);
  *(list.begin() + 7) = 70;  // writes through to the element
  EXPECT_EQ(list[7], 70);
  StableList<int, 4> empty;
  EXPECT_EQ(empty.begin(), empty.end());
  StableList<int, 4> full;
  for (int i = 0; i < 8; ++i) full.push_back(i);  // ends on a block edge
  EXPECT_EQ(std::count_if(full.begin(), full.end(), [](int v) { return v >= 0; }), 8);
}

TEST(StableList, MoveCopyAndClearOwnTheirElementsOnce) {
  auto counter = std::make_shared<int>(0);
  {
    StableList<std::shared_ptr<int>, 3> list;
    for (int i = 0; i < 7; ++i) list.push_back(counter);
    // One reference is the local counter, the other seven are the elements.
    EXPECT_EQ(counter.use_count(), 8);
    StableList<std::shared_ptr<int>, 3> copy(list);
    EXPECT_EQ(counter.use_count(), 15);
    StableList<std::shared_ptr<int>, 3> moved = std::move(list);
    EXPECT_TRUE(list.empty());
    // Moving hands over the seven references without adding any.
    EXPECT_EQ(counter.use_count(), 15);
    copy.clear();
    EXPECT_EQ(counter.use_count(), 8);
    copy = moved;
    EXPECT_EQ(counter.use_count(), 15);
    // The target's old seven elements must be released: 15 - 7 = 8.
    moved = std::move(copy);
    EXPECT_EQ(counter.use_count(), 8);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

}  // namespace
}  // namespace morvane
