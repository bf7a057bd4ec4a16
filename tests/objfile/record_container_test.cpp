// The record container: its bytes on disk, the reader's checks in their order with their
// messages, the string table and the table framing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objfile/record_container.hpp"
#include "objfile/string_table.hpp"

namespace morvane {
namespace {

ObjRecord record(std::uint16_t kind, bool must_understand, ByteVector payload) {
  return {kind, must_understand, std::move(payload)};
}
// Records store their kind as a plain 16-bit number, not as the enum, so that a container can also
// carry kinds this build has no name for.
constexpr auto kStrings = static_cast<std::uint16_t>(RecordKind::Strings);
constexpr auto kSymbols = static_cast<std::uint16_t>(RecordKind::Symbols);
constexpr auto kSection = static_cast<std::uint16_t>(RecordKind::Section);

ByteVector serialise(const ObjContainer& container) {
  auto bytes = obj_serialise(container);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : ByteVector{};
}

// The count and total size in the header come from the real serialiser and are right at first.
// Tests for bad files then damage chosen bytes, so the check under test is the one that fails.
ByteVector file_of(std::vector<ObjRecord> records, ContainerMagic magic = kObjectMagic) {
  ObjContainer container;
  container.magic = magic;
  container.records = std::move(records);
  return serialise(container);
}

// The offsets used with this are 8 for the record count, 12 for the total size and 20 for the
// payload length of the first record, whose frame starts at 16.
void set_u32(ByteVector& bytes, std::size_t at, std::uint32_t value) { patch_u32(bytes, at, value); }

TEST(RecordContainer, SerialisesHeaderFramingAndPadding) {
  ObjContainer container;
  container.records = {record(kStrings, true, {0x00, 0x61, 0x62, 0x00, 0x63, 0x00}),
                       record(0x0099, false, {1, 2, 3, 4, 5})};
  // A frame is 8 bytes: the kind, the must-understand flag and the payload length. The length is
  // the unpadded one, 6 and 5 here, while both payloads take 8 bytes in the file. The total is 16
  // + (8 + 8) + (8 + 8) = 48.
  const ByteVector expected = {
      'Q',  'V',  'O',  'B',  'J',  0x1A, 1, 0,
      2,    0,    0,    0,    48,   0,    0, 0,  // header: 2 records, 48 bytes
      3,    0,    1,    0,    6,    0,    0, 0,
      0x00, 0x61, 0x62, 0x00, 0x63, 0x00, 0, 0,  // Strings, must-understand
      0x99, 0,    0,    0,    5,    0,    0, 0,
      1,    2,    3,    4,    5,    0,    0, 0,  // unknown kind, padded
  };
  EXPECT_EQ(serialise(container), expected);

  // The total size counts bytes the caller appends after the records.
  container.magic = kArchiveMagic;
  // Only the number of bytes to follow is given, not the bytes themselves. The header must claim
  // them in advance: 48 + 100 = 148.
  container.trailing_bytes = 100;
  const ByteVector archive = serialise(container);
  EXPECT_EQ(archive[2], 'L');
  EXPECT_EQ(load_le<std::uint32_t>(archive, 12), 148u);
}

// An unknown kind is passed over if its flag allows it, and its number is kept in skipped_kinds.
// It does not appear among the records, so five written records give four, and the indices after
// it move down by one.
TEST(RecordContainer, ReadsBackKnownRecordsAndSkipsUnknownOptionalOnes) {
  const ByteVector bytes = file_of({record(kStrings, true, {0, 'x', 0}), record(0x0044, false, {9}),
                                    record(kSection, true, ByteVector(24, 7)), record(kSection, false, {}),
                                    record(66, true, {})});  // Abi: known, though nothing writes it
  auto read = obj_read_container(bytes, kObjectMagic);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->records.size(), 4u);
  EXPECT_EQ(read->records[0], record(kStrings, true, {0, 'x', 0}));
  EXPECT_EQ(read->records[1], record(kSection, true, ByteVector(24, 7)));
  EXPECT_EQ(read->records[2], record(kSection, false, {}));
  EXPECT_EQ(read->skipped_kinds, std::vector<std::uint16_t>{0x0044});
  EXPECT_EQ(read->end, bytes.size());
  // The result points into the vector that was passed in, to the first match, so it is good only
  // as long as that vector is unchanged. A kind that is absent gives a null pointer.
  EXPECT_EQ(obj_find_record(read->records, RecordKind::Section), &read->records[1]);
  EXPECT_EQ(obj_find_record(read->records, RecordKind::Symbols), nullptr);
  int sections = 0;
  for (const auto& r : obj_records_of_kind(read->records, RecordKind::Section))
    sections += r.kind == kSection;
  EXPECT_EQ(sections, 2);
}

// One damaged file with the structured error and the message it must produce. The two are checked
// separately because the message is derived from the error's fields.
struct BadFile {
  const char* what;
  ByteVector bytes;
  ObjReadError error;
  const char* text;
  ContainerMagic magic = kObjectMagic;  // the one the reader expects
};

TEST(RecordContainer, RefusesBadFilesWithTheFirstFailedCheck) {
  const ByteVector good = file_of({record(kStrings, true, {0, 'a', 0})});  // 16 + 8 + 4 = 28 bytes
  std::vector<BadFile> cases;
  // The header takes 16 bytes, so 15 cannot hold one. This counts as not being an object file at
  // all, the same answer as for a wrong magic.
  cases.push_back({"15 bytes", ByteVector(good.begin(), good.begin() + 15), obj_error::NotObject{},
                   "not an object file"});
  cases.push_back(
      {"archive magic", file_of({}, kArchiveMagic), obj_error::NotObject{}, "not an object file"});
  {
    ByteVector b = good;
    b[6] = 2;
    b[12] = 99;  // the version is checked before the size
    cases.push_back({"version 2", b, obj_error::Version{2}, "object version 2, and this build reads 1"});
  }
  {
    ByteVector b = good;
    // The header still claims 28 bytes. Size carries the claimed number first and the actual one
    // second.
    b.push_back(0);
    cases.push_back(
        {"size one off", b, obj_error::Size{28, 29}, "the header claims 28 bytes and the file is 29"});
  }
  {
    ByteVector b = file_of({record(kStrings, true, {}), record(kSection, true, {})});
    // Two empty records fill the file exactly, so the size check passes and framing stops cleanly
    // at the end. Only the comparison with the claimed count can notice the missing third record.
    set_u32(b, 8, 3);
    cases.push_back({"three records claimed, two framed", b, obj_error::Count{3, 2},
                     "the header claims 3 records and 2 were framed"});
  }
  {
    ByteVector b = good;
    set_u32(b, 16 + 4, 5);  // a payload of 5 would need 29 bytes
    cases.push_back(
        {"payload past the end", b, obj_error::RunsPast{16}, "a record at 16 runs past the end of the file"});
  }
  {
    ByteVector b = good;
    // The payload starts at 24, and 24 + 0xFFFFFFFF wraps to 23 in 32 bits, which would seem to
    // lie inside the 28-byte file.
    set_u32(b, 16 + 4, 0xFFFFFFFF);  // a length that wraps 32-bit arithmetic
    cases.push_back(
        {"huge payload length", b, obj_error::RunsPast{16}, "a record at 16 runs past the end of the file"});
  }
  {
    ByteVector b = good;
    // The payload ends at 24 + 3 = 27, exactly at the end of the file, but the next record would
    // start at 28. The error therefore names 28 and not 16, the start of the record itself. The
    // claimed size is lowered too, or the size check would fail first.
    b.resize(27);  // the payload fits, its padding does not
    set_u32(b, 12, 27);
    cases.push_back(
        {"padding past the end", b, obj_error::RunsPast{28}, "a record at 28 runs past the end of the file"});
  }
  cases.push_back({"unknown must-understand kind", file_of({record(0x0044, true, {})}),
                   obj_error::MustUnderstand{0x0044},
                   "record kind 0x0044 must be understood and is not known"});
  // Some kinds may occur once at most, while others such as Section may repeat, as the test of
  // known records above shows. A repeated single record is refused even though both copies are
  // empty.
  cases.push_back({"two Symbols records", file_of({record(kSymbols, true, {}), record(kSymbols, true, {})}),
                   obj_error::Duplicate{kSymbols}, "more than one Symbols record"});
  cases.push_back({"two Members records in an archive",
                   file_of({record(256, true, {}), record(256, true, {})}, kArchiveMagic),
                   obj_error::Duplicate{256}, "more than one Members record", kArchiveMagic});

  // The trace adds the case's name to each failure. A file that is wrongly accepted ends the whole
  // test at the ASSERT, since there is then no error to compare.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = obj_read_container(c.bytes, c.magic);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
    EXPECT_EQ(obj_read_error_text(read.error()), c.text);
  }
}

// The actual file size is a separate argument, so a caller can check a file after loading just its
// first 16 bytes. That size must stay 64 bits wide: cut to 32 bits, 5,000,000,000 would become
// 705,032,704 and the error would report the wrong length.
TEST(RecordContainer, HeaderChecksWorkFromTheFirstBytesAlone) {
  const ByteVector good = file_of({});
  EXPECT_EQ(obj_check_header(good, 16, kObjectMagic), std::nullopt);
  const ObjReadError too_long = obj_error::Size{16, 5'000'000'000};
  EXPECT_EQ(obj_check_header(good, 5'000'000'000, kObjectMagic), too_long);
  EXPECT_EQ(obj_check_header(good, 16, kArchiveMagic), ObjReadError{obj_error::NotObject{}});
}

TEST(RecordContainer, SerialiserRefusesWhatThe32BitSizesCannotHold) {
  ObjContainer container;
  // An empty container is its 16-byte header, so this brings the total exactly to the limit, and
  // one more byte goes over it. Since trailing_bytes is just a number, the test needs no huge
  // buffer.
  container.trailing_bytes = kMaxContainerBytes - 16;
  EXPECT_TRUE(obj_serialise(container).ok());
  container.trailing_bytes += 1;
  EXPECT_FALSE(obj_serialise(container).ok());
}

// An id is the offset of the text's first byte. A new table already holds one NUL, which serves
// the empty text at 0; "ab" with its NUL fills 1 to 3, so "c" lands at 4. Interning "ab" again
// returns 1 and adds nothing.
TEST(StringTable, InternsOnceInFirstUseOrder) {
  StringTable table = string_table_new();
  EXPECT_EQ(string_table_intern(table, ""), 0u);
  EXPECT_EQ(table.bytes, ByteVector{0});
  EXPECT_EQ(string_table_intern(table, "ab"), 1u);
  EXPECT_EQ(string_table_intern(table, "c"), 4u);
  EXPECT_EQ(string_table_intern(table, "ab"), 1u);
  EXPECT_EQ(table.bytes, (ByteVector{0x00, 0x61, 0x62, 0x00, 0x63, 0x00}));
}

TEST(StringTable, LooksUpTextsAndRefusesWhatIsNoText) {
  StringTable table = string_table_new();
  string_table_intern(table, "ab");
  // The explicit length keeps the NUL and the y; built from the literal alone, the string would
  // end at the x.
  string_table_intern(table, std::string("x\0y", 3));
  const ByteVector& bytes = table.bytes;  // 00 'a' 'b' 00 'x' 00 'y' 00
  EXPECT_EQ(string_table_lookup(bytes, 0), "");
  EXPECT_EQ(string_table_lookup(bytes, 1), "ab");
  EXPECT_EQ(string_table_lookup(bytes, 2), "b");  // an id inside a string gives its tail
  EXPECT_EQ(string_table_lookup(bytes, 4), "x");  // a NUL inside a string cuts it
  // The table is 8 bytes long, so id 8 is the first one outside it.
  EXPECT_EQ(string_table_lookup(bytes, 8), std::nullopt);
  EXPECT_EQ(string_table_lookup(bytes, 0xFFFFFFFF), std::nullopt);
  EXPECT_EQ(string_table_lookup(ByteVector{0, 'a'}, 1), std::nullopt);            // no NUL before the end
  EXPECT_EQ(string_table_lookup(ByteVector{0, 0xC3, 0x28, 0}, 1), std::nullopt);  // not UTF-8
  EXPECT_EQ(string_table_lookup(ByteVector{}, 0), std::nullopt);
}

TEST(Table, AcceptsLargerEntriesAndRefusesWhatDoesNotFit) {
  ByteVector payload;
  put_table_header(payload, 2, 6);
  put_bytes(payload,
            ByteVector{1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE, 0xFF});  // one spare byte after
  auto table = obj_read_table(payload, 4);
  // Entries are stepped over by the size in the header, 6, and not by the 4 bytes the reader
  // needs. Entry 1 thus starts at 6 with the bytes 5, 6, 7, 8; a step of 4 would land on the EE
  // filler.
  ASSERT_TRUE(table);
  EXPECT_EQ(table->count, 2u);
  EXPECT_EQ(load_le<std::uint32_t>(obj_table_entry(*table, 1), 0), 0x08070605u);
  EXPECT_EQ(obj_table_entry(*table, 1).size(), 6u);

  EXPECT_FALSE(obj_read_table(payload, 7));  // entries smaller than needed
  EXPECT_FALSE(obj_read_table(ByteVector(payload.begin(), payload.begin() + 7), 4));  // no header
  ByteVector too_many = payload;
  // Three entries of 6 bytes need 18, and 13 follow the header.
  patch_u32(too_many, 0, 3);
  EXPECT_FALSE(obj_read_table(too_many, 4));
  ByteVector wrapping = payload;
  patch_u32(wrapping, 0, 0xFFFFFFFF);
  // Bytes 4 and 5 hold the 16-bit entry size. With both fields at their maximum the product is
  // just under 2^48, so it has to be computed in more than 32 bits.
  wrapping[4] = 0xFF;
  wrapping[5] = 0xFF;
  EXPECT_FALSE(obj_read_table(wrapping, 4));  // 2^32 x 2^16 does not wrap to something small
}

}  // namespace
}  // namespace morvane
