// StringTable: every name an object or archive stores, kept once. A name's id is the byte
// offset of its text in the table; id 0 is the empty string. The table's bytes are the
// payload of the Strings record. One table per writer; not shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/byte_io.hpp"

namespace morvane {

// The ids of a table's texts by hash, in one flat array: a slot holds a text's hash, length
// and id (id 0, the empty text, marks a free slot), and a lookup compares against the bytes
// of the table itself, so a table of many names costs no allocation per name.
struct StringIndexSlot {
  std::uint32_t hash = 0;
  std::uint32_t length = 0;
  std::uint32_t id = 0;
};

struct StringTable {
  // A NUL, then each string's UTF-8 bytes followed by one NUL.
  ByteVector bytes;
  // Text to id, so that interning is constant time on average. Its size is a power of two
  // (or 0), at most three quarters full.
  std::vector<StringIndexSlot> index;
  std::size_t indexed = 0;
};

// A table that holds the single NUL of the empty string.
StringTable string_table_new();

// Room for `texts` more texts of `bytes` bytes in all, so that a writer that knows about how
// many names it will intern grows neither the index nor the bytes on the way. Ids do not change.
void string_table_reserve(StringTable& table, std::size_t texts, std::size_t bytes);

// The text's id: 0 for the empty text; the id it was given before; else a new one at the
// table's end, so ids follow first use.
std::uint32_t string_table_intern(StringTable& table, std::string_view text);

// The text that starts at `id` and runs to the next NUL, or nothing when the id is at or past
// the table's end, no NUL follows it, or the bytes are not UTF-8. An id inside a string
// gives that string's tail.
std::optional<std::string_view> string_table_lookup(ByteSpan table, std::uint32_t id);

}  // namespace morvane
