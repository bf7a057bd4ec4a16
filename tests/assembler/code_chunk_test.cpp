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

}  // namespace
}  // namespace morvane
