#include "assembler/code_chunk.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(CodeChunk, ItemsMeasureAsTheyAreWritten) {
  struct Case {
    const char* what;
    std::vector<DataItem> items;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"byte and word", {item::Byte{1}, item::Word{2}}, 3},
      {"fills", {item::Fill{300, 0}, item::FillExpr{{}, 7}}, 307},
      {"values by width",
       {item::Value{{}, nullptr, ValueWidth::Byte}, item::Value{{}, nullptr, ValueWidth::Word},
        item::Value{{}, nullptr, ValueWidth::WordHighFirst}, item::Value{{}, nullptr, ValueWidth::IndexDisplacement}},
       6},
      {"relative and skip", {item::Relative{}, item::Skip{16}}, 17},
  };
  for (const Case& c : cases) EXPECT_EQ(data_items_size(c.items), c.size) << c.what;
}

// Chunk items keep short runs of plain bytes in place and any other list as it came; either
// way they give back the same items and size.
TEST(CodeChunk, ItemsKeepTheirOrderInEitherForm) {
  struct Case {
    const char* what;
    std::vector<DataItem> items;
    bool in_place;
  };
  const Case cases[] = {
      {"none", {}, true},
      {"instruction bytes", {item::Byte{0xDD}, item::Byte{0x7E}, item::Byte{0xA0}}, true},
      {"as many bytes as fit", std::vector<DataItem>(ChunkItems::kInlineBytes, item::Byte{7}), true},
      {"one byte too many", std::vector<DataItem>(ChunkItems::kInlineBytes + 1, item::Byte{7}), false},
      {"byte and word", {item::Byte{1}, item::Word{0x302}}, false},
      {"fill", {item::Fill{3, 9}}, false},
  };
  const auto fingerprint = [](const std::vector<DataItem>& items) {
    std::vector<std::pair<std::size_t, std::uint64_t>> out;
    for (const DataItem& item : items) {
      const auto* byte = std::get_if<item::Byte>(&item);
      out.emplace_back(item.index(), byte ? byte->value : data_items_size(std::vector<DataItem>{item}));
    }
    return out;
  };
  for (const Case& c : cases) {
    const ChunkItems assigned(c.items);
    EXPECT_EQ(assigned.list().empty(), c.in_place) << c.what;
    EXPECT_EQ(assigned.empty(), c.items.empty()) << c.what;
    EXPECT_EQ(data_items_size(assigned), data_items_size(c.items)) << c.what;
    EXPECT_EQ(fingerprint(assigned.to_vector()), fingerprint(c.items)) << c.what;

    ChunkItems appended;  // one at a time, as a script's bytes arrive
    for (const DataItem& item : c.items) appended.emplace_back(item);
    EXPECT_EQ(fingerprint(appended.to_vector()), fingerprint(c.items)) << c.what;
    EXPECT_EQ(data_items_size(appended), data_items_size(c.items)) << c.what;
  }
}

}  // namespace
}  // namespace morvane
