// The record container that object files and archives share: a 16-byte header (magic,
// version, record count, total size) and records framed as kind, flags, payload length,
// payload and padding to a multiple of 4; the table framing most payloads use; and the
// reader's errors. The reader takes untrusted bytes: every count, length and offset is
// checked in 64-bit arithmetic before it is used.
// Pure functions over plain values; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "objfile/byte_io.hpp"
#include "objfile/object_codes.hpp"
#include "support/result.hpp"

namespace morvane {

using ContainerMagic = std::array<std::uint8_t, 6>;
inline constexpr ContainerMagic kObjectMagic{'Q', 'V', 'O', 'B', 'J', 0x1A};
inline constexpr ContainerMagic kArchiveMagic{'Q', 'V', 'L', 'I', 'B', 0x1A};
inline constexpr std::uint8_t kContainerVersion = 1;
inline constexpr std::size_t kContainerHeaderSize = 16;
inline constexpr std::size_t kRecordHeaderSize = 8;
inline constexpr std::size_t kTableHeaderSize = 8;
// The header's sizes are 32-bit, so no container is longer.
inline constexpr std::uint64_t kMaxContainerBytes = 0xFFFFFFFFu;

// Zero bytes after a payload of `length` bytes, up to the next multiple of 4.
constexpr std::uint64_t record_padding(std::uint64_t length) { return (4 - length % 4) % 4; }

// The container's header and a record's header as the file holds them. A writer that frames
// payloads in place writes them with zero counts and sizes and patches those in afterwards.
void put_container_header(ByteVector& out, const ContainerMagic& magic, std::uint32_t records, std::uint32_t total);
void put_record_header(ByteVector& out, std::uint16_t kind, bool must_understand, std::uint32_t length);
// The refusal of a container of `total` bytes, more than kMaxContainerBytes.
std::string container_too_large(std::uint64_t total);

struct ObjRecord {
  std::uint16_t kind = 0;  // a RecordKind code, or an unknown one
  bool must_understand = false;
  ByteVector payload;

  friend bool operator==(const ObjRecord&, const ObjRecord&) = default;
};

// What the serialiser writes.
struct ObjContainer {
  ContainerMagic magic = kObjectMagic;
  std::vector<ObjRecord> records;
  // Bytes that follow the records on disk (an archive's member files; none for an object):
  // they count in the header's total size, but the caller appends them.
  std::uint64_t trailing_bytes = 0;
};

// What the reader gives back.
struct ReadContainer {
  std::vector<ObjRecord> records;            // known kinds, in file order
  std::vector<std::uint16_t> skipped_kinds;  // unknown kinds without must-understand, in file order
  std::uint64_t end = 0;                     // the offset just past the last record's padding
};

// The reader's errors, one struct per fault with what the message shows.
namespace obj_error {
struct NotObject {
  friend bool operator==(const NotObject&, const NotObject&) = default;
};
struct Version {
  std::uint8_t found = 0;
  friend bool operator==(const Version&, const Version&) = default;
};
struct Size {
  std::uint64_t claimed = 0;
  std::uint64_t file_length = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Count {
  std::uint64_t claimed = 0;
  std::uint64_t framed = 0;
  friend bool operator==(const Count&, const Count&) = default;
};
struct RunsPast {
  std::uint64_t offset = 0;
  friend bool operator==(const RunsPast&, const RunsPast&) = default;
};
struct MustUnderstand {
  std::uint16_t kind = 0;
  friend bool operator==(const MustUnderstand&, const MustUnderstand&) = default;
};
struct Duplicate {
  std::uint16_t kind = 0;
  friend bool operator==(const Duplicate&, const Duplicate&) = default;
};
struct Trailing {
  std::uint64_t offset = 0;
  friend bool operator==(const Trailing&, const Trailing&) = default;
};
}  // namespace obj_error

using ObjReadError =
    std::variant<obj_error::NotObject, obj_error::Version, obj_error::Size, obj_error::Count,
                 obj_error::RunsPast, obj_error::MustUnderstand, obj_error::Duplicate, obj_error::Trailing>;

// The message of an error, e.g. "a record at 48 runs past the end of the file".
std::string obj_read_error_text(const ObjReadError& error);

// The file's bytes: header, records with their framing and padding, and the total size
// (trailing bytes included). Fails only when the file would not fit the header's 32-bit sizes.
Result<ByteVector, std::string> obj_serialise(const ObjContainer& container);

// The checks that need only the first 16 bytes and the file's length (magic, version, total
// size), in the reader's order. `header` may be shorter than 16 bytes.
std::optional<ObjReadError> obj_check_header(ByteSpan header, std::uint64_t file_length,
                                             const ContainerMagic& magic);

// Reads the framed records of a container with the given magic; the first failed check is
// the error. Bytes after the records are not looked at.
Result<ReadContainer, ObjReadError> obj_read_container(ByteSpan bytes, const ContainerMagic& magic);
inline Result<ReadContainer, ObjReadError> archive_read_container(ByteSpan bytes) {
  return obj_read_container(bytes, kArchiveMagic);
}

// The first record of a kind, or null.
const ObjRecord* obj_find_record(const std::vector<ObjRecord>& records, RecordKind kind);
// The records of one kind, in file order, for a range-for loop. Written out by hand rather
// than as a std::views::filter, which not every compiler we build with accepts.
class RecordsOfKind {
 public:
  class Iterator {
   public:
    Iterator(const ObjRecord* at, const ObjRecord* end, std::uint16_t kind)
        : at_(at), end_(end), kind_(kind) {
      skip();
    }
    const ObjRecord& operator*() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    void skip() {
      while (at_ != end_ && at_->kind != kind_) ++at_;
    }
    const ObjRecord* at_;
    const ObjRecord* end_;
    std::uint16_t kind_;
  };

  RecordsOfKind(const std::vector<ObjRecord>& records, RecordKind kind)
      : begin_(records.data()),
        end_(records.data() + records.size()),
        kind_(static_cast<std::uint16_t>(kind)) {}
  Iterator begin() const { return {begin_, end_, kind_}; }
  Iterator end() const { return {end_, end_, kind_}; }

 private:
  const ObjRecord* begin_;
  const ObjRecord* end_;
  std::uint16_t kind_;
};
inline RecordsOfKind obj_records_of_kind(const std::vector<ObjRecord>& records, RecordKind kind) {
  return {records, kind};
}

// A table inside a payload: the count, the entry size and the entries' bytes, which are
// proven to hold count x entry size bytes.
struct TableView {
  std::uint32_t count = 0;
  std::uint16_t entry_size = 0;
  ByteSpan entries;
};

// The table at the start of `payload`, or nothing when the payload is too short for the
// table header or its entries, or its entry size is below `min_entry_size` (at least 1).
std::optional<TableView> obj_read_table(ByteSpan payload, std::uint16_t min_entry_size);
// The bytes of entry i; i must be below the count.
ByteSpan obj_table_entry(const TableView& table, std::uint32_t i);
// Appends a table header; the caller appends the entries.
void put_table_header(ByteVector& out, std::uint32_t count, std::uint16_t entry_size);

}  // namespace morvane
