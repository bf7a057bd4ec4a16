// The dump listing's rules on objects a writer would not make: missing strings, symbols whose
// kind and section disagree, relocations to unnamed symbols, odd alignments and flags,
// unreadable entries, unknown records, and damaged archives. Whole listings are compared byte
// for byte by the command-line cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "objfile/archive.hpp"
#include "objfile/dump_object.hpp"
#include "sample_object.hpp"

namespace morvane {
namespace {

using test::small_object;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test builds a small model, encodes it to a container, damages chosen payload bytes or
// records, and looks for exact lines in the listing. Serialising comes after the damage, so the
// framing and total size fit the altered records and the reader gets as far as the entry under
// test. Both dump overloads expect a listing; tests that want an error call dump_object
// themselves.
std::string dump(const ByteVector& bytes) {
  auto text = dump_object(bytes);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : obj_read_error_text(text.error()));
  return text.ok() ? *text : std::string();
}

std::string dump(const ObjContainer& container) { return dump(obj_serialise(container).value()); }

// Gives the first record of the kind, by reference into the container, so adding or erasing
// records can leave the result dangling.
ObjRecord& record_of(ObjContainer& container, RecordKind kind) {
  for (auto& record : container.records)
    if (record.kind == static_cast<std::uint16_t>(kind)) return record;
  throw std::logic_error("no such record");
}

// Symbol numbers matter to the tests below: 0 is the unnamed section symbol that small_object
// supplies, 1 is here, then floating, placed_constant and external follow as 2, 3 and 4.
ObjectModel object_with_symbols() {
  ObjectModel object = small_object("m.asm", {1, 2, 3, 4}, {{"here", 2}});
  auto add = [&](std::string_view name, SymbolKind kind, std::uint16_t section) {
    SymbolEntry symbol;
    symbol.name = string_table_intern(object.strings, name);
    symbol.kind = kind;
    symbol.section = section;
    object.symbols.push_back(symbol);
  };
  // A location without a section and a constant with one are the two disagreements; external,
  // undefined and without a section, is the consistent counterpart.
  add("floating", SymbolKind::Location, kNoSection);
  add("placed_constant", SymbolKind::Constant, 2);
  add("external", SymbolKind::Undefined, kNoSection);
  return object;
}

TEST(DumpObject, SymbolsWhoseKindAndSectionDisagreeAreCalledOut) {
  const std::string text = dump(object_container(object_with_symbols()).value());
  const std::string warning = "  \u26a0 kind and section disagree\n";
  // The lines without a warning are matched up to their newline, so a warning added to one of them
  // would fail the match.
  EXPECT_THAT(text,
              HasSubstr("\n                                    0  Section   Local   section        0\n"));
  EXPECT_THAT(text,
              HasSubstr("\n  here                              2  Location  Global  section        0\n"));
  EXPECT_THAT(text, HasSubstr("\n  floating                          0  Location  Local   section        -" +
                              warning));
  EXPECT_THAT(text, HasSubstr("\n  placed_constant                   0  Constant  Local   section        2" +
                              warning));
  EXPECT_THAT(text,
              HasSubstr("\n  external                          0  Undefined Local   section        -\n"));
}

TEST(DumpObject, WithoutStringsEveryNameIsOutOfRange) {
  ObjContainer container = object_container(object_with_symbols()).value();
  // Relies on the encoder putting the string table first. Names are then lost, while numbers such
  // as the section's 4 bytes still print.
  container.records.erase(container.records.begin());
  const std::string text = dump(container);
  EXPECT_THAT(text,
              HasSubstr("\nsource   <out of range>\nproducer <out of range>\nmachine  <out of range>, 8192"));
  EXPECT_THAT(text, HasSubstr("\n  0   <out of range>        4 bytes"));
  EXPECT_THAT(text, HasSubstr("\n  <out of range>                    2  Location"));
}

TEST(DumpObject, RelocationTargetsAndAddends) {
  ObjectModel object = object_with_symbols();
  // For RegionSize16 the second field is a string id and not a symbol number, which is why the
  // listing shows banked and not symbol 3.
  object.sections[0].relocs = {
      {0, 0, -3, 0, RelocKind::Abs16},  // a section symbol has no name
      {1, 1, 0, 0, RelocKind::Rel8},    // "here"
      {2, 99, 7, 0, RelocKind::Lo8},    // no such symbol
      {3, string_table_intern(object.strings, "banked"), 0, 0, RelocKind::RegionSize16}};
  // The target is symbol 1 minus symbol 0 with an addend of -1, listed as "here - symbol 0 - 1".
  object.sections[0].reloc_diffs = {{0, 1, 0, -1, 0, RelocKind::Abs8}};
  ObjContainer container = object_container(object).value();
  auto& relocs = record_of(container, RecordKind::Relocs).payload;
  relocs.insert(relocs.end(), relocs.end() - kRelocEntrySize, relocs.end());  // one more entry...
  relocs[relocs.size() - kRelocEntrySize + 12] = 7;                           // ...of no kind
  // The count follows the section prefix. Four entries were written, so it must become 5 for the
  // added one to be read at all.
  patch_u32(relocs, kSectionPrefixSize, 5);
  EXPECT_THAT(dump(container),
              HasSubstr("\nrelocations\n"
                        "  section 0 + 0x0000  Abs16     symbol 0 - 3\n"
                        "  section 0 + 0x0001  Rel8      here  may not fit once placed\n"
                        "  section 0 + 0x0002  Lo8       symbol 99 + 7\n"
                        "  section 0 + 0x0003  RegionSize16 banked\n"
                        "  section 0  unreadable\n"
                        "  section 0 + 0x0000  Abs8      here - symbol 0 - 1  may not fit once placed\n"));
}

TEST(DumpObject, SectionAlignmentPlacementAndFlags) {
  ObjectModel object = small_object("m.asm", {}, {});
  // Too large to print as a plain number, so the listing falls back to 2^40, while the exponent 3
  // below prints as 8.
  object.sections[0].header.align_log2 = 40;
  // Two bits are set but one name is listed, and 0x7FF below sets eleven bits for nine names: bits
  // without a name are left out of the listing.
  object.sections[0].header.flags = 0x201;
  ObjectSection other;
  other.header = {
      string_table_intern(object.strings, "all"), 2, 0x7FF, 0, 0, 0, 3, 7, PlacementKind::FixedPage};
  object.sections.push_back(other);
  object.symbols.push_back({});
  object.symbols.back().section = 1;
  object.symbols.back().kind = SymbolKind::Section;
  ObjContainer container = object_container(object).value();
  // A copy, so section 0 stays readable and the push_back below cannot invalidate it. The broken
  // section still takes row 2, which keeps the numbering in step with the records.
  ObjRecord broken = record_of(container, RecordKind::Section);
  broken.payload[13] = 6;  // no placement
  container.records.push_back(broken);
  EXPECT_THAT(dump(container),
              HasSubstr("\nsections\n"
                        "  0   .text                 0 bytes  align 2^40 Anywhere  slot any  [code]\n"
                        "  1   all                   2 bytes  align 8    FixedPage  slot 7  "
                        "[code write zero may-straddle gc-root merge page-align header test]\n"
                        "  2   unreadable\n"));
}

TEST(DumpObject, UnreadableEntriesAndMalformedRecordsAreShownNotHidden) {
  ObjectModel object = object_with_symbols();
  object.tests.push_back({0, 0, 0, 0, {{TestStepKind::AssertCycles, {TestNumber{1}}}}});
  object.screen = ScreenRecord{};
  object.sections[0].annotations = {{0, 0, 0, 1, AnnotationKind::Debug}};
  ObjContainer container = object_container(object).value();
  // Skips the table header and symbol 0 to reach byte 19 of symbol 1. That row alone turns
  // unreadable, and floating still follows it.
  record_of(container, RecordKind::Symbols).payload[kTableHeaderSize + kSymbolEntrySize + 19] =
      3;  // symbol 1
  record_of(container, RecordKind::Tests).payload[20] = 7;
  // One surplus byte is enough to make the record malformed, as the payload must have exactly the
  // size it describes.
  record_of(container, RecordKind::Screen).payload.push_back(0);
  // Spoils the only annotation: its heading stays, with no rows below it.
  record_of(container, RecordKind::Annotations).payload[kSectionPrefixSize + kTableHeaderSize + 4] = 9;
  container.records.push_back({0x0099, false, {1, 2, 3}});
  const std::string text = dump(container);
  EXPECT_THAT(text, HasSubstr("\n  1   unreadable\n  floating"));
  EXPECT_THAT(text, HasSubstr("\nannotations\n\ntests\n  (malformed)\n\nscreen\n  (malformed)\n"));
  EXPECT_THAT(text, HasSubstr("\nskipped, being kinds this build does not know\n  0x0099\n"));
  // The sought text is 10 characters long, so a match at size - 10 ends exactly where the listing
  // ends.
  EXPECT_EQ(text.rfind("\n  0x0099\n"), text.size() - 10);  // last, with nothing after it
  EXPECT_THAT(text, HasSubstr(" bytes, " + std::to_string(container.records.size()) + " records\n"));
}

TEST(DumpObject, OptionalListingsAppearOnlyWithTheirRecords) {
  ObjContainer container = object_container(small_object("m.asm", {}, {})).value();
  // The two kinds kept are enough to list .text with its name. The symbols and relocations
  // headings appear even without their records, while source, lines and the rest do not.
  std::erase_if(container.records, [](const ObjRecord& r) { return r.kind != 3 && r.kind != 16; });
  EXPECT_EQ(dump(container),
            "92 bytes, 2 records\n\nsections\n"
            "  0   .text                 0 bytes  align 1    Anywhere  slot any  [code]\n"
            "\nsymbols\n\nrelocations\n");
  EXPECT_THAT(dump(object_container(small_object("m.asm", {}, {})).value()), Not(HasSubstr("lines")));
}

TEST(DumpObject, ArchivesAreListedAsArchivesEvenWhenDamaged) {
  const ByteVector member = object_file_bytes(small_object("a.asm", {0}, {{"entry", 0}})).value();
  ByteVector archive = archive_build(std::vector<ArchiveMember>{{"a.o", member, 0}}).value();
  auto read = archive_read(archive).value();
  // An index entry naming a member that does not exist.
  auto& index = read.container.records[2].payload;
  // The member number is the second field of the index entry, 4 bytes in. The archive has a single
  // member, number 0, so 3 names nothing, yet the listing prints it and does not fail.
  patch_u32(index, kTableHeaderSize + 4, 3);
  // The last field counts the member bytes that put_bytes appends after the records, so that the
  // header's total matches the finished file.
  ObjContainer rebuilt{kArchiveMagic, read.container.records, member.size()};
  ByteVector patched = obj_serialise(rebuilt).value();
  put_bytes(patched, member);
  EXPECT_THAT(dump(patched), HasSubstr("\nindex\n  entry                            member 3\n"));

  archive.pop_back();  // the member now runs past the end
  // Without mending the total at byte 12, the size check would answer first and the member's
  // bounds would not be reached.
  patch_u32(archive, 12, static_cast<std::uint32_t>(archive.size()));
  auto damaged = dump_object(archive);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error(), ObjReadError{obj_error::RunsPast{read.members[0].offset}});

  auto empty = dump_object(ByteVector{});
  ASSERT_FALSE(empty.ok());
  // Too short for a header, so there is no claimed size to compare and the answer is NotObject,
  // not Size.
  EXPECT_EQ(empty.error(), ObjReadError{obj_error::NotObject{}});
}

}  // namespace
}  // namespace morvane
