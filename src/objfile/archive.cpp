/*
 * Writes and reads archives in memory. Building interns member names and exported names into one
 * string table, sorts the index, serialises the container twice to settle the member offsets, and
 * appends the member files. Reading takes the tables back out of the container and refuses an
 * archive with a member that passes the end of the file. The encoders and archive_read share one
 * fixed little-endian entry layout, so they have to change together. When there is no index, the
 * exported names can be gathered again from the members themselves.
 */
#include "objfile/archive.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "objfile/object_model.hpp"
#include "objfile/object_reader.hpp"

namespace morvane {

namespace {

ObjRecord make_record(RecordKind kind, bool must_understand, ByteVector payload) {
  return {static_cast<std::uint16_t>(kind), must_understand, std::move(payload)};
}

}  // namespace

// Entry layout: name at 0, offset at 4, size at 8, mtime at 12, 20 bytes in all. This is not the
// field order of MemberEntry, where mtime comes first; archive_read loads from these same
// positions.
ByteVector encode_members(std::span<const MemberEntry> members) {
  ByteVector out;
  put_table_header(out, static_cast<std::uint32_t>(members.size()), kMemberEntrySize);
  for (const auto& member : members) {
    put_u32(out, member.name);
    put_u32(out, member.offset);
    put_u32(out, member.size);
    put_u64(out, member.mtime);
  }
  return out;
}

ByteVector encode_index(std::span<const IndexEntry> index) {
  ByteVector out;
  put_table_header(out, static_cast<std::uint32_t>(index.size()), kIndexEntrySize);
  for (const auto& entry : index) {
    put_u32(out, entry.name);
    put_u32(out, entry.member);
  }
  return out;
}

std::vector<MemberEntry> archive_member_table(std::span<const ArchiveMember> members,
                                              std::span<const std::uint32_t> name_ids,
                                              std::uint64_t start_offset) {
  assert(name_ids.size() == members.size());
  std::vector<MemberEntry> entries;
  // The running offset is 64 bits wide although the entries hold 32. Members of 30 and 50 bytes
  // with a start of 100 get the offsets 100 and 130.
  std::uint64_t offset = start_offset;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::uint64_t size = members[i].bytes.size();
    // archive_write refuses a total past 32 bits, so these never wrap in a written archive.
    entries.push_back({members[i].mtime, name_ids[i], static_cast<std::uint32_t>(offset),
                       static_cast<std::uint32_t>(size)});
    offset += size;
  }
  return entries;
}

Result<ByteVector, std::string> archive_write(std::span<const ArchiveMember> members,
                                              const ByteVector& strings,
                                              std::span<const MemberEntry> member_entries,
                                              std::span<const IndexEntry> index_entries) {
  ObjContainer container;
  container.magic = kArchiveMagic;
  // The member files are not part of the records, but the total size in the header has to count
  // them, so their length is passed along separately.
  for (const auto& member : members) container.trailing_bytes += member.bytes.size();
  container.records.push_back(make_record(RecordKind::Strings, true, strings));
  container.records.push_back(make_record(RecordKind::Members, true, encode_members(member_entries)));
  // The index is the one record not marked as must-understand: archive_read treats a missing one
  // as empty, and archive_member_names_iter can find the names without it.
  container.records.push_back(make_record(RecordKind::Index, false, encode_index(index_entries)));
  return obj_serialise(container);
}

Result<ByteVector, std::string> archive_build(std::span<const ArchiveMember> members) {
  // The set holds views into `members`, which outlives it, so no name is copied.
  std::unordered_set<std::string_view> names;
  for (const auto& member : members)
    if (!names.insert(member.name).second)
      return Err{fmt::format("two members are both named `{}`", member.name)};

  StringTable strings = string_table_new();
  std::vector<std::uint32_t> name_ids;
  for (const auto& member : members) name_ids.push_back(string_table_intern(strings, member.name));

  // Holds the name as text, because the index is ordered by the names and not by their
  // string-table ids.
  struct Exported {
    std::string name;
    std::uint32_t member;
  };
  std::vector<Exported> exported;
  for (std::size_t i = 0; i < members.size(); ++i)
    for (auto& name : obj_object_global_names(members[i].bytes))
      exported.push_back({std::move(name), static_cast<std::uint32_t>(i)});
  // Ties are broken by member position, which makes the order independent of std::sort being
  // unstable. A name exported by members 0 and 2 keeps both entries, 0 first.
  std::sort(exported.begin(), exported.end(), [](const Exported& a, const Exported& b) {
    return a.name != b.name ? a.name < b.name : a.member < b.member;
  });
  std::vector<IndexEntry> index;
  // This is the last interning. The table must be complete before the first archive_write, or the
  // two passes could differ in length and the offsets would be wrong.
  for (const auto& e : exported) index.push_back({string_table_intern(strings, e.name), e.member});

  // The container's length does not depend on the offsets, which are fixed-width: one
  // serialisation learns it, the second carries the real offsets.
  auto sized = archive_write(members, strings.bytes, archive_member_table(members, name_ids, 0), index);
  if (!sized) return sized;
  // With a container of 300 bytes and a first member of 40, the second pass records the offsets
  // 300 and 340.
  const std::uint64_t container_length = sized->size();
  auto container =
      archive_write(members, strings.bytes, archive_member_table(members, name_ids, container_length), index);
  if (!container) return container;
  ByteVector file = std::move(*container);
  // The bytes must follow in the order archive_member_table used, without padding, or the recorded
  // offsets would point elsewhere.
  for (const auto& member : members) put_bytes(file, member.bytes);
  return file;
}

std::vector<std::string> obj_object_global_names(ByteSpan object) {
  std::vector<std::string> names;
  auto read = obj_read(object);
  if (!read) return names;
  const ObjRecord* strings = obj_find_record(read->records, RecordKind::Strings);
  const ObjRecord* symbols = obj_find_record(read->records, RecordKind::Symbols);
  if (!strings || !symbols) return names;
  const auto table = obj_read_table(symbols->payload, kSymbolEntryMinSize);
  if (!table) return names;
  for (std::uint32_t i = 0; i < table->count; ++i) {
    // A symbol that cannot be decoded is skipped like a local, undefined or nameless one; the rest
    // of the table is still read.
    const auto symbol = obj_decode_symbol(obj_table_entry(*table, i));
    if (!symbol || symbol->binding != SymbolBinding::Global || symbol->kind == SymbolKind::Undefined ||
        symbol->name == 0)
      continue;
    if (const auto text = string_table_lookup(strings->payload, symbol->name)) names.emplace_back(*text);
  }
  return names;
}

Result<ReadArchive, ObjReadError> archive_read(ByteSpan bytes) {
  auto container = archive_read_container(bytes);
  if (!container) return Err{std::move(container).error()};
  ReadArchive archive{std::move(*container), {}, {}};
  // Taken after the container has been moved into `archive`, so the record pointers found below
  // refer to storage that stays in place.
  const auto& records = archive.container.records;
  if (const ObjRecord* members = obj_find_record(records, RecordKind::Members))
    if (const auto table = obj_read_table(members->payload, kMemberEntrySize)) {
      archive.members.reserve(table->count);  // the table's bytes are proven present
      for (std::uint32_t i = 0; i < table->count; ++i) {
        // The loads are listed in MemberEntry's field order, hence the positions 12, 0, 4, 8.
        const ByteSpan entry = obj_table_entry(*table, i);
        archive.members.push_back({load_le<std::uint64_t>(entry, 12), load_le<std::uint32_t>(entry, 0),
                                   load_le<std::uint32_t>(entry, 4), load_le<std::uint32_t>(entry, 8)});
      }
    }
  if (const ObjRecord* index = obj_find_record(records, RecordKind::Index))
    if (const auto table = obj_read_table(index->payload, kIndexEntrySize)) {
      archive.index.reserve(table->count);
      for (std::uint32_t i = 0; i < table->count; ++i) {
        const ByteSpan entry = obj_table_entry(*table, i);
        archive.index.push_back({load_le<std::uint32_t>(entry, 0), load_le<std::uint32_t>(entry, 4)});
      }
    }
  // One member that passes the end refuses the whole archive.
  for (const auto& member : archive.members)
    if (!fits_in(bytes.size(), member.offset, member.size)) return Err{obj_error::RunsPast{member.offset}};
  return archive;
}

std::vector<MemberName> archive_member_names_iter(ByteSpan bytes, const ReadArchive& archive) {
  std::vector<MemberName> names;
  // Extents already read, start to end. A written archive's members never share bytes; a
  // crafted one whose members all claim the same bytes would make this read the file once
  // per member, so a member that overlaps an earlier one is passed over.
  std::map<std::uint64_t, std::uint64_t> read_extents;
  // The extents kept are disjoint, so checking the two neighbours is enough. With [100, 150) read,
  // a member at 140 overlaps because 150 > 140, while one at 150 only touches it and is read.
  const auto overlaps_earlier = [&](std::uint64_t start, std::uint64_t end) {
    auto next = read_extents.lower_bound(start);
    if (next != read_extents.end() && next->first < end) return true;
    return next != read_extents.begin() && std::prev(next)->second > start;
  };
  for (std::size_t i = 0; i < archive.members.size(); ++i) {
    const auto& member = archive.members[i];
    // Checked again here, since nothing ties `archive` to these `bytes`; subspan needs a range
    // that lies inside them.
    if (!fits_in(bytes.size(), member.offset, member.size)) continue;
    // Widened before adding, as the sum of two 32-bit values could wrap.
    const std::uint64_t end = std::uint64_t{member.offset} + member.size;
    // An empty member has the same offset as the one after it. Recorded as an extent, it would
    // make that next member look like an overlap.
    if (member.size > 0) {
      if (overlaps_earlier(member.offset, end)) continue;
      read_extents.emplace(member.offset, end);
    }
    for (auto& name : obj_object_global_names(bytes.subspan(member.offset, member.size)))
      names.push_back({std::move(name), static_cast<std::uint32_t>(i)});
  }
  return names;
}

// The result is a view into the container's record and is valid only while `container` lives and
// is unchanged.
ByteSpan container_strings(const ReadContainer& container) {
  const ObjRecord* strings = obj_find_record(container.records, RecordKind::Strings);
  return strings ? ByteSpan(strings->payload) : ByteSpan{};
}

}  // namespace morvane
