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
       {item::Value{{}, RangeWarning::None, ValueWidth::Byte}, item::Value{{}, RangeWarning::None, ValueWidth::Word},
        item::Value{{}, RangeWarning::None, ValueWidth::WordHighFirst}, item::Value{{}, RangeWarning::None, ValueWidth::IndexDisplacement}},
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
      {"bytes then an expression", {item::Byte{0x3E}, item::Value{{Token{}, Token{}}, RangeWarning::None, ValueWidth::Byte}}, false},
      {"opcode and a jump target", {item::Byte{0xC3}, item::Value{{Token::identifier("loop")}, RangeWarning::None, ValueWidth::Word}},
       false},
      {"bytes on both sides of a displacement",
       {item::Byte{0xDD}, item::Byte{0xCB}, item::Value{{}, RangeWarning::None, ValueWidth::IndexDisplacement}, item::Byte{0x46}},
       false},
      {"a long run of leading bytes",
       [] {
         std::vector<DataItem> items;
         for (int i = 0; i < 300; ++i) items.emplace_back(item::Byte{static_cast<std::uint8_t>(i)});
         items.emplace_back(item::Relative{});
         return items;
       }(),
       false},
      {"a table of bytes", std::vector<DataItem>(1000, item::Byte{9}), false},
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

    std::vector<DataItem> reused = c.items;  // a list its owner keeps: its room stays
    const std::size_t room = reused.capacity();
    ChunkItems taken;
    taken.move_from(reused);
    EXPECT_EQ(reused.capacity(), room) << c.what;
    EXPECT_EQ(fingerprint(taken.to_vector()), fingerprint(c.items)) << c.what;

    // Placement copies and moves chunks, over items of the other form too.
    ChunkItems copied(assigned);
    ChunkItems moved(std::move(copied));
    EXPECT_TRUE(copied.empty()) << c.what;
    ChunkItems target(std::vector<DataItem>{item::Fill{1, 2}, item::Word{3}});
    target = moved;
    EXPECT_EQ(fingerprint(target.to_vector()), fingerprint(c.items)) << c.what;
    ChunkItems bytes(std::vector<DataItem>{item::Byte{5}});
    bytes = std::move(moved);
    EXPECT_EQ(fingerprint(bytes.to_vector()), fingerprint(c.items)) << c.what;
    EXPECT_EQ(bytes.list().empty(), c.in_place) << c.what;
    bytes.clear();
    EXPECT_TRUE(bytes.empty()) << c.what;
  }
}

// However long, the plain bytes a list begins with take a byte each in its head.
TEST(CodeChunk, LeadingBytesTakeAByteEach) {
  const ChunkItems table(std::vector<DataItem>(1000, item::Byte{9}));
  EXPECT_EQ(table.lead_bytes().size(), 999u);
  EXPECT_EQ(table.list().size(), 1u);
  std::vector<DataItem> code(40, item::Byte{1});
  code.emplace_back(item::Value{ItemOperand(Token::identifier("x")), RangeWarning::None, ValueWidth::Word});
  const ChunkItems with_operand(code);
  EXPECT_EQ(with_operand.lead_bytes().size(), 40u);
  EXPECT_EQ(with_operand.list().size(), 1u);
}

// A statement's items that start past the most bytes any placement can write are not kept:
// Fill items of their size stand in for them, and one expression among them stays, so that
// the list is not taken for one of literals. The item that starts right at that limit may be
// the one whose write fails, and stays.
TEST(CodeChunk, StatementItemsKeepOnlyWhatCanBeWritten) {
  const DataItem name = item::Value{ItemOperand(Token::identifier("x")), RangeWarning::None, ValueWidth::Byte};
  StatementItems few;
  few.add(item::Byte{1});
  few.add(name);
  few.add(item::Word{0x302});
  const std::vector<DataItem> kept = few.take();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<item::Value>(kept[1]));
  EXPECT_TRUE(few.take().empty());

  StatementItems many;
  for (std::int64_t i = 0; i < kAddressSpaceEnd; ++i) many.add(item::Byte{1});
  many.add(item::Word{2});  // at the limit
  many.add(item::Byte{3});
  many.add(name);
  many.add(name);
  many.add(item::Word{4});
  const std::vector<DataItem> items = many.take();
  EXPECT_EQ(data_items_size(items), static_cast<std::uint64_t>(kAddressSpaceEnd) + 2 + 1 + 1 + 1 + 2);
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kAddressSpaceEnd) + 3);
  EXPECT_TRUE(std::holds_alternative<item::Word>(items[kAddressSpaceEnd]));
  EXPECT_TRUE(std::holds_alternative<item::Value>(items[kAddressSpaceEnd + 1]));
  const auto* fill = std::get_if<item::Fill>(&items.back());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->count, 4u);
}

// Chunks hold indexes into the store: a file name is kept once wherever it comes back, a
// chunk made bare has a setting, and a source reads back with its names.
TEST(CodeChunk, StoreKeepsNamesOnceAndResolvesSources) {
  ChunkSourceStore store;
  std::uint32_t shown = UINT32_MAX;
  std::uint32_t read = UINT32_MAX;
  const std::uint32_t main_file = store.file_id(shown, "main.asm");
  const std::uint32_t include = store.file_id(shown, "inc.asm");
  EXPECT_NE(main_file, include);
  EXPECT_EQ(store.file_id(read, "main.asm"), main_file);
  EXPECT_EQ(store.file_id(shown, "main.asm"), main_file);
  EXPECT_EQ(store.file_id(read, "main.asm"), main_file);
  EXPECT_EQ(store.files.size(), 2u);

  CodeChunk chunk;
  EXPECT_FALSE(chunk.has_source());
  EXPECT_TRUE(store.setting_of(chunk) == ChunkSetting{});
  ChunkSetting paged;
  paged.slot_pages[3] = 7;
  chunk.setting = store.setting_id(paged);
  EXPECT_EQ(store.setting_id(paged), chunk.setting);
  EXPECT_TRUE(store.setting_of(chunk) == paged);

  // The line shown is kept as its distance from the line read: after LINE it may lie
  // below it or past 32 bits.
  struct Case {
    std::uint64_t line;
    std::uint32_t read_line;
    std::string_view text;
  };
  const Case cases[] = {{12, 3, "  ld a,b"}, {2, 40, "  ld a,b"}, {0, 0, ""}, {(std::uint64_t{1} << 40) + 5, 7, "x"}};
  ChunkSourceStore::PlaceMemo last_place;
  for (const Case& c : cases) {
    chunk.source = static_cast<std::uint32_t>(store.sources.size());
    KeptSource& kept = store.sources.emplace_back();
    kept.read_line = c.read_line;
    kept.place = store.place_id(last_place, SourcePlace{include, main_file, c.line - c.read_line});
    store.set_line_text(kept, chunk.source, c.text);
    const ChunkSource source = store.source_of(chunk);
    EXPECT_EQ(source.file.str(), "inc.asm");
    EXPECT_EQ(source.read_file.str(), "main.asm");
    EXPECT_EQ(source.line, c.line);
    EXPECT_EQ(source.read_line, c.read_line);
    EXPECT_EQ(source.line_text, c.text);
  }
}

// Scopes come back with their names; a scope like the last one kept is that one.
TEST(CodeChunk, StoreKeepsScopesByName) {
  ChunkSourceStore store;
  const ScopeNames scopes[] = {{"", "start"}, {"", "loop"}, {"io.uart", "loop"}, {"io.uart", ""}, {"", ""}};
  std::vector<std::uint32_t> ids;
  for (const ScopeNames& scope : scopes) {
    ids.push_back(store.scope_id(scope));
    EXPECT_EQ(store.scope_id(scope), ids.back());
  }
  ScopeNames loaded{"left over", "from before"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    store.load_scope(ids[i], loaded);
    EXPECT_EQ(loaded, scopes[i]) << i;
  }
  EXPECT_EQ(store.scopes.size(), std::size(scopes));
}

}  // namespace
}  // namespace morvane
