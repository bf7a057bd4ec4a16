// Object merge: what a merged object holds, every reason an object is refused (each message
// once), the device check, Global names and their clashes, and that a refused object leaves
// the link set as it was.
#include <gtest/gtest.h>

#include <functional>

#include "link/link_set.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;
using test::SectionSpec;

// The payload is the section index, a zero word and then the table as given. Nothing checks the
// index against the model, so a test can name a section that does not exist, which the encoder's
// own records would not do.
ObjRecord section_record(RecordKind kind, std::uint16_t section, ByteVector table) {
  ByteVector payload;
  put_u16(payload, section);
  put_u16(payload, 0);
  put_bytes(payload, table);
  return {static_cast<std::uint16_t>(kind), false, std::move(payload)};
}

// The object's file with records added after the encoder's, or with the kinds in `drop` left out.
ByteVector with_records(const ObjectModel& model, std::vector<ObjRecord> extra,
                        std::vector<RecordKind> drop = {}) {
  // The model goes through the normal encoder first and is changed only as a container. The file
  // therefore stays well formed around the one record a test wants to bend.
  ObjContainer container = object_container(model).value();
  // Dropping comes before adding, so a kind listed in `drop` can also appear in `extra`. That is
  // how a test swaps the encoder's record for a damaged one.
  std::erase_if(container.records, [&](const ObjRecord& r) {
    return std::find(drop.begin(), drop.end(), static_cast<RecordKind>(r.kind)) != drop.end();
  });
  for (auto& record : extra) container.records.push_back(std::move(record));
  return obj_serialise(container).value();
}

// One object of four code bytes with a label, as each refused case starts from.
ObjectBuilder code_object() {
  // Each section brings its own section symbol, so symbol 0 is the one for `code` and `start` is
  // symbol 1. A symbol added by a case is therefore number 2 in the messages, and relocations
  // against 1 refer to `start`.
  ObjectBuilder b;
  b.section({.name = "code", .size = 4});
  b.label("start", 0, 0);
  return b;
}

// Each case starts from an object that would merge and breaks one rule, so the reason in the
// message can come from that fault alone. Sections, symbols, relocations and differences are
// numbered from 0 in the messages.
TEST(MergeObject, RefusesEachFaultWithItsReason) {
  struct Case {
    const char* what;
    // The bytes come from a function so that each object is built when its case runs, with the
    // steps that damage it written next to the expected reason.
    std::function<ByteVector()> bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"not an object",
       [] {
         return ByteVector{'Q', 'V'};
       },
       "not an object file"},
      {"placement byte 6",
       [] {
         ObjectBuilder b = code_object();
         b.section({.name = "odd", .placement = static_cast<PlacementKind>(6)});
         return b.bytes();
       },
       "section 1 is malformed or of an unknown kind"},
      {"alignment 2^17",
       [] {
         // The field is an exponent, and 2^17 is twice the 64 KB address space. The largest value
         // accepted is 16, which the test of the edges uses.
         ObjectBuilder b;
         b.section({.name = "a", .align = 17});
         return b.bytes();
       },
       "section 0 asks for an alignment of 2^17"},
      {"symbol kind 4",
       [] {
         ObjectBuilder b = code_object();
         b.add_symbol({.kind = static_cast<SymbolKind>(4)});
         return b.bytes();
       },
       "symbol 2 is malformed or of an unknown kind"},
      {"symbol binding 3",
       [] {
         ObjectBuilder b = code_object();
         b.add_symbol({.binding = static_cast<SymbolBinding>(3)});
         return b.bytes();
       },
       "symbol 2 is malformed or of an unknown kind"},
      {"label past $FFFF",
       [] {
         // 0x10000 is 65536, one more than the highest offset a label may have.
         ObjectBuilder b = code_object();
         b.label("far", 0, 0x10000);
         return b.bytes();
       },
       "symbol 2 is at offset 65536, past the address space"},
      {"section symbol at a negative offset",
       [] {
         // A section symbol follows the same range rule as a label, and the value is signed, so -1
         // is reported as it is and not as a large number.
         ObjectBuilder b = code_object();
         b.add_symbol({.value = -1, .section = 0, .kind = SymbolKind::Section});
         return b.bytes();
       },
       "symbol 2 is at offset -1, past the address space"},
      {"content for a missing section",
       [] { return with_records(code_object().model(), {section_record(RecordKind::Content, 7, {1})}); },
       "content for section 7, which does not exist"},
      {"content longer than the section",
       [] {
         // The declared size is the limit for the content: 3 bytes do not fit in 2. Less content
         // than the size is accepted, as `code_object` shows with a size of 4 and none given.
         ObjectBuilder b;
         b.section({.name = "code", .size = 2, .content = ByteVector{1, 2, 3}});
         return b.bytes();
       },
       "content for section 0 holds 3 bytes, more than its size of 2"},
      {"relocations for a missing section",
       [] {
         // The table has no entries, so the section index alone must be enough for the refusal.
         ByteVector table;
         put_table_header(table, 0, kRelocEntrySize);
         return with_records(code_object().model(), {section_record(RecordKind::Relocs, 7, table)});
       },
       "relocations for section 7, which does not exist"},
      {"differences for a missing section",
       [] {
         // Differences have a record kind of their own, but a missing section gives the same
         // wording as for plain relocations.
         ByteVector table;
         put_table_header(table, 0, kRelocDiffEntrySize);
         return with_records(code_object().model(), {section_record(RecordKind::RelocDiffs, 9, table)});
       },
       "relocations for section 9, which does not exist"},
      {"relocation code 7",
       [] {
         // The first relocation is valid, so the message must count past it and name number 1.
         ObjectBuilder b = code_object();
         b.reloc(0, RelocKind::Abs8, 0, 1);
         b.reloc(0, static_cast<RelocKind>(7), 0, 1);
         return b.bytes();
       },
       "relocation 1 in section 0 is malformed or of an unknown kind"},
      {"word relocation at the last byte",
       [] {
         // An Abs16 field at offset 3 covers bytes 3 and 4, and the section ends after byte 3.
         ObjectBuilder b = code_object();
         b.reloc(0, RelocKind::Abs16, 3, 1);
         return b.bytes();
       },
       "relocation 0 in section 0 runs past its 4 bytes"},
      {"None one past the end",
       [] {
         // None has a width of 0, so it may stand at offset 4, right after the last byte, but 5 is
         // past the end even with nothing to write.
         ObjectBuilder b = code_object();
         b.reloc(0, RelocKind::None, 5, 1);
         return b.bytes();
       },
       "relocation 0 in section 0 runs past its 4 bytes"},
      {"difference of kind Rel8",
       [] {
         // Rel8 is a known kind for a plain relocation and would fit at offset 0. It is refused
         // because a difference does not take it.
         ObjectBuilder b = code_object();
         b.diff(0, RelocKind::Rel8, 0, 1, 1);
         return b.bytes();
       },
       "difference 0 in section 0 is malformed or of an unknown kind"},
      {"difference past the end",
       [] {
         ObjectBuilder b = code_object();
         b.diff(0, RelocKind::Abs8, 0, 1, 1);
         b.diff(0, RelocKind::Abs16, 3, 1, 1);
         return b.bytes();
       },
       "difference 1 in section 0 runs past its 4 bytes"},
  };
  for (const Case& c : cases) {
    // A fresh link set for each case lets the last check demand that it is still empty, so nothing
    // of a refused object may have been added before its fault was found.
    LinkSet link_set;
    auto merge = merge_object(link_set, "bad.o", c.bytes());
    ASSERT_FALSE(merge.ok()) << c.what;
    const AsmDiagnostic& d = merge.error();
    EXPECT_EQ(d.message, "cannot read object file `bad.o`: " + c.reason) << c.what;
    EXPECT_EQ(d.code, 1168u);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.file, "");
    EXPECT_FALSE(d.has_line());
    EXPECT_TRUE(link_set.objects.empty() && link_set.global_names.empty()) << c.what;
  }
}

TEST(MergeObject, AcceptsTheEdgesOfEachRule) {
  ObjectBuilder b;
  // An alignment of 2^16 is the largest allowed, one step below the value refused in the test
  // above.
  b.section({.name = "code", .size = 4, .align = 16});
  b.section({.name = "bss", .size = 8, .flags = section_flag::kZero});
  b.label("top", 0, 0xFFFF);
  // The offset range applies to labels and section symbols. Constants are plain values, so one
  // above $FFFF and a negative one both pass.
  b.constant("big", 0x10000);
  b.constant("negative", -7);
  // The two sections take symbols 0 and 1, so symbol 2 is `top`. The field covers bytes 2 and 3
  // and ends exactly at the size of 4.
  b.reloc(0, RelocKind::Abs16, 2, 2);
  b.reloc(0, RelocKind::None, 4, 2);   // width 0 at the end
  // The field would end at 7 + 2 = 9, past the size of 8, yet it is accepted because a zero
  // section holds no bytes. The bounds rule must look at the flag before it compares sizes.
  b.reloc(1, RelocKind::Abs16, 7, 2);  // no bytes to run past in a zero section
  b.diff(0, RelocKind::Abs8, 3, 2, 2);
  LinkSet link_set;
  ASSERT_TRUE(merge_object(link_set, "edges.o", b.bytes()).ok());
  const LinkedObject& object = link_set.objects.at(0);
  EXPECT_EQ(object.relocations[0].size(), 2u);
  EXPECT_EQ(object.relocations[1].size(), 1u);
  EXPECT_EQ(object.differences[0].size(), 1u);
  EXPECT_TRUE(object.contents[1].empty());
}

TEST(MergeObject, KeepsWhatTheRecordsHold) {
  ObjectBuilder b("zxnext", 8192, 224);
  b.section({.name = "code", .size = 3, .content = ByteVector{1, 2, 3}});
  b.section({.name = "data", .size = 2});
  // Undefined names, labels and constants are mixed on purpose: the merged object has to keep
  // symbol order, while the link-wide list of undefined names is sorted.
  b.undefined("print");
  b.label("start", 0, 1);
  b.undefined("");
  b.constant("SIZE", 42);
  b.label("helper", 1, 0, SymbolBinding::Weak);
  b.label("loop", 0, 2, SymbolBinding::Local);
  b.undefined("exit");
  b.model().sections[0].lines = {{0, b.id("main.asm"), 7, 2, 9}};
  b.model().build_options = {{24, {2}}, {17, {5}}};
  TestRecord test;
  // There are just two sections, so 9 names none of them. The merge keeps the number as it is, and
  // code that reads tests later cannot assume that it is valid.
  test.section = 9;  // not checked here
  test.name = b.id("adds");
  b.model().tests.push_back(test);
  // This Content record for section 1 is added after the encoder's records and supplies the bytes
  // of `data`, which was declared without any.
  ByteVector replaced;
  put_u16(replaced, 1);
  put_u16(replaced, 0);
  put_bytes(replaced, ByteVector{0xAA, 0xBB});
  // Line records are treated more gently than content or relocations: one for the missing section
  // 7 does not make the merge fail.
  ByteVector lines_table;
  put_table_header(lines_table, 0, kLineEntrySize);
  const ByteVector bytes =
      with_records(b.model(), {{static_cast<std::uint16_t>(RecordKind::Content), true, replaced},
                               section_record(RecordKind::Lines, 7, lines_table)});

  LinkSet link_set;
  ASSERT_TRUE(merge_object(link_set, "main.o", bytes).ok());
  const LinkedObject& object = link_set.objects.at(0);
  EXPECT_EQ(object.name, "main.o");
  EXPECT_EQ(object.machine, "zxnext");
  EXPECT_EQ(object.page_size, 8192u);
  EXPECT_EQ(object.page_count, 224);
  EXPECT_EQ(object.slot_count, 8);
  EXPECT_EQ(object.contents, (std::vector<ByteVector>{{1, 2, 3}, {0xAA, 0xBB}}));
  // This list is in symbol order and keeps the empty name, while `link_undefined_names` below
  // returns the same three names sorted, with the empty one first.
  EXPECT_EQ(object.undefined_names, (std::vector<std::string_view>{"print", "", "exit"}));
  ASSERT_EQ(object.lines[0].size(), 1u);
  EXPECT_EQ(object.lines[0][0].line, 7u);
  EXPECT_EQ(object.build_options, (std::vector<BuildOption>{{24, {2}}, {17, {5}}}));
  ASSERT_EQ(object.tests.size(), 1u);
  EXPECT_EQ(object.tests[0].section, 9);
  EXPECT_EQ(strtab_get_string(object, object.tests[0].name), "adds");

  // Only Global definitions with a name enter the maps.
  EXPECT_EQ(link_set.global_names.size(), 2u);
  EXPECT_EQ(find_global_symbol(link_set, "start")->symbol.value, 1);
  EXPECT_EQ(find_global_symbol(link_set, "SIZE")->symbol.kind, SymbolKind::Constant);
  EXPECT_EQ(find_global_symbol(link_set, "SIZE")->symbol.value, 42);
  const auto start = find_global_symbol(link_set, "start");
  ASSERT_TRUE(start.has_value());
  // Symbols 0 and 1 belong to the two sections and 2 is `print`, which makes `start` number 3.
  EXPECT_EQ(start->symbol_index, 3u);
  // A Weak or Local definition is not found by a link-wide lookup, although the object itself
  // holds the symbol.
  EXPECT_FALSE(find_global_symbol(link_set, "helper").has_value());
  EXPECT_FALSE(find_global_symbol(link_set, "loop").has_value());
  EXPECT_EQ(link_undefined_names(link_set), (std::vector<std::string>{"", "exit", "print"}));
}

TEST(MergeObject, ToleratesMissingAndDamagedOptionalRecords) {
  ObjectBuilder b = code_object();
  b.model().build_options = {{24, {2}}};
  // The record claims two options, and the first claims five bytes that are not there. The result
  // must be no options at all, not one option with a short value.
  ByteVector truncated_options;
  put_u32(truncated_options, 2);
  put_u16(truncated_options, 24);
  put_u16(truncated_options, 5);  // five bytes claimed, none there
  // The payload has the machine name and one further word, then ends before the page size. What
  // can be read is kept and the rest stays 0, unlike the options, which are given up as a whole.
  ByteVector short_page_space;
  put_u32(short_page_space, b.id("zx48"));
  put_u16(short_page_space, 0);
  // The encoder's BuildOptions and PageSpace are dropped, so the values checked below can come
  // only from the damaged records.
  const ByteVector bytes =
      with_records(b.model(),
                   {{static_cast<std::uint16_t>(RecordKind::BuildOptions), true, truncated_options},
                    {static_cast<std::uint16_t>(RecordKind::PageSpace), true, short_page_space},
                    {static_cast<std::uint16_t>(RecordKind::Tests), false, {1, 2, 3}},
                    {static_cast<std::uint16_t>(RecordKind::Screen), true, {1}}},
                   {RecordKind::BuildOptions, RecordKind::PageSpace});
  LinkSet link_set;
  ASSERT_TRUE(merge_object(link_set, "a.o", bytes).ok());
  const LinkedObject& object = link_set.objects.at(0);
  EXPECT_TRUE(object.build_options.empty());
  EXPECT_EQ(object.machine, "zx48");
  EXPECT_EQ(object.page_size, 0u);  // the payload stops before it
  EXPECT_TRUE(object.tests.empty());
  EXPECT_FALSE(object.screen.has_value());
}

TEST(MergeObject, ComparesEveryObjectWithTheFirstDevice) {
  // The helper varies nothing but the device, so a refusal below can be due only to the machine,
  // page size or page count.
  const auto object_for = [](std::string_view machine, std::uint32_t page_size, std::uint16_t pages) {
    ObjectBuilder b(machine, page_size, pages);
    b.section({.name = "code", .size = 1});
    return b.bytes();
  };
  LinkSet link_set;
  ASSERT_TRUE(merge_object(link_set, "a.o", object_for("zx48", 16384, 8)).ok());
  ASSERT_TRUE(merge_object(link_set, "b.o", object_for("zx48", 16384, 8)).ok());
  // The message pairs c.o with a.o and not with b.o, since the first object sets the device for
  // the whole link.
  auto merge = merge_object(link_set, "c.o", object_for("zx128", 16384, 8));
  ASSERT_FALSE(merge.ok());
  EXPECT_EQ(
      merge.error().message,
      "`a.o (zx48 with 8 pages of 16384 bytes)` and `c.o (zx128 with 8 pages of 16384 bytes)` were assembled "
      "for different devices");
  EXPECT_EQ(merge.error().code, 1167u);
  // Here the machine is the same and just the page count differs, 4 against 8. That is enough to
  // refuse the object, and the set still holds two objects afterwards.
  EXPECT_FALSE(merge_object(link_set, "d.o", object_for("zx48", 16384, 4)).ok());
  EXPECT_EQ(link_set.objects.size(), 2u);

  // A first object without PageSpace sets an empty device that later ones must match.
  ObjectBuilder plain;
  plain.section({.name = "code", .size = 1});
  const ByteVector no_page_space = with_records(plain.model(), {}, {RecordKind::PageSpace});
  LinkSet bare;
  // A missing record counts as a device with an empty name and zeros, not as one that fits
  // anything. Another object without the record merges, but z.o with a real device is refused.
  ASSERT_TRUE(merge_object(bare, "x.o", no_page_space).ok());
  EXPECT_EQ(bare.objects[0].machine, "");
  ASSERT_TRUE(merge_object(bare, "y.o", no_page_space).ok());
  EXPECT_EQ(
      test::error_message(merge_object(bare, "z.o", object_for("zx48", 16384, 8))),
      "`x.o ( with 0 pages of 0 bytes)` and `z.o (zx48 with 8 pages of 16384 bytes)` were assembled for "
      "different devices");
}

TEST(MergeObject, GlobalNamesClashOnlyWithGlobalNames) {
  const auto defining = [](std::vector<std::pair<std::string, SymbolBinding>> labels,
                           bool as_constant = false) {
    ObjectBuilder b;
    b.section({.name = "code", .size = 1});
    for (const auto& [name, binding] : labels)
      as_constant ? b.constant(name, 1, binding) : b.label(name, 0, 0, binding);
    return b.bytes();
  };
  LinkSet link_set;
  // This gives the set one Global name, `start`. The Local `loop` in the next object repeats a
  // name without a clash, because Local names stay within their object.
  ASSERT_TRUE(merge_object(link_set, "a.o",
                           defining({{"start", SymbolBinding::Global}, {"loop", SymbolBinding::Local}}))
                  .ok());
  // A Weak `start` next to a Global one is accepted as well, and it does not replace the first
  // definition or enter the map.
  ASSERT_TRUE(merge_object(link_set, "b.o",
                           defining({{"start", SymbolBinding::Weak}, {"loop", SymbolBinding::Local}}))
                  .ok());

  struct Case {
    const char* what;
    ByteVector bytes;
    std::string message;
  };
  // The cases share one link set and each is refused as c.o, so a name left behind by one of them
  // could change the result of the next.
  const std::vector<Case> cases = {
      {"a label defined earlier", defining({{"start", SymbolBinding::Global}}),
       "multiple definition of `start` in `a.o` and `c.o`"},
      {"a constant against a label", defining({{"start", SymbolBinding::Global}}, true),
       "multiple definition of `start` in `a.o` and `c.o`"},
      // Twice in one object: the object is not in the list yet, so it is named twice.
      {"twice in the new object",
       defining({{"twice", SymbolBinding::Global}, {"twice", SymbolBinding::Global}}),
       "multiple definition of `twice` in `c.o` and `c.o`"},
  };
  for (const Case& c : cases) {
    auto merge = merge_object(link_set, "c.o", c.bytes);
    ASSERT_FALSE(merge.ok()) << c.what;
    EXPECT_EQ(merge.error().message, c.message) << c.what;
    EXPECT_EQ(merge.error().code, 1166u);
  }
  // A refused object leaves the maps as they were.
  EXPECT_EQ(link_set.objects.size(), 2u);
  // The one name is `start` from a.o.
  EXPECT_EQ(link_set.global_names.size(), 1u);
  // The first `twice` is valid until the second is reached, so this shows that it was not left in
  // the map when the object was refused.
  EXPECT_FALSE(link_set.global_names.contains("twice"));

  // A Global with an empty name enters nothing and clashes with nothing.
  ASSERT_TRUE(merge_object(link_set, "d.o", defining({{"", SymbolBinding::Global}})).ok());
  // A second object with an empty Global name proves that the first was not recorded: if it had
  // been, this merge would report a multiple definition.
  ASSERT_TRUE(merge_object(link_set, "e.o", defining({{"", SymbolBinding::Global}})).ok());
  EXPECT_EQ(link_set.global_names.size(), 1u);
}

}  // namespace
}  // namespace morvane
