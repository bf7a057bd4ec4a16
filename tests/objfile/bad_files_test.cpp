// Damaged and crafted files: every truncation of an object and an archive gives the error of
// the check that catches it, and no damage makes a reader or the listing read out of bounds
// or fail in any other way than with an error (run under the sanitizers to see the former).
#include <gtest/gtest.h>

#include <sstream>

#include "objfile/archive.hpp"
#include "objfile/dump_object.hpp"
#include "objfile/object_reader.hpp"
#include "sample_object.hpp"

namespace morvane {
namespace {

struct Framing {
  std::uint64_t start;  // of the record
  std::uint64_t payload_end;
  std::uint64_t end;  // after the padding
};

// Where each record of a good file lies, from the format's layout.
std::vector<Framing> framing_of(const ByteVector& file) {
  std::vector<Framing> records;
  std::uint64_t p = kContainerHeaderSize;
  while (p < file.size()) {
    const std::uint32_t length = load_le<std::uint32_t>(file, p + 4);
    records.push_back(
        {p, p + kRecordHeaderSize + length, p + kRecordHeaderSize + length + record_padding(length)});
    p = records.back().end;
  }
  return records;
}

// The error a file cut to `length` bytes, with its header's total size mended to match, must give.
ObjReadError expected_for_cut(const std::vector<Framing>& records, std::uint64_t length) {
  const std::uint64_t claimed = records.size();
  for (std::uint64_t k = 0; k < records.size(); ++k) {
    const Framing& r = records[k];
    if (length < r.start + kRecordHeaderSize) return obj_error::Count{claimed, k};
    if (length < r.payload_end) return obj_error::RunsPast{r.start};
    if (length < r.end)
      return k + 1 < claimed ? ObjReadError{obj_error::Count{claimed, k + 1}}
                             : ObjReadError{obj_error::RunsPast{r.end}};
  }
  ADD_FAILURE() << "not a cut";
  return obj_error::NotObject{};
}

TEST(BadFiles, EveryTruncationOfAnObjectGivesItsError) {
  const ByteVector good = object_file_bytes(test::full_object()).value();
  const auto records = framing_of(good);
  ASSERT_EQ(records.back().end, good.size());
  for (std::size_t length = 0; length < good.size(); ++length) {
    ByteVector cut(good.begin(), good.begin() + length);
    auto read = obj_read(cut);
    ASSERT_FALSE(read.ok());
    const ObjReadError plain = length < kContainerHeaderSize
                                   ? ObjReadError{obj_error::NotObject{}}
                                   : ObjReadError{obj_error::Size{good.size(), length}};
    ASSERT_EQ(read.error(), plain) << "cut at " << length;
    if (length < kContainerHeaderSize) continue;
    patch_u32(cut, 12, static_cast<std::uint32_t>(length));
    read = obj_read(cut);
    ASSERT_FALSE(read.ok());
    ASSERT_EQ(read.error(), expected_for_cut(records, length)) << "cut at " << length;
    EXPECT_FALSE(dump_object(cut).ok());
  }
}

TEST(BadFiles, EveryTruncationOfAnArchiveGivesItsError) {
  const ByteVector member = object_file_bytes(test::small_object("a.asm", {1}, {{"a", 0}})).value();
  const ByteVector good =
      archive_build(std::vector<ArchiveMember>{{"a.o", member, 0}, {"b.o", member, 0}}).value();
  const auto archive = archive_read(good).value();
  const auto records = framing_of(ByteVector(good.begin(), good.begin() + archive.container.end));
  for (std::size_t length = kContainerHeaderSize; length < good.size(); ++length) {
    ByteVector cut(good.begin(), good.begin() + length);
    patch_u32(cut, 12, static_cast<std::uint32_t>(length));
    auto read = archive_read(cut);
    ASSERT_FALSE(read.ok()) << "cut at " << length;
    if (length < archive.container.end) {
      EXPECT_EQ(read.error(), expected_for_cut(records, length)) << "cut at " << length;
    } else {
      // The records are whole; the member files are not.
      const auto& failing = length < archive.members[1].offset ? archive.members[0] : archive.members[1];
      EXPECT_EQ(read.error(), ObjReadError{obj_error::RunsPast{failing.offset}}) << "cut at " << length;
    }
    auto listed = dump_object(cut);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), read.error());
  }
}

TEST(BadFiles, CraftedCountsAndLengthsAreRefusedOrSkipped) {
  ObjContainer container = object_container(test::full_object()).value();
  auto payload_of = [&](RecordKind kind) -> ByteVector& {
    for (auto& record : container.records)
      if (record.kind == static_cast<std::uint16_t>(kind)) return record.payload;
    throw std::logic_error("no such record");
  };
  // Table counts past the end of their payloads make the tables absent, not the file unreadable.
  patch_u32(payload_of(RecordKind::Symbols), 0, 0xFFFFFFFF);
  patch_u32(payload_of(RecordKind::Lines), kSectionPrefixSize, 0x10000000);
  patch_u32(payload_of(RecordKind::Relocs), kSectionPrefixSize, 2);
  // String ids past the table.
  patch_u32(payload_of(RecordKind::Source), 0, 0xFFFFFFF0);
  const ByteVector file = obj_serialise(container).value();
  ASSERT_TRUE(obj_read(file).ok());
  EXPECT_TRUE(obj_object_global_names(file).empty());
  const std::string text = dump_object(file).value();
  EXPECT_NE(text.find("\nsource   <out of range>\n"), std::string::npos);
  EXPECT_NE(text.find("\nsymbols\n\nrelocations\n  section 1 "),
            std::string::npos);  // section 0's relocs absent
  EXPECT_NE(text.find("\nlines\n  section 1 "), std::string::npos);
}

// Flips every bit of a file in turn and runs each reader over the result: every outcome must
// be a value, never a crash or a read out of bounds.
void flip_every_bit(const ByteVector& good) {
  for (std::size_t at = 0; at < good.size(); ++at)
    for (int bit = 0; bit < 8; ++bit) {
      ByteVector bytes = good;
      bytes[at] ^= static_cast<std::uint8_t>(1 << bit);
      std::ostringstream sink;
      (void)dump_object(bytes, sink);
      (void)obj_object_global_names(bytes);
      if (auto archive = archive_read(bytes)) (void)archive_member_names_iter(bytes, *archive);
    }
}

TEST(BadFiles, NoSingleBitFlipBreaksTheReaders) {
  ObjectModel object = test::full_object();
  object.screen->pixels.resize(4);  // keep the file small: the flips are quadratic in its size
  const ByteVector member = object_file_bytes(object).value();
  flip_every_bit(member);
  flip_every_bit(archive_build(std::vector<ArchiveMember>{{"a.o", member, 1}}).value());
}

}  // namespace
}  // namespace morvane
