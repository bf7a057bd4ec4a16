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
  const std::string* first = &list.front();
  for (int i = 1; i < 50; ++i) list.emplace_back(std::to_string(i));
  EXPECT_EQ(first, &list[0]);
  EXPECT_EQ(*first, "first");
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.back(), "49");
  EXPECT_EQ(list[17], "17");
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const std::string& s) { return s.size() == 2; }), 40);
  EXPECT_EQ(*list.rbegin(), "49");
  EXPECT_EQ(list.end() - list.begin(), 50);
}

TEST(StableList, MoveCopyAndClearOwnTheirElementsOnce) {
  auto counter = std::make_shared<int>(0);
  {
    StableList<std::shared_ptr<int>, 3> list;
    for (int i = 0; i < 7; ++i) list.push_back(counter);
    EXPECT_EQ(counter.use_count(), 8);
    StableList<std::shared_ptr<int>, 3> copy(list);
    EXPECT_EQ(counter.use_count(), 15);
    StableList<std::shared_ptr<int>, 3> moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(counter.use_count(), 15);
    copy.clear();
    EXPECT_EQ(counter.use_count(), 8);
    copy = moved;
    EXPECT_EQ(counter.use_count(), 15);
    moved = std::move(copy);
    EXPECT_EQ(counter.use_count(), 8);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

}  // namespace
}  // namespace morvane
