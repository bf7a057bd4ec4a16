/*
 * Keeps each text once in a growing byte buffer and finds it again through an open-addressed hash
 * index. Interning probes the index from the text's hash; on a miss it appends the text and a NUL,
 * then fills the free slot where the probe stopped. Any growth comes before that probe, because
 * resizing moves the slots. Reading a text back by id needs only the bytes, not the index.
 */
#include "objfile/string_table.hpp"

#include <algorithm>
#include <cstring>

#include "support/text_hash.hpp"
#include "support/utf8.hpp"

namespace morvane {

StringTable string_table_new() {
  StringTable table;
  // Takes offset 0, so no interned text can get id 0, the mark of a free slot.
  table.bytes.push_back(0);
  return table;
}

namespace {

// The index keeps the low half of the shared text hash: ids do not depend on it, only where
// a text's slot is.
std::uint32_t slot_hash(std::string_view text) { return static_cast<std::uint32_t>(text_hash(text)); }

bool slot_holds(const StringTable& table, const StringIndexSlot& slot, std::uint32_t hash,
                std::string_view text) {
  // Equal lengths are checked before the memcmp, so it reads no further than the stored text.
  return slot.hash == hash && slot.length == text.size() &&
         std::memcmp(table.bytes.data() + slot.id, text.data(), text.size()) == 0;
}

// Puts a slot into an index with room for it.
void index_insert(std::vector<StringIndexSlot>& index, const StringIndexSlot& slot) {
  const std::size_t mask = index.size() - 1;
  // Linear probing that wraps through the mask: in 64 slots, hash 130 starts at slot 2. It ends
  // only because the index always has a free slot.
  for (std::size_t at = slot.hash & mask;; at = (at + 1) & mask) {
    if (index[at].id == 0) {
      index[at] = slot;
      return;
    }
  }
}

// The index made `size` slots long (a power of two), its slots put in again.
void index_resize(StringTable& table, std::size_t size) {
  // A slot's place depends on the mask, so each is put in afresh; the stored hash saves reading
  // the texts again.
  std::vector<StringIndexSlot> grown(size);
  for (const StringIndexSlot& slot : table.index)
    if (slot.id != 0) index_insert(grown, slot);
  table.index = std::move(grown);
}

void index_grow(StringTable& table) { index_resize(table, table.index.empty() ? 64 : table.index.size() * 2); }

}  // namespace

void string_table_reserve(StringTable& table, std::size_t texts, std::size_t bytes) {
  // The extra `texts` bytes are the NULs, one after each text.
  table.bytes.reserve(table.bytes.size() + bytes + texts);
  const std::size_t wanted = table.indexed + texts;
  // Counts every text as new. From an empty index, 47 texts fit 64 slots (48 * 4 = 192 = 64 * 3),
  // while 48 need 128.
  std::size_t size = table.index.empty() ? 64 : table.index.size();
  while ((wanted + 1) * 4 > size * 3) size *= 2;
  if (size != table.index.size()) index_resize(table, size);
}

std::uint32_t string_table_intern(StringTable& table, std::string_view text) {
  if (text.empty()) return 0;
  // Also true for an empty index (4 > 0), so the mask below never comes from size 0.
  if ((table.indexed + 1) * 4 > table.index.size() * 3) index_grow(table);
  const std::uint32_t hash = slot_hash(text);
  const std::size_t mask = table.index.size() - 1;
  std::size_t at = hash & mask;
  for (; table.index[at].id != 0; at = (at + 1) & mask)
    if (slot_holds(table, table.index[at], hash, text)) return table.index[at].id;
  // Read before the append, so it is the offset of the text's first byte.
  const auto id = static_cast<std::uint32_t>(table.bytes.size());
  put_bytes(table.bytes, as_bytes(text));
  table.bytes.push_back(0);
  table.index[at] = StringIndexSlot{hash, static_cast<std::uint32_t>(text.size()), id};
  ++table.indexed;
  return id;
}

std::optional<std::string_view> string_table_lookup(ByteSpan table, std::uint32_t id) {
  if (id >= table.size()) return std::nullopt;
  const auto start = table.begin() + id;
  const auto nul = std::find(start, table.end(), std::uint8_t{0});
  if (nul == table.end()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(&*start), static_cast<std::size_t>(nul - start));
  if (!utf8_is_valid(text)) return std::nullopt;
  return text;
}

}  // namespace morvane
