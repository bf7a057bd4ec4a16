/*
 * Writes and reads the framing that objects and archives have in common. Writing measures the
 * whole container before the first byte goes out; reading checks the header, then walks the
 * records, keeping known kinds, noting skippable ones and stopping at the first fault. The header
 * and record writers fix the byte offsets that obj_check_header and obj_read_container load from,
 * so the two sides must change together. The table functions do the same for the framing inside a
 * payload.
 */
#include "objfile/record_container.hpp"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

namespace morvane {

namespace {

// Visitor for obj_read_error_text. std::visit needs an overload for every alternative, so a fault
// added to ObjReadError without a message here does not compile.
struct ErrorText {
  std::string operator()(const obj_error::NotObject&) const { return "not an object file"; }
  std::string operator()(const obj_error::Version& e) const {
    return fmt::format("object version {}, and this build reads {}", e.found, kContainerVersion);
  }
  std::string operator()(const obj_error::Size& e) const {
    return fmt::format("the header claims {} bytes and the file is {}", e.claimed, e.file_length);
  }
  std::string operator()(const obj_error::Count& e) const {
    return fmt::format("the header claims {} records and {} were framed", e.claimed, e.framed);
  }
  std::string operator()(const obj_error::RunsPast& e) const {
    return fmt::format("a record at {} runs past the end of the file", e.offset);
  }
  std::string operator()(const obj_error::MustUnderstand& e) const {
    // The width of 6 counts the 0x prefix, so kind 0x12 prints as 0x0012.
    return fmt::format("record kind {:#06x} must be understood and is not known", e.kind);
  }
  std::string operator()(const obj_error::Duplicate& e) const {
    return fmt::format("more than one {} record", record_kind_name(e.kind));
  }
  std::string operator()(const obj_error::Trailing& e) const {
    return fmt::format("bytes after the last record, from {}", e.offset);
  }
};

}  // namespace

std::string obj_read_error_text(const ObjReadError& error) { return std::visit(ErrorText{}, error); }

// Lays out the 16 bytes as magic at 0, version at 6, a zero at 7, the record count at 8 and the
// total size at 12.
void put_container_header(ByteVector& out, const ContainerMagic& magic, std::uint32_t records, std::uint32_t total) {
  put_bytes(out, magic);
  put_u8(out, kContainerVersion);
  put_u8(out, 0);
  put_u32(out, records);
  put_u32(out, total);
}

// Lays out the 8 bytes as kind at 0, the must-understand bit at 2, a zero at 3 and the length at
// 4. The length is the payload's alone; readers work out the padding from it.
void put_record_header(ByteVector& out, std::uint16_t kind, bool must_understand, std::uint32_t length) {
  put_u16(out, kind);
  put_u8(out, must_understand ? 1 : 0);
  put_u8(out, 0);
  put_u32(out, length);
}

std::string container_too_large(std::uint64_t total) {
  return fmt::format("the file would be {} bytes, more than the {} a container can describe", total,
                     kMaxContainerBytes);
}

Result<ByteVector, std::string> obj_serialise(const ObjContainer& container) {
  // The length is worked out first, so that nothing is written that cannot be described.
  std::uint64_t total = kContainerHeaderSize + container.trailing_bytes;
  // A 5-byte payload adds 8 + 5 + 3 = 16, so a container with just that record totals 32 bytes.
  for (const auto& record : container.records)
    total += kRecordHeaderSize + record.payload.size() + record_padding(record.payload.size());
  // Passing this check is what makes the 32-bit casts below lossless, the record count included,
  // since each record adds at least 8 bytes to the total.
  if (total > kMaxContainerBytes) return Err{container_too_large(total)};

  ByteVector out;
  // Trailing bytes are part of the total written in the header but not of this buffer, so they are
  // left out of the reservation.
  out.reserve(static_cast<std::size_t>(total - container.trailing_bytes));
  put_container_header(out, container.magic, static_cast<std::uint32_t>(container.records.size()),
                       static_cast<std::uint32_t>(total));
  for (const auto& record : container.records) {
    put_record_header(out, record.kind, record.must_understand, static_cast<std::uint32_t>(record.payload.size()));
    put_bytes(out, record.payload);
    put_zeros(out, static_cast<std::size_t>(record_padding(record.payload.size())));
  }
  return out;
}

std::optional<ObjReadError> obj_check_header(ByteSpan header, std::uint64_t file_length,
                                             const ContainerMagic& magic) {
  // The length tests must stay ahead of the comparison, which reads as many header bytes as the
  // magic has. The file's length and the header's are tested separately, because a caller may hold
  // only the first 16 bytes of a longer file.
  if (file_length < kContainerHeaderSize || header.size() < kContainerHeaderSize ||
      !std::equal(magic.begin(), magic.end(), header.begin()))
    return obj_error::NotObject{};
  if (header[6] != kContainerVersion) return obj_error::Version{header[6]};
  const std::uint32_t claimed = load_le<std::uint32_t>(header, 12);
  // The size must match exactly, so a file that was cut short or has grown is refused before any
  // record is read.
  if (claimed != file_length) return obj_error::Size{claimed, file_length};
  return std::nullopt;
}

Result<ReadContainer, ObjReadError> obj_read_container(ByteSpan bytes, const ContainerMagic& magic) {
  const std::uint64_t length = bytes.size();
  if (auto fault = obj_check_header(bytes, length, magic)) return Err{*fault};

  const std::uint32_t claimed = load_le<std::uint32_t>(bytes, 8);
  ReadContainer read;
  std::vector<std::uint16_t> single_kinds_seen;
  // p is the offset of the next record's header. It is 64-bit so that adding a 32-bit payload
  // length cannot wrap it.
  std::uint64_t p = kContainerHeaderSize;
  // Every record framed takes at least 8 bytes of the file, so the loop ends within
  // length / 8 rounds whatever the header claims.
  for (std::uint64_t framed = 0; framed < claimed; ++framed) {
    // No room for another header means the count was too high, reported with the number framed so
    // far. A payload that does not fit is reported below by the offset of its record's header.
    if (!fits_in(length, p, kRecordHeaderSize)) return Err{obj_error::Count{claimed, framed}};
    const std::uint32_t payload_length = load_le<std::uint32_t>(bytes, p + 4);
    if (!fits_in(length, p + kRecordHeaderSize, payload_length)) return Err{obj_error::RunsPast{p}};
    const std::uint16_t kind = load_le<std::uint16_t>(bytes, p);
    const bool must_understand = (bytes[p + 2] & 1) != 0;
    const ByteSpan payload = bytes.subspan(p + kRecordHeaderSize, payload_length);
    if (record_kind_is_multiple(kind)) {
      read.records.push_back({kind, must_understand, ByteVector(payload.begin(), payload.end())});
    } else if (record_kind_is_single(kind)) {
      // Single kinds may appear once only; the second one ends the read, even if its payload is
      // identical.
      if (std::find(single_kinds_seen.begin(), single_kinds_seen.end(), kind) != single_kinds_seen.end())
        return Err{obj_error::Duplicate{kind}};
      single_kinds_seen.push_back(kind);
      read.records.push_back({kind, must_understand, ByteVector(payload.begin(), payload.end())});
    } else if (must_understand) {
      return Err{obj_error::MustUnderstand{kind}};
    } else {
      // Skipped records leave only their kind behind, but their length has been checked like any
      // other and p still moves past them.
      read.skipped_kinds.push_back(kind);
    }
    p += kRecordHeaderSize + payload_length + record_padding(payload_length);
  }
  // The loop checks payloads but not the padding after them, so the last record's padding is
  // checked here. A 29-byte file with one 5-byte payload ends at 16 + 8 + 5 = 29, its padding
  // would reach 32, and the error carries 32.
  if (p > length) return Err{obj_error::RunsPast{p}};
  read.end = p;
  return read;
}

const ObjRecord* obj_find_record(const std::vector<ObjRecord>& records, RecordKind kind) {
  // The loop returns on its first round, so its body runs at most once. The pointer refers to an
  // element of the caller's vector and lasts only as long as that element stays in place.
  for (const auto& record : obj_records_of_kind(records, kind)) return &record;
  return nullptr;
}

std::optional<TableView> obj_read_table(ByteSpan payload, std::uint16_t min_entry_size) {
  // A minimum of 0 would let an entry size of 0 through, and then any count, however large, would
  // fit in no bytes at all.
  assert(min_entry_size > 0);
  if (payload.size() < kTableHeaderSize) return std::nullopt;
  TableView table;
  table.count = load_le<std::uint32_t>(payload, 0);
  table.entry_size = load_le<std::uint16_t>(payload, 4);
  if (table.entry_size < min_entry_size) return std::nullopt;
  // Widening first keeps the product exact: a 32-bit count times a 16-bit size needs at most 48
  // bits.
  const std::uint64_t needed = std::uint64_t{table.count} * table.entry_size;
  if (!fits_in(payload.size(), kTableHeaderSize, needed)) return std::nullopt;
  table.entries = payload.subspan(kTableHeaderSize, static_cast<std::size_t>(needed));
  return table;
}

ByteSpan obj_table_entry(const TableView& table, std::uint32_t i) {
  assert(i < table.count);
  // Steps by the size the table states, not the reader's minimum, so longer entries stay aligned.
  // With 20-byte entries, entry 2 is bytes 40 to 59.
  return table.entries.subspan(std::size_t{i} * table.entry_size, table.entry_size);
}

// Writes 8 bytes to match kTableHeaderSize: the count, the entry size and a zero word that
// obj_read_table does not look at.
void put_table_header(ByteVector& out, std::uint32_t count, std::uint16_t entry_size) {
  put_u32(out, count);
  put_u16(out, entry_size);
  put_u16(out, 0);
}

}  // namespace morvane
