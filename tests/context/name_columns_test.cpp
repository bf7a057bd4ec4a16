#include "context/name_columns.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/symbol_tables.hpp"

namespace morvane {
namespace {

std::string name_of(int i) { return (i % 3 == 0 ? "a_much_longer_label_name_" : "l") + std::to_string(i); }

template <class Column>
std::vector<std::string> names_in_order(const Column& column) {
  std::vector<std::string> out;
  for (const auto& [name, value] : column) out.emplace_back(name);
  return out;
}

// Each column keeps its own first-added order and answers only for its own names, though
// the names share one index.
TEST(NameColumns, EachColumnKeepsItsOwnNamesAndOrder) {
  NameIndex index;
  NameColumn<int> odd_column;
  NameColumn<int> all_column;
  const NameTable<int> odd(index, odd_column);
  const NameTable<int> all(index, all_column);
  constexpr int kCount = 3000;  // enough to grow the index and to fill the columns past their doubling chunks
  for (int i = kCount - 1; i >= 0; --i) all[name_of(i)] = i;
  for (int i = 1; i < kCount; i += 2) odd.try_emplace(name_of(i), -i);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kCount));
  ASSERT_EQ(odd.size(), static_cast<std::size_t>(kCount / 2));
  EXPECT_EQ(index.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(all.at(name_of(i)), i);
    EXPECT_EQ(odd.count(name_of(i)), i % 2 == 1 ? 1u : 0u) << name_of(i);
  }
  std::vector<std::string> expected;
  for (int i = 1; i < kCount; i += 2) expected.push_back(name_of(i));
  EXPECT_EQ(names_in_order(odd), expected);
  EXPECT_EQ(names_in_order(all).front(), name_of(kCount - 1));
  // A name the index holds but the column does not, and names nobody entered.
  for (const std::string& missing :
       std::vector<std::string>{name_of(2), "l10x", "l1 ", "l3", "a_much_longer_label_name_4", ""})
    EXPECT_EQ(odd.find(missing), odd.end()) << missing;
  EXPECT_THROW((void)odd.at(name_of(0)), std::out_of_range);
  // An existing entry keeps its place and is overwritten only by assign.
  EXPECT_FALSE(odd.try_emplace(name_of(1), 99).second);
  EXPECT_EQ(odd.assign_hashed(name_of(1), text_hash(name_of(1)), 7), 7);
  EXPECT_EQ(odd.begin()->second, 7);
  EXPECT_EQ(odd.newest()->first, name_of(kCount - 1));
  // Clearing a column leaves the index and the other columns as they were.
  odd.clear();
  EXPECT_TRUE(odd.empty());
  EXPECT_EQ(odd.newest(), odd.end());
  odd["x"] = 1;
  odd[name_of(3)] = 2;
  EXPECT_EQ(names_in_order(odd), (std::vector<std::string>{"x", name_of(3)}));
  EXPECT_EQ(index.size(), static_cast<std::size_t>(kCount + 1));
  EXPECT_EQ(all.at(name_of(3)), 3);
}

// Values with storage of their own: a second add leaves the first value alone, and assign
// and operator[] change it in place.
TEST(NameColumns, AddingAnExistingNameKeepsOneEntry) {
  NameIndex index;
  NameColumn<std::string> column;
  const NameTable<std::string> table(index, column);
  auto [first, made] = table.try_emplace("loop", "old");
  EXPECT_TRUE(made);
  auto [again, made_again] = table.try_emplace("loop", "ignored");
  EXPECT_FALSE(made_again);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->second, "old");
  table.assign_hashed("loop", text_hash("loop"), "new");
  table["loop"] += "er";
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(table.at("loop"), "newer");
  EXPECT_EQ(table.find("loop", text_hash("loop"))->second, "newer");
}

// A copy of the tables numbers the names as the original does; after that the two grow
// apart, each numbering its new names on its own, and every column of each side reads
// its own index. A moved table keeps its names after the original is gone.
TEST(NameColumns, CopiedAndMovedTablesStandAlone) {
  auto original = std::make_unique<SymbolTables>();
  for (int i = 0; i < 300; ++i) original->labels()[name_of(i)] = i;
  original->extents()["l1"] = LabelExtent{1, 2};
  original->scope_records().set("m.l1", ScopeRecord{"m", "l1", ""});
  SymbolTables copy = *original;
  // Different names on each side, enough to grow both indexes past the copied size.
  for (int i = 0; i < 500; ++i) {
    original->labels()["orig_" + std::to_string(i)] = i;
    copy.extents()["copy_" + std::to_string(i)] = LabelExtent{i, i + 1};
    copy.labels()["copy_" + std::to_string(i)] = -i;
  }
  EXPECT_EQ(original->names.size(), 301u + 500u);  // the labels, "m.l1" and the new names
  EXPECT_EQ(copy.names.size(), 301u + 500u);
  EXPECT_EQ(copy.labels().count("orig_7"), 0u);
  EXPECT_EQ(original->labels().count("copy_7"), 0u);
  EXPECT_EQ(original->extents().count("copy_7"), 0u);
  EXPECT_EQ(copy.labels().at("copy_499"), -499);
  EXPECT_EQ(names_in_order(copy.extents()).back(), "copy_499");
  EXPECT_EQ(names_in_order(original->labels()).back(), "orig_499");

  SymbolTables moved = std::move(*original);
  original.reset();
  EXPECT_EQ(moved.labels().at("orig_499"), 499);
  for (const SymbolTables* t : {&copy, &moved}) {
    EXPECT_EQ(names_in_order(t->labels()).front(), name_of(0));
    EXPECT_EQ(t->labels().at(name_of(299)), 299);
    EXPECT_EQ(t->extents().at("l1"), (LabelExtent{1, 2}));
    EXPECT_EQ(t->scope_records().at("m.l1"), (ScopeRecord{"m", "l1", ""}));
  }
  SymbolTables assigned;
  assigned.labels()["gone"] = 0;
  assigned = copy;
  EXPECT_EQ(assigned.labels().count("gone"), 0u);
  EXPECT_EQ(names_in_order(assigned.labels()), names_in_order(copy.labels()));
  assigned.labels()["only_assigned"] = 1;
  EXPECT_EQ(copy.labels().count("only_assigned"), 0u);
}

// The scope records share their texts: a run of one module, a change and a return to it,
// the empty module and overwriting a record all read back as written.
TEST(NameColumns, ScopeRecordsReadBackAsWritten) {
  SymbolTables t;
  const std::vector<std::pair<std::string, ScopeRecord>> records = {
      {"a.x", {"a", "x", ""}},      {"a.x.lp", {"a", "x", "lp"}}, {"b.y", {"b", "y", ""}},
      {"a.z", {"a", "z", ""}},      {"top", {"", "top", ""}},     {"a.b.w", {"a.b", "w", ""}},
  };
  for (const auto& [name, record] : records) t.scope_records().set(name, record);
  t.scope_records().set("b.y", ScopeRecord{"b", "Y", ""});
  const ScopeRecord overwritten{"b", "Y", ""};
  for (const auto& [name, record] : records)
    EXPECT_EQ(t.scope_records().at(name), name == "b.y" ? overwritten : record) << name;
  EXPECT_EQ(t.scope_records().find("a"), std::nullopt);
  EXPECT_EQ(t.scope_records().size(), records.size());
}

}  // namespace
}  // namespace morvane
