// The section sweep over one link that holds every kind of root and edge: what it keeps, what
// it lists as discarded and in which order, and the link without the sweep.
#include <gtest/gtest.h>

#include "link/section_sweep.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;

// Section indices follow creation order, and both tests below rely on it: a.o has 0 to 13, with
// `tests` at 5 and `only_test` at 6, and b.o has 0 to 3. A section inserted in the middle shifts
// the literal indices used here and in the tests.
LinkSet sweep_link() {
  ObjectBuilder a;
  const auto main = a.section({.name = "main", .size = 8, .placement = PlacementKind::FixedAddress});
  const auto tables = a.section({.name = "tables", .size = 4});
  const auto orphan = a.section({.name = "orphan", .size = 1});
  const auto cycle1 = a.section({.name = "cycle1", .size = 2});
  const auto cycle2 = a.section({.name = "cycle2", .size = 2});
  const auto tests = a.section({.name = "tests", .size = 2, .flags = section_flag::kTest});
  a.section({.name = "only_test", .size = 1});
  a.section({.name = "", .size = 1});
  const auto pinned = a.section({.name = "pinned", .size = 1});
  a.section({.name = "rooted", .size = 1, .flags = section_flag::kGcRoot});
  a.section({.name = "tail", .size = 1, .flags = section_flag::kAppend});
  a.section({.name = "fast1", .size = 1, .placement = PlacementKind::Region, .region = "fast"});
  a.section({.name = "slow1", .size = 1, .placement = PlacementKind::Region, .region = "slow"});
  a.section({.name = "paged", .size = 1, .placement = PlacementKind::FixedPage});
  const auto helper = a.undefined("helper");
  const auto nowhere = a.undefined("nowhere");
  const auto tables_end = a.label("tables_end", tables, 4, SymbolBinding::Local);
  // No relocation reaches `pinned`; the kKept flag on this Local label is what makes its section a
  // root.
  a.label("keep_me", pinned, 0, SymbolBinding::Local, symbol_flag::kKept);
  // `helper` is a Global of b.o, so this edge crosses objects and keeps `helper_sec`. `nowhere`
  // below has no definition in either object, and the sweep must pass over it without failing.
  a.reloc(main, RelocKind::Abs16, 0, helper);
  a.reloc(main, RelocKind::Abs16, 2, nowhere);
  a.reloc(main, RelocKind::Abs16, 4, 999);  // no such symbol
  // The target is a region name, not a section: it keeps `fast1` and, in the other object,
  // `fast2`. `slow1` goes because nothing names its region.
  a.reloc(main, RelocKind::Run16, 6, a.id("fast"));
  // `tables` is reached only through this difference, so the sweep must follow the operands of a
  // diff too.
  a.diff(main, RelocKind::Abs8, 7, tables_end, a.section_symbol(tables));
  // Sections that refer to each other do not keep each other when no root enters the cycle, and
  // `orphan` falls with them.
  a.reloc(cycle1, RelocKind::Abs16, 0, a.section_symbol(cycle2));
  a.reloc(cycle2, RelocKind::Abs16, 0, a.section_symbol(cycle1));
  a.reloc(cycle1, RelocKind::Abs8, 0, a.section_symbol(orphan));
  // Index 6 is `only_test`. A reference from a test section keeps nothing, so its target is still
  // discarded.
  a.reloc(tests, RelocKind::Abs16, 0, a.section_symbol(6));

  ObjectBuilder b;
  b.section({.name = "lib", .size = 1});
  const auto helper_section = b.section({.name = "helper_sec", .size = 1});
  b.section({.name = "fast2", .size = 1, .placement = PlacementKind::Region, .region = "fast"});
  const auto entry_section = b.section({.name = "entry_sec", .size = 1});
  b.label("helper", helper_section, 0);
  b.label("go", entry_section, 0);
  b.constant("LIMIT", 3);
  return test::merged({{"a.o", a.bytes()}, {"b.o", b.bytes()}});
}

// Walks objects, then sections, so the result has link order and can be compared with a plain
// list.
std::vector<std::string> kept_names(const LinkSet& link_set, const SectionSet& kept) {
  std::vector<std::string> names;
  for (std::size_t o = 0; o < link_set.objects.size(); ++o)
    for (std::size_t s = 0; s < link_set.objects[o].sections.size(); ++s)
      if (kept.contains({o, s})) names.push_back(section_name_of(link_set.objects[o], s));
  return names;
}

TEST(SectionSweep, KeepsWhatTheRootsReach) {
  const LinkSet link_set = sweep_link();
  const std::vector<std::string> always_kept = {"main",  "tables", "pinned",     "rooted", "tail",
                                                "fast1", "paged",  "helper_sec", "fast2"};
  struct Case {
    std::optional<std::string_view> entry;
    bool entry_kept;
  };
  // Only `go` adds a root: no entry, a constant without a section and an unknown name all leave
  // `entry_sec` discarded.
  for (const Case& c :
       {Case{std::nullopt, false}, Case{"LIMIT", false}, Case{"unknown", false}, Case{"go", true}}) {
    const SweepResult result = sweep_sections(link_set, c.entry);
    std::vector<std::string> expected_kept = always_kept;
    // `tests` is in neither list, and the unnamed section still gets an entry, with empty
    // parentheses.
    std::vector<std::string> expected_discarded = {
        "a.o(orphan)", "a.o(cycle1)", "a.o(cycle2)", "a.o(only_test)", "a.o()", "a.o(slow1)", "b.o(lib)"};
    if (c.entry_kept)
      expected_kept.push_back("entry_sec");
    else
      expected_discarded.push_back("b.o(entry_sec)");
    EXPECT_EQ(kept_names(link_set, result.kept_sections), expected_kept) << c.entry.value_or("(none)");
    // kept_names sees only sections that exist, so the size also catches a stray pair in the set.
    EXPECT_EQ(result.kept_sections.size(), expected_kept.size());
    EXPECT_EQ(result.discarded_sections, expected_discarded) << c.entry.value_or("(none)");
  }
}

TEST(SectionSweep, WithoutTheSweepKeepsAllButTestSections) {
  const LinkSet link_set = sweep_link();
  const SweepResult result = keep_all_sections(link_set);
  EXPECT_TRUE(result.discarded_sections.empty());
  // 14 sections in a.o and 4 in b.o, less the one test section.
  EXPECT_EQ(result.kept_sections.size(), 17u);
  EXPECT_FALSE(result.kept_sections.contains({0, 5}));  // the test section
  // `only_test`, which the sweep discards, stays here.
  EXPECT_TRUE(result.kept_sections.contains({0, 6}));
  EXPECT_FALSE(result.kept_sections.contains({2, 0}));  // no such object
  EXPECT_FALSE(result.kept_sections.contains({1, 4}));  // no such section
}

}  // namespace
}  // namespace morvane
