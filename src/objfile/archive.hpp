// Archives: object files bundled into one container with the archive magic, holding a string
// table, the member table and an index from every exported name to its member, followed by
// the member files unchanged. Building works in memory; reading trusts nothing in the file.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "objfile/record_container.hpp"
#include "objfile/string_table.hpp"

namespace morvane {

inline constexpr std::uint16_t kMemberEntrySize = 20;
inline constexpr std::uint16_t kIndexEntrySize = 8;

struct MemberEntry {
  std::uint64_t mtime = 0;   // of the member's source file, seconds since 1970 UTC; 0 when unknown
  std::uint32_t name = 0;    // id
  std::uint32_t offset = 0;  // of the member's bytes, from the start of the archive file
  std::uint32_t size = 0;
  friend bool operator==(const MemberEntry&, const MemberEntry&) = default;
};

struct IndexEntry {
  std::uint32_t name = 0;    // id of an exported name
  std::uint32_t member = 0;  // position in the member table; not checked when read
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// An object on its way into an archive.
struct ArchiveMember {
  std::string name;  // a plain file name
  ByteVector bytes;  // the object file, as read
  std::uint64_t mtime = 0;
};

struct ReadArchive {
  ReadContainer container;           // for the Strings record
  std::vector<MemberEntry> members;  // each proven to lie inside the file
  std::vector<IndexEntry> index;
};

ByteVector encode_members(std::span<const MemberEntry> members);
ByteVector encode_index(std::span<const IndexEntry> index);

// The member table, offsets running from `start_offset` in member order.
std::vector<MemberEntry> archive_member_table(std::span<const ArchiveMember> members,
                                              std::span<const std::uint32_t> name_ids,
                                              std::uint64_t start_offset);

// The container bytes (Strings, Members, Index) with the header's total size counting the
// member files that the caller appends.
Result<ByteVector, std::string> archive_write(std::span<const ArchiveMember> members,
                                              const ByteVector& strings,
                                              std::span<const MemberEntry> member_entries,
                                              std::span<const IndexEntry> index_entries);

// The whole archive file: the container, then every member's bytes. Each member must be an
// object that reads without error (the caller checks); members must have names of their own.
// Fails when two members share a name or the archive would pass the 32-bit sizes.
Result<ByteVector, std::string> archive_build(std::span<const ArchiveMember> members);

// The names of an object's defined exported symbols, in symbol-table order; none when the
// bytes are no readable object or have no string table or readable symbol table.
std::vector<std::string> obj_object_global_names(ByteSpan object);

// The container with the archive magic, its member table and index (an absent or unreadable
// table counts as empty); `RunsPast` with the member's offset when a member passes the end.
Result<ReadArchive, ObjReadError> archive_read(ByteSpan bytes);

// For every member that lies inside the file, each of its exported names, for an archive
// without an index.
struct MemberName {
  std::string name;
  std::uint32_t member = 0;
  friend bool operator==(const MemberName&, const MemberName&) = default;
};
std::vector<MemberName> archive_member_names_iter(ByteSpan bytes, const ReadArchive& archive);

// The Strings payload of a read container, or an empty table when there is none.
ByteSpan container_strings(const ReadContainer& container);

}  // namespace morvane
