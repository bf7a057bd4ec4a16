/*
 * Stores the data items of statements compactly, together with the source each chunk came from.
 * Items are gathered per statement, with a limit on what is kept past the end of the address
 * space, and a chunk then holds them either as a few bytes in place or in one heap block. That
 * block has a count, the leading plain bytes and then the remaining items, so code that reads or
 * frees it must work from the same count and room. Sources refer to shared file names, scopes and
 * line texts by index, so entries of those tables must keep their places.
 */
#include "assembler/code_chunk.hpp"

#include <algorithm>
#include <iterator>
#include <memory>

namespace morvane {

namespace {

// The position of an item kind in DataItem.
template <class T, std::size_t I = 0>
constexpr std::size_t index_in_items() {
  // The search runs at compile time; a type that is not an alternative of DataItem runs past the
  // last one and fails to compile.
  if constexpr (std::is_same_v<std::variant_alternative_t<I, DataItem>, T>) return I;
  else return index_in_items<T, I + 1>();
}
template <class T>
constexpr std::size_t variant_index = index_in_items<T>();

}  // namespace

std::uint64_t data_items_size(std::span<const DataItem> items) {
  // A switch on the kind, not a visit: this runs several times for every chunk.
  std::uint64_t size = 0;
  // A Byte, a Word and a Fill of 10 add up to 1 + 2 + 10 = 13. Kinds without a case add nothing.
  for (const DataItem& item : items) {
    switch (item.index()) {
      case variant_index<item::Byte>: size += 1; break;
      case variant_index<item::Word>: size += 2; break;
      case variant_index<item::Fill>: size += std::get_if<item::Fill>(&item)->count; break;
      case variant_index<item::FillExpr>: size += std::get_if<item::FillExpr>(&item)->count; break;
      case variant_index<item::Value>: {
        const ValueWidth width = std::get_if<item::Value>(&item)->width;
        size += (width == ValueWidth::Word || width == ValueWidth::WordHighFirst) ? 2 : 1;
        break;
      }
      case variant_index<item::Relative>: size += 1; break;
      case variant_index<item::Skip>: size += std::get_if<item::Skip>(&item)->count; break;
      default: break;
    }
  }
  return size;
}

bool ChunkItems::keep_in_place(std::span<const DataItem> items) {
  // Whatever was held goes first, even if the new items turn out not to fit. move_from relies on
  // this, because make_list overwrites the block pointer without freeing the old block.
  release();
  if (items.size() > kInlineBytes) return false;
  // The bytes are gathered in a local array, so a later item that is not a byte leaves no
  // half-filled result behind.
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto* byte = std::get_if<item::Byte>(&items[i]);
    if (byte == nullptr) return false;
    bytes[i] = byte->value;
  }
  bytes_ = bytes;
  size_ = static_cast<std::uint32_t>(items.size());
  return true;
}

namespace {

// How many of the items, from the first, are plain bytes that a list's head can take: never
// all of them, so that a list keeps at least one item of its own.
std::size_t leading_bytes(std::span<const DataItem> items) {
  // The list must not be empty, or the subtraction would wrap; move_from ensures this, as an empty
  // list is already kept in place. The upper limit is what the block's 32-bit count can hold.
  // Twenty plain bytes give a lead of 19 and one listed item.
  const std::size_t most = std::min<std::size_t>(items.size() - 1, UINT32_MAX);
  std::size_t lead = 0;
  while (lead < most && std::holds_alternative<item::Byte>(items[lead])) ++lead;
  return lead;
}

}  // namespace

// Returns where the lead bytes go. Both they and the item slots are still uninitialised: the
// caller fills in the bytes, constructs the items and only then raises size_, which until then
// says that no item exists.
std::uint8_t* ChunkItems::make_list(std::size_t lead, std::size_t room) {
  auto* const block = static_cast<std::uint8_t*>(::operator new(block_size(lead, room)));
  const auto count = static_cast<std::uint32_t>(lead);
  std::memcpy(block, &count, kCountSize);
  block_ = block;
  size_ = 0;
  room_ = static_cast<std::uint32_t>(room);
  return block + kCountSize;
}

void ChunkItems::move_from(std::vector<DataItem>& items) {
  if (keep_in_place(items)) return;
  const std::size_t lead = leading_bytes(items);
  std::uint8_t* const bytes = make_list(lead, items.size() - lead);
  for (std::size_t i = 0; i < lead; ++i) bytes[i] = std::get_if<item::Byte>(&items[i])->value;
  // The slots are raw memory, so the items are constructed there and not assigned. For Byte, Byte,
  // Value the lead is 2 and one item is moved.
  std::uninitialized_move(items.begin() + static_cast<std::ptrdiff_t>(lead), items.end(), this->items());
  size_ = static_cast<std::uint32_t>(items.size() - lead);
}

void ChunkItems::emplace_back(DataItem item) {
  const auto* byte = std::get_if<item::Byte>(&item);
  if (in_place() && byte != nullptr && size_ < kInlineBytes) {
    bytes_[size_++] = byte->value;
    return;
  }
  // Reached when the new item is not a byte or the in-place bytes are full. The list starts with
  // room for one item and doubles from there: 1, 2, 4.
  if (in_place()) grow_list(1);  // the bytes so far become the lead
  else if (size_ == room_) grow_list(2 * std::size_t{room_});
  std::construct_at(items() + size_, std::move(item));
  ++size_;
}

void ChunkItems::grow_list(std::size_t room) {
  // Room never shrinks, and a request that already fits changes nothing.
  if (room <= room_) return;
  if (in_place()) {  // the bytes so far become the lead
    // Bytes and count are copied out first, because make_list resets size_ and switches this
    // object to the block.
    const std::array<std::uint8_t, 8> bytes = bytes_;
    const std::size_t lead = size_;
    std::copy_n(bytes.begin(), lead, make_list(lead, room));
    return;
  }
  const std::size_t lead = lead_count();
  // The lead is fixed once a block exists, so a larger block takes the count and lead bytes over
  // unchanged and only the items are moved. The old block is freed with the old room, which is why
  // room_ changes last.
  auto* const block = static_cast<std::uint8_t*>(::operator new(block_size(lead, room)));
  std::copy_n(block_, head_size(lead), block);
  auto* const list = reinterpret_cast<DataItem*>(block + head_size(lead));
  std::uninitialized_move(items(), items() + size_, list);
  std::destroy_n(items(), size_);
  ::operator delete(block_, block_size(lead, room_));
  block_ = block;
  room_ = static_cast<std::uint32_t>(room);
}

void ChunkItems::free_list() {
  // The lead count is stored in the block itself, so it is read before the block is freed; the
  // sized delete needs it.
  const std::size_t lead = lead_count();
  std::destroy_n(items(), size_);
  ::operator delete(block_, block_size(lead, room_));
  bytes_ = {};
  room_ = 0;
}

// Overwrites this object's fields without freeing anything, so it must not own a block when this
// is called.
void ChunkItems::copy_from(const ChunkItems& other) {
  bytes_ = other.in_place() ? other.bytes_ : std::array<std::uint8_t, 8>{};
  size_ = other.in_place() ? other.size_ : 0;
  room_ = 0;
  if (other.in_place()) return;
  const std::span<const std::uint8_t> lead = other.lead_bytes();
  // Room for at least one item is asked for even when the other list is empty, because
  // emplace_back grows by doubling and twice 0 would stay 0.
  std::copy(lead.begin(), lead.end(), make_list(lead.size(), std::max<std::size_t>(other.size_, 1)));
  std::uninitialized_copy_n(other.items(), other.size_, items());
  size_ = other.size_;
}

// An item that starts within the address space is kept whole. Past it, the first expression is
// still kept, while literals and later expressions only add to a byte count, so a huge statement
// does not build a huge list. Two Words and one Value out there leave the Value and a count of 4.
void StatementItems::add(DataItem item) {
  const std::uint64_t start = size_;
  const std::uint64_t size = data_items_size(std::span<const DataItem>(&item, 1));
  size_ += size;
  if (start <= static_cast<std::uint64_t>(kAddressSpaceEnd)) {
    items_.push_back(std::move(item));
    return;
  }
  const bool literal = std::holds_alternative<item::Byte>(item) || std::holds_alternative<item::Word>(item) ||
                       std::holds_alternative<item::Fill>(item) || std::holds_alternative<item::Skip>(item);
  if (!literal && !unwritten_expression_) {
    unwritten_expression_ = true;
    items_.push_back(std::move(item));
    return;
  }
  unwritten_ += size;
}

std::vector<DataItem> StatementItems::take() {
  for (; unwritten_ > 0;) {
    // A Fill holds a 32-bit count, so a larger rest is split: 5,000,000,000 bytes become fills of
    // 4,294,967,295 and 705,032,705. The total size stays that of the added items.
    const std::uint64_t count = std::min<std::uint64_t>(unwritten_, UINT32_MAX);
    items_.emplace_back(item::Fill{static_cast<std::uint32_t>(count), 0});
    unwritten_ -= count;
  }
  // Together with the exchange below, this leaves the object empty and ready for the next
  // statement.
  size_ = 0;
  unwritten_expression_ = false;
  return std::exchange(items_, {});
}

Result<void, AsmDiagnostic> emit_chunk_items(Emitter& emitter, const ChunkItems& items, AssemblerContext& context,
                                             Diagnostics& warnings, std::int64_t pass) {
  // Only a chunk held in place, or an empty one, has neither list nor lead and can take the plain
  // byte route.
  if (!items.list().empty() || !items.lead_bytes().empty())
    return emit_data_items(emitter, items.lead_bytes(), items.list(), context, warnings, pass);
  return emit_plain_bytes(emitter, items.plain_bytes(), context, warnings, pass);
}

std::uint32_t ChunkSourceStore::file_id(std::uint32_t& last, const std::string& name) {
  // `last` is the caller's memory of its previous answer, which spares the map lookup for runs of
  // statements from one file. The bounds check covers a value that is no valid id yet.
  if (last < files.size() && files[last].str() == name) return last;
  // A name seen before comes back at the end of an include or a macro body.
  if (auto known = file_ids.find(name); known != file_ids.end()) return last = known->second;
  files.emplace_back(name);
  last = static_cast<std::uint32_t>(files.size() - 1);
  file_ids.emplace(files.back().str(), last);  // the view into the shared text stays put
  return last;
}

// Only the scope added just before is compared, so going from module A to B and back to A stores
// the text of A again.
std::uint32_t ChunkSourceStore::add_scope(const ScopeNames& scope) {
  KeptScope kept;
  // Scopes follow labels; the module changes far less often.
  if (!scopes.empty() && same_text(scope_texts.text(scopes.back().module_path), scope.module_path))
    kept.module_path = scopes.back().module_path;
  else kept.module_path = scope_texts.append(scope.module_path);
  kept.current_label = scope_texts.append(scope.current_label);
  scopes.push_back(kept);
  return static_cast<std::uint32_t>(scopes.size() - 1);
}

void ChunkSourceStore::keep_wide_line(KeptSource& source, std::uint32_t index, LineStore::Position at) {
  // The marker and the table entry belong together: line_text sees the marker and then looks the
  // position up under the same index.
  source.line_text = KeptSource::kWideText;
  wide_lines[index] = at;
}

std::string_view ChunkSourceStore::line_text(std::uint32_t index) const {
  const std::uint32_t at = sources[index].line_text;
  if (at == KeptSource::kNoText) return {};
  // Ordinary positions are stored one higher, so a stored 1 means position 0.
  return lines.text(at == KeptSource::kWideText ? wide_lines.at(index) : at - 1);
}

ChunkSource ChunkSourceStore::source_of(const CodeChunk& chunk) const {
  const KeptSource& kept = kept_source_of(chunk);
  const SourcePlace& place = places[kept.place];
  ChunkSource source;
  source.file = files[place.file];
  // Takes the index and not the kept record, because the positions of wide lines are filed under
  // the index.
  source.line_text = line_text(chunk.source);
  source.read_file = files[place.read_file];
  source.line = shown_line(kept);
  source.scope = kept.scope;
  source.column = kept.column;
  source.read_line = kept.read_line;
  return source;
}

std::vector<DataItem> ChunkItems::to_vector() const {
  std::vector<DataItem> items;
  for (std::uint8_t value : plain_bytes()) items.emplace_back(item::Byte{value});
  // Lead bytes stood before the listed items, so adding them first restores the original order.
  for (std::uint8_t value : lead_bytes()) items.emplace_back(item::Byte{value});
  const std::span<const DataItem> kept = list();
  items.insert(items.end(), kept.begin(), kept.end());
  return items;
}

}  // namespace morvane
