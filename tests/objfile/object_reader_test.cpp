// Objects through the encoders and back through the reader: every record kind round trips,
// records come in their fixed order with their flags, and the lenient decoders mark or drop
// exactly the entries they cannot understand.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "decode_model.hpp"
#include "objfile/object_reader.hpp"
#include "sample_object.hpp"

namespace morvane {
namespace {

using test::decode_model;
using test::full_object;

// A failed encoding is recorded with EXPECT because ASSERT returns without a value and so cannot
// stand in a function that returns one. The caller carries on with an empty vector, and the
// encoder's message is already in the test log.
ByteVector bytes_of(const ObjectModel& object) {
  auto bytes = object_file_bytes(object);
  EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
  return bytes.ok() ? std::move(*bytes) : ByteVector{};
}

TEST(ObjectRoundTrip, EveryRecordKindReadsBackAsWritten) {
  const ObjectModel written = full_object();
  const ByteVector bytes = bytes_of(written);
  auto read = obj_read(bytes);
  ASSERT_TRUE(read.ok()) << obj_read_error_text(read.error());
  EXPECT_TRUE(read->skipped_kinds.empty());

  // The fixed order, and which records a reader must understand.
  const std::vector<std::pair<RecordKind, bool>> expected_order = {
      {RecordKind::Strings, true}, {RecordKind::PageSpace, true},    {RecordKind::Source, false},
      {RecordKind::Section, true}, {RecordKind::Section, true},      {RecordKind::Content, true},
      {RecordKind::Content, true}, {RecordKind::Symbols, true},      {RecordKind::Relocs, true},
      {RecordKind::Relocs, true},  {RecordKind::RelocDiffs, true},   {RecordKind::Lines, false},
      {RecordKind::Lines, false},  {RecordKind::Annotations, false}, {RecordKind::Tests, false},
      {RecordKind::Tests, false},  {RecordKind::Screen, true},       {RecordKind::BuildOptions, true},
  };
  // Repeated kinds stay as separate entries, so this comparison pins how many records each kind
  // has as well as their order: two sections give two Section and two Content records, but one
  // RelocDiffs record, since just the second section has any.
  std::vector<std::pair<RecordKind, bool>> order;
  for (const auto& record : read->records)
    order.emplace_back(static_cast<RecordKind>(record.kind), record.must_understand);
  EXPECT_EQ(order, expected_order);

  // The string bytes are compared raw because the other records refer to texts by their offset in
  // this table. A reordered table would change what those ids mean even if it held the same texts.
  const ObjectModel decoded = decode_model(*read);
  EXPECT_EQ(decoded.strings.bytes, written.strings.bytes);
  EXPECT_EQ(decoded.page_space, written.page_space);
  EXPECT_EQ(decoded.source, written.source);
  EXPECT_EQ(decoded.sections, written.sections);
  EXPECT_EQ(decoded.symbols, written.symbols);
  EXPECT_EQ(decoded.tests, written.tests);
  EXPECT_EQ(decoded.screen, written.screen);
  EXPECT_EQ(decoded.build_options, written.build_options);
}

TEST(ObjectRoundTrip, PayloadLayoutsAreTheDocumentedOnes) {
  // Spot checks of field positions that a symmetric encoder/decoder pair could get wrong together.
  const SectionEntry section{1, 2, 3, 4, 5, 6, 7, 8, PlacementKind::FixedAddress};
  // Distinct values make swapped fields visible. The layout does not follow the struct's order:
  // the seventh field is a single byte at offset 12, the placement code (3 here) follows at 13,
  // and the fourth field comes last, at offset 20.
  EXPECT_EQ(encode_section(section),
            (ByteVector{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 7, 3, 5, 0, 6, 0, 8, 0, 4, 0, 0, 0}));
  const RelocEntry reloc{0x10, 2, -2, 1, RelocKind::Rel8};
  // The payload is a section prefix of 3, a count of 1 and an entry size of 16, then the entry
  // itself. The addend -2 is stored as FE FF FF FF, and the kind (5) comes before the flags (1),
  // the reverse of the struct's order.
  EXPECT_EQ(encode_relocs(3, std::vector{reloc}),
            (ByteVector{3, 0, 0, 0, 1, 0, 0,    0,    16,   0,    0, 0, 0x10, 0,
                        0, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 5, 1, 0,    0}));
  const AnnotationEntry note{1, 2, 3, 4, AnnotationKind::Debug};
  // The kind is stored at offset 4 of the entry, right after the first field, although the struct
  // holds it last. Here the two neighbouring ones are the first field and the code of Debug.
  EXPECT_EQ(encode_annotations(0, std::vector{note}),
            (ByteVector{0, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0,
                        1, 0, 0, 0, 2, 0, 0, 0, 3,  0, 0, 0, 4, 0, 0, 0}));
  SymbolEntry symbol;
  symbol.name = 9;
  symbol.value = -1;
  symbol.section = 2;
  symbol.kind = SymbolKind::Constant;
  symbol.binding = SymbolBinding::Weak;
  const ByteVector symbols = encode_symbols(std::vector{symbol});
  ASSERT_EQ(symbols.size(), kTableHeaderSize + kSymbolEntrySize);
  // The slice skips the 8-byte table header and takes the entry's first 20 bytes: the name in 4,
  // the value in 8 (-1 gives eight FF), 4 zero bytes, the section in 2, then the kind at offset 18
  // and the binding at 19. symbol_entry relies on those last two positions.
  EXPECT_EQ(ByteVector(symbols.begin() + 8, symbols.begin() + 28),
            (ByteVector{9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0, 1, 2}));
  // The slot count and slot addresses are derived from the page size: 65536 / 16384 gives 4 slots,
  // starting at 0, 0x4000, 0x8000 and 0xC000, each stored in two bytes.
  EXPECT_EQ(encode_page_space(page_space_record(5, 16384, 8)),
            (ByteVector{5, 0, 0, 0, 0, 0x40, 0, 0, 8, 0, 4, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0xC0}));
  EXPECT_EQ(encode_source({7, 9}),
            (ByteVector{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}));
}

TEST(ObjectRoundTrip, TheFileIsItsContainerSerialised) {
  // The file's bytes are written record by record in place: the same bytes as the records
  // framed one by one, for objects with every kind of record and with next to none.
  ObjectModel bare;
  bare.page_space = page_space_record(0, 16384, 4);
  ObjectModel odd = full_object();
  odd.sections[0].content.push_back(0xAA);  // payloads whose lengths need padding
  // A new one-letter text adds two bytes, the letter and its NUL. Records are padded to a multiple
  // of four, so a shift by two changes the padding the string table needs, whatever its length
  // was.
  string_table_intern(odd.strings, "x");
  for (const ObjectModel& object : {full_object(), bare, odd}) {
    auto container = object_container(object);
    ASSERT_TRUE(container.ok());
    auto framed = obj_serialise(*container);
    ASSERT_TRUE(framed.ok());
    EXPECT_EQ(bytes_of(object), *framed);
  }
}

// Each model breaks one limit by the smallest step: a palette one byte short of 512, an option
// value of 65536 bytes where a 16-bit length ends at 65535, and 256 operands where the count is
// one byte. Both writing paths have to refuse with the same error, so neither may check less than
// the other.
TEST(ObjectRoundTrip, ModelsThatDoNotFitTheirFieldsAreRefused) {
  std::vector<ObjectModel> refused(3, full_object());
  refused[0].screen->palette = ByteVector(511);
  refused[1].build_options.push_back({1, ByteVector(0x10000)});
  refused[2].tests[0].steps[0].operands.resize(256, TestNumber{0});
  for (const ObjectModel& object : refused) {
    auto container = object_container(object);
    auto bytes = object_file_bytes(object);
    ASSERT_FALSE(container.ok());
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), container.error());
  }
}

TEST(ObjectReader, RecordsEndingBeforeTheFileAreTrailingBytes) {
  ByteVector bytes = bytes_of(full_object());
  const std::uint64_t end = bytes.size();
  bytes.insert(bytes.end(), 4, 0);
  // The total size at offset 12 has to cover the four added bytes. Without this patch the reader
  // would stop at its size check and never reach the check for trailing bytes.
  patch_u32(bytes, 12, static_cast<std::uint32_t>(bytes.size()));
  auto read = obj_read(bytes);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), ObjReadError{obj_error::Trailing{end}});
  EXPECT_EQ(obj_read_error_text(read.error()), "bytes after the last record, from " + std::to_string(end));
  EXPECT_TRUE(obj_read_container(bytes, kObjectMagic).ok());  // the container alone allows them
}

// Builds one raw symbol entry without its table header. The kind and binding are poked in as
// bytes, so a test can use codes that no enumerator has. The final resize cuts name parts off the
// end or appends zero bytes.
ByteVector symbol_entry(std::uint8_t kind, std::uint8_t binding, std::size_t size) {
  SymbolEntry symbol;
  symbol.name = 5;
  symbol.name_parts = {1, 2, 3};
  ByteVector entry = encode_symbols(std::vector{symbol});
  entry.erase(entry.begin(), entry.begin() + kTableHeaderSize);
  entry[18] = kind;
  entry[19] = binding;
  entry.resize(size);
  return entry;
}

TEST(ObjectReader, EntryDecodersMarkWhatTheyCannotRead) {
  // The highest accepted codes are 3 for the kind and 2 for the binding; the next two lines go one
  // past each. The 31-byte entry is one byte short of the 32 that come before the name parts.
  EXPECT_TRUE(obj_decode_symbol(symbol_entry(3, 2, 44)));
  EXPECT_FALSE(obj_decode_symbol(symbol_entry(4, 0, 44)));
  EXPECT_FALSE(obj_decode_symbol(symbol_entry(0, 3, 44)));
  EXPECT_FALSE(obj_decode_symbol(symbol_entry(0, 0, 31)));
  // Short entries read the name parts they hold, 0 for the rest.
  EXPECT_EQ(obj_decode_symbol(symbol_entry(0, 0, 32))->name_parts, (std::array<std::uint32_t, 3>{0, 0, 0}));
  // The name parts start at offset 32 with four bytes each, so 40 bytes hold two of them and the
  // third reads as 0. The 48-byte entry has spare bytes at its end, which are ignored.
  EXPECT_EQ(obj_decode_symbol(symbol_entry(0, 0, 40))->name_parts, (std::array<std::uint32_t, 3>{1, 2, 0}));
  EXPECT_EQ(obj_decode_symbol(symbol_entry(0, 0, 48))->name_parts, (std::array<std::uint32_t, 3>{1, 2, 3}));

  ByteVector reloc(16, 0);
  EXPECT_EQ(obj_decode_reloc(reloc)->kind, RelocKind::None);
  // The accepted codes have gaps, so a range check would not do: 7, 15, 21 and 31 are refused
  // although 35 below is accepted. 36 is the first code past the end.
  for (std::uint8_t code : {7, 15, 21, 31, 36, 255}) {
    reloc[12] = code;
    EXPECT_FALSE(obj_decode_reloc(reloc)) << int(code);
  }
  reloc[12] = 35;
  EXPECT_EQ(obj_decode_reloc(reloc)->kind, RelocKind::RegionSize16);
  EXPECT_FALSE(obj_decode_reloc(ByteVector(15, 0)));

  ByteVector diff(20, 0);
  // Difference relocations accept a small subset of the kinds. Code 5, which is Rel8 in an
  // ordinary relocation, is refused here, and the sweep runs past 35, the highest ordinary code.
  for (std::uint8_t code = 0; code < 40; ++code) {
    diff[16] = code;
    const bool allowed = code == 1 || code == 2 || code == 3 || code == 4 || code == 6;
    EXPECT_EQ(obj_decode_reloc_diff(diff).has_value(), allowed) << int(code);
  }

  ByteVector section = encode_section({});
  section[13] = 5;
  EXPECT_EQ(obj_section_decode(section)->placement, PlacementKind::DefaultWindow);
  section[13] = 6;
  EXPECT_FALSE(obj_section_decode(section));
  EXPECT_FALSE(obj_section_decode(ByteVector(23, 0)));
}

// Entries are found by index times the entry size in the table header, so an unreadable entry does
// not shift the ones after it. It is marked in place instead of removed, which keeps the indices
// that other records use for symbols valid.
TEST(ObjectReader, SymbolTablesWithShortEntriesAndBadNeighbours) {
  ByteVector payload;
  put_table_header(payload, 3, 32);
  put_bytes(payload, symbol_entry(0, 1, 32));
  put_bytes(payload, symbol_entry(0, 3, 32));  // binding 3
  put_bytes(payload, symbol_entry(1, 0, 32));
  const auto table = obj_read_table(payload, kSymbolEntryMinSize);
  ASSERT_TRUE(table);
  EXPECT_TRUE(obj_decode_symbol(obj_table_entry(*table, 0)));
  EXPECT_FALSE(obj_decode_symbol(obj_table_entry(*table, 1)));
  EXPECT_EQ(obj_decode_symbol(obj_table_entry(*table, 2))->kind, SymbolKind::Constant);
}

TEST(ObjectReader, AnnotationsOfUnknownKindsAreLeftOut) {
  std::vector<AnnotationEntry> notes = {{0, 1, 2, 3, AnnotationKind::Assert},
                                        {4, 5, 6, 7, AnnotationKind::Watch}};
  ByteVector payload = encode_annotations(0, notes);
  payload[kSectionPrefixSize + kTableHeaderSize + 4] = 3;  // the first entry's kind
  const auto table = obj_section_table(payload, kAnnotationEntrySize);
  ASSERT_TRUE(table.table);
  EXPECT_EQ(obj_collect_annotations(*table.table), std::vector<AnnotationEntry>{notes[1]});
}

TEST(ObjectReader, SectionTablesOfShortPayloads) {
  // The section number takes two bytes, so payloads of zero or one byte report section 0. Three
  // bytes are enough for the number 7 but not for the four-byte prefix and a table header.
  EXPECT_EQ(obj_section_table(ByteVector{}, 16).section, 0);
  EXPECT_EQ(obj_section_table(ByteVector{7}, 16).section, 0);
  const auto three = obj_section_table(ByteVector{7, 0, 0}, 16);
  EXPECT_EQ(three.section, 7);
  EXPECT_FALSE(three.table);
  EXPECT_FALSE(
      obj_section_table(ByteVector{7, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0}, 16).table);  // 1 entry, 0 bytes
}

TEST(ObjectReader, TestsRecordsAreWholeOrMalformed) {
  TestRecord test{1, 2, 3, 4, {{TestStepKind::AssertReg, {TestNumber{9}, TestBytes{{1, 2}}}}}};
  const ByteVector good = encode_tests(test);
  EXPECT_EQ(obj_decode_tests(good), test);

  ByteVector extra = good;
  extra.push_back(0xEE);
  EXPECT_EQ(obj_decode_tests(extra), test);  // bytes after the last step are ignored

  const std::size_t step = 20;  // the step's kind byte
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // Each case changes one byte of a good record. Offset 21 holds the operand count; the first
  // operand takes 9 bytes from offset 22, a tag and an 8-byte number, so the second has its tag at
  // 31 and its block length at 32. That length claims 3 bytes where 2 remain.
  for (const Damage& d :
       {Damage{"step kind 7", step, 7}, Damage{"operand tag 5", step + 2, 5},
        Damage{"operand count past the end", step + 1, 3},
        Damage{"block length past the end", step + 2 + 9 + 1, 3}, Damage{"step count past the end", 16, 2}}) {
    ByteVector bad = good;
    bad[d.at] = d.value;
    EXPECT_FALSE(obj_decode_tests(bad)) << d.what;
  }
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(obj_decode_tests(ByteSpan(good).first(cut))) << "cut at " << cut;

  // A step count of four billion in a short payload fails at the payload's end.
  ByteVector huge = encode_tests({0, 0, 0, 0, {}});
  patch_u32(huge, 16, 0xFFFFFFFF);
  EXPECT_FALSE(obj_decode_tests(huge));
}

TEST(ObjectReader, ScreensMustUseTheirPayloadExactly) {
  const ScreenRecord screen{1, 0, 7, ByteVector(10, 3), ByteVector(512, 4), ByteVector(2048, 5)};
  const ByteVector good = encode_screen(screen);
  EXPECT_EQ(obj_decode_screen(good), screen);
  ByteVector spare = good;
  spare.push_back(0);
  EXPECT_FALSE(obj_decode_screen(spare));
  ScreenRecord palette_only = screen;
  palette_only.copper.reset();
  ByteVector short_palette = encode_screen(palette_only);
  short_palette.pop_back();  // 511 bytes of palette
  EXPECT_FALSE(obj_decode_screen(short_palette));
  // The pixel length is a four-byte field at offset 7, so it ends at 11 and a 10-byte payload cuts
  // it short.
  EXPECT_FALSE(obj_decode_screen(ByteVector(10, 0)));
  ByteVector huge_pixels = good;
  // In 32-bit arithmetic 11 + 0xFFFFFFFF wraps to 10, which would look like an end inside the
  // payload. The length has to be compared without that wrap.
  patch_u32(huge_pixels, 7, 0xFFFFFFFF);
  EXPECT_FALSE(obj_decode_screen(huge_pixels));
}

}  // namespace
}  // namespace morvane
