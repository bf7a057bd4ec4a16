// The settled link's symbol queries: where a Global label runs, the lowest load address, and
// the format context that the writers read (display names of names defined more than once,
// pages, constants, the referenced flag).
#include <gtest/gtest.h>

#include <algorithm>

#include "link/link_objects.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;

// a.o: `code` at $8000 with Global `start` (offset 3, line 7 of a.asm) and Local `loop`;
//      `paged` in page 3 without window, with Global `banked`; `top` at $FFF0 with `wraps` at
//      offset $20; `dw` in the default window with Local `in_window`; the constants LIMIT (-5,
//      Global) and `spot` (a Location flagged as a constant at offset 1 of `code`).
// b.o: `more` anywhere, with a Local `loop` and a second Local `loop`, and a reference to
//      `start`.
struct SettledFixture {
  ObjectBuilder a;
  ObjectBuilder b;

  SettledFixture() {
    const auto code =
        a.section({.name = "code", .size = 8, .placement = PlacementKind::FixedAddress, .address = 0x8000});
    const auto start = a.label("start", code, 3);
    a.model().symbols[start].file = a.id("a.asm");
    a.model().symbols[start].line = 7;
    a.label("loop", code, 1, SymbolBinding::Local);
    const auto paged =
        a.section({.name = "paged", .size = 4, .placement = PlacementKind::FixedPage, .page = 3});
    a.label("banked", paged, 0);
    const auto top =
        a.section({.name = "top", .size = 0x10, .placement = PlacementKind::FixedAddress, .address = 0xFFF0});
    a.label("wraps", top, 0x20, SymbolBinding::Local);
    const auto window = a.section({.name = "dw", .size = 2, .placement = PlacementKind::DefaultWindow});
    a.label("in_window", window, 0, SymbolBinding::Local);
    a.constant("LIMIT", -5);
    a.label("spot", code, 1, SymbolBinding::Local, symbol_flag::kLabelOffset);

    const auto more = b.section({.name = "more", .size = 4});
    const auto first = b.label("loop", more, 0, SymbolBinding::Local);
    b.label("loop", more, 2, SymbolBinding::Local);
    b.model().symbols[first].line = 40;
    b.reloc(more, RelocKind::Abs16, 0, b.undefined("start"));
  }

  SettledLink link() const {
    const std::vector<LinkInput> inputs = {{"a.o", a.bytes()}, {"b.o", b.bytes()}};
    return link_objects(inputs, {}).value();
  }
};

std::optional<std::int64_t> label(const FormatContext& context, std::string_view name) {
  const auto labels = context.iter_labels();
  const auto found =
      std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == name; });
  if (found == labels.end()) return std::nullopt;
  return found->second;
}

TEST(SettledLink, SymbolLocations) {
  const SettledLink link = SettledFixture().link();
  EXPECT_EQ(settled_symbol_location(link, "start"), 0x8003);
  EXPECT_EQ(settled_symbol_location(link, "loop"), std::nullopt);    // Local
  EXPECT_EQ(settled_symbol_location(link, "LIMIT"), std::nullopt);   // a constant
  EXPECT_EQ(settled_symbol_location(link, "banked"), std::nullopt);  // runs nowhere
  EXPECT_EQ(settled_symbol_location(link, "nothing"), std::nullopt);
  EXPECT_EQ(lowest_load_address(link.relocated_sections), 0x4000);  // `dw`, in the default window
  EXPECT_EQ(lowest_load_address({}), 0);
}

TEST(SettledLink, TheFormatContextAnswersForEveryKindOfName) {
  const SettledLink link = SettledFixture().link();
  const SettledFormatContext context(link, 16384, false);

  EXPECT_EQ(label(context, "loop"), 0x8001);
  EXPECT_EQ(context.label_value_exact("loop"), 0x8001);
  // `dw` takes $4000 first, so `more` runs at $4002; the third `loop` took the second's name.
  EXPECT_EQ(context.label_value_exact("loop@b.o"), 0x4004);
  EXPECT_EQ(context.label_line("loop@b.o"), 0u);
  EXPECT_EQ(label(context, "wraps"), 0x0010);
  EXPECT_EQ(label(context, "banked"), std::nullopt);
  EXPECT_EQ(context.bank_entry("banked"), (BankEntry{BankKind::Absent, 0}));

  EXPECT_EQ(context.definition_site("start"), (SourceSite{"a.asm", 7}));
  EXPECT_EQ(context.definition_site("loop"), std::nullopt);
  EXPECT_EQ(context.label_line("start"), 7u);
  EXPECT_TRUE(context.is_global("start"));
  EXPECT_FALSE(context.is_global("loop"));
  EXPECT_TRUE(context.used_flag("start"));  // b.o needs it
  EXPECT_FALSE(context.used_flag("loop"));
  EXPECT_EQ(context.section_of("start"), 0);
  EXPECT_EQ(context.scope_record("start"), (ScopeRecord{"", "start", ""}));
  EXPECT_EQ(context.bank_entry("start"), (BankEntry{BankKind::Page, 4}));  // slot 4 of the map

  const auto constants = context.iter_constants();
  const auto constant = [&](std::string_view name) -> std::optional<std::int64_t> {
    for (const auto& [n, v] : constants)
      if (n == name) return v.number();
    return std::nullopt;
  };
  EXPECT_EQ(constant("LIMIT"), -5);
  EXPECT_EQ(constant("spot"), 0x8001);
  EXPECT_EQ(context.bank_entry("LIMIT"), (BankEntry{BankKind::Runtime, 0}));
  EXPECT_EQ(context.section_of("LIMIT"), std::nullopt);
  EXPECT_TRUE(context.iter_externs().empty());
}

TEST(SettledLink, PagesOfATlxImage) {
  const SettledLink link = SettledFixture().link();
  const SettledFormatContext plain(link, 16384, false);
  const SettledFormatContext tlx(link, 16384, true);
  EXPECT_EQ(tlx.bank_entry("start"), (BankEntry{BankKind::Runtime, 0}));
  EXPECT_EQ(tlx.bank_entry("in_window"), plain.bank_entry("in_window"));
  EXPECT_EQ(plain.bank_entry("in_window").kind, BankKind::Page);
  const SectionPlacement fixed{0, 0, 0x100, 4, 5, std::nullopt, std::nullopt, true};
  EXPECT_EQ(symbol_page(fixed, PlacementKind::FixedPage, 16384, false), (BankEntry{BankKind::Page, 10}));
  EXPECT_EQ(symbol_page(fixed, PlacementKind::FixedPage, 8192, true), (BankEntry{BankKind::Page, 5}));
  EXPECT_EQ(symbol_page(fixed, PlacementKind::Region, 8192, false).kind, BankKind::Runtime);
}

}  // namespace
}  // namespace morvane
