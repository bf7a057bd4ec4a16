#include "support/shared_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Texts of every length read back from their positions once the store has grown past
// them: lengths that take one, two and three bytes, a text longer than a block (its
// positions run over several blocks) and the texts after it.
TEST(LineStore, PositionsReadBackAcrossBlocksAndLongTexts) {
  LineStore store;
  std::vector<std::string> texts;
  std::vector<LineStore::Position> positions;
  for (int i = 0; i < 20000; ++i) texts.push_back("    ld a,(ix+" + std::to_string(i) + ")");
  texts.push_back(std::string(127, 'a'));
  texts.push_back(std::string(128, 'b'));
  texts.push_back(std::string(16384, 'c'));
  texts.push_back(std::string(2 * LineStore::kBlockSize + 3, 'x'));  // longer than two blocks
  texts.push_back("after the long one");
  texts.push_back("");
  texts.push_back(std::string(LineStore::kBlockSize - 40, 'y'));  // fills the block's rest
  texts.push_back("and one more");
  for (const std::string& text : texts) positions.push_back(store.keep(text));
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(store.text(positions[i]), texts[i]) << i;
}

TEST(LineStore, RepeatedTextIsKeptOnceAndCopiesWriteApart) {
  LineStore store;
  const LineStore::Position first = store.keep("ld a,b");
  EXPECT_EQ(store.keep(std::string("ld a,b")), first);

  LineStore copy(store);
  const LineStore::Position from_copy = copy.keep("copy's own line");
  const LineStore::Position from_original = store.keep("original's own line");
  EXPECT_EQ(copy.text(first), "ld a,b");
  EXPECT_EQ(copy.text(from_copy), "copy's own line");
  EXPECT_EQ(store.text(from_original), "original's own line");
  EXPECT_EQ(store.text(first), "ld a,b");

  LineStore assigned;
  assigned.keep("assigned's line");
  assigned = store;
  EXPECT_EQ(assigned.text(assigned.keep("another line")), "another line");
  EXPECT_EQ(store.text(from_original), "original's own line");
  EXPECT_EQ(assigned.text(from_original), "original's own line");

  LineStore moved(std::move(store));
  EXPECT_EQ(store.text(store.keep("kept after the move")), "kept after the move");
  EXPECT_EQ(moved.text(moved.keep("and in the new owner")), "and in the new owner");
  EXPECT_EQ(moved.text(first), "ld a,b");
}

}  // namespace
}  // namespace morvane
