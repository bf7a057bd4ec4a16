#include "support/shared_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(LineStore, ViewsOutliveGrowthAcrossBlocksAndLongTexts) {
  LineStore store;
  std::vector<std::string> texts;
  std::vector<std::string_view> views;
  for (int i = 0; i < 20000; ++i) texts.push_back("    ld a,(ix+" + std::to_string(i) + ")");
  texts.push_back(std::string(LineStore::kBlockSize + 3, 'x'));  // longer than a block
  texts.push_back("after the long one");
  for (const std::string& text : texts) views.push_back(store.keep(text));
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(views[i], texts[i]) << i;
  EXPECT_TRUE(store.keep("").empty());
}

TEST(LineStore, RepeatedTextIsKeptOnceAndCopiesWriteApart) {
  LineStore store;
  const std::string_view first = store.keep("ld a,b");
  EXPECT_EQ(store.keep(std::string("ld a,b")).data(), first.data());

  LineStore copy(store);
  const std::string_view from_copy = copy.keep("copy's own line");
  const std::string_view from_original = store.keep("original's own line");
  EXPECT_EQ(first, "ld a,b");
  EXPECT_EQ(from_copy, "copy's own line");
  EXPECT_EQ(from_original, "original's own line");

  LineStore assigned;
  assigned.keep("assigned's line");
  assigned = store;
  EXPECT_EQ(assigned.keep("another line"), "another line");
  EXPECT_EQ(from_original, "original's own line");

  LineStore moved(std::move(store));
  EXPECT_EQ(store.keep("kept after the move"), "kept after the move");
  EXPECT_EQ(moved.keep("and in the new owner"), "and in the new owner");
  EXPECT_EQ(first, "ld a,b");
}

}  // namespace
}  // namespace morvane
