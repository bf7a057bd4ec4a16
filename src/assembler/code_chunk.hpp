// Code chunks: the data items of one statement kept with the position state they were
// assembled under, so that later passes can move and replay them; and the per-statement
// flags that the next chunk takes. Plain values, owned by one Assembler on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "context/data_item.hpp"
#include "context/memory_model.hpp"
#include "context/session_state.hpp"
#include "context/text_pool.hpp"
#include "expr/format_context.hpp"
#include "support/shared_text.hpp"
#include "support/stable_list.hpp"

namespace morvane {

// Kind of an expression item: 0 byte, 1 word low byte first, 2 word high byte first
// (the Z80N `push` of an immediate), 3 index displacement.
using OperandKind = ValueWidth;

// What the statement being processed asks of the chunk its items go into.
struct StatementFlags {
  std::optional<std::uint64_t> align;  // ALIGN request in bytes
  bool reads_location = false;         // a count expression reads `$`
  bool ends_flow = false;              // execution never falls through the instruction
  bool is_instruction = false;
  bool is_jump = false;  // jp, call, jr or djnz
  friend bool operator==(const StatementFlags&, const StatementFlags&) = default;
};

// Where a statement was written, for diagnostics of later passes and to restore its scope,
// as its readers see it. The column and the line counter of the file being read take 32
// bits, as no source file is long enough to need more; the line shown takes 64, as LINE
// may set it to any number.
struct ChunkSource {
  SharedText file;             // the file diagnostics show
  std::string_view line_text;  // the source line, kept in a ChunkSourceStore
  SharedText read_file;        // the file being read
  std::uint64_t line = 0;      // the line diagnostics show
  std::uint32_t scope = 0;     // index in the ChunkSourceStore's scopes
  std::uint32_t column = 0;
  std::uint32_t read_line = 0;  // the line counter of the file being read
  friend bool operator==(const ChunkSource&, const ChunkSource&) = default;
};

// A chunk's source as the store keeps it, in 20 bytes, as nearly every statement keeps one:
// the line text is a position in the store's lines, and the file shown, the file being read
// and the line shown are a place: the two files and how far the line shown lies from the
// line read. That distance is 0 but after LINE and in macro bodies, so consecutive sources
// mostly share their place.
struct KeptSource {
  static constexpr std::uint32_t kNoText = 0;
  static constexpr std::uint32_t kWideText = UINT32_MAX;  // the position is in the store's wide_lines

  std::uint32_t line_text = kNoText;  // 1 + the position of the source line in the store's lines
  std::uint32_t place = 0;            // index in the store's places
  std::uint32_t scope = 0;            // index in the store's scopes
  std::uint32_t column = 0;
  std::uint32_t read_line = 0;  // the line counter of the file being read
};
static_assert(sizeof(KeptSource) == 20);

// Where the sources of a run of statements lie.
struct SourcePlace {
  std::uint32_t file = 0;       // index in the store's files: the file diagnostics show
  std::uint32_t read_file = 0;  // the same for the file being read
  std::uint64_t line_offset = 0;  // the line shown less the line read, modulo 2^64
  friend bool operator==(const SourcePlace&, const SourcePlace&) = default;
};

// A scope as the store keeps it: its two names in the store's scope texts.
struct KeptScope {
  TextSpan module_path;
  TextSpan current_label;
};

// What a chunk was assembled under that changes rarely: the mapping of the slots, the
// `!virtual` block and target, the section and an ALIGN request. Consecutive chunks mostly
// share it, so it is kept once for a run of chunks.
struct ChunkSetting {
  SlotPages slot_pages = kDefaultSlotPages;
  std::uint64_t align = 0;  // ALIGN request in bytes; 0 for none
  std::optional<std::uint32_t> virtual_block;
  BankEntry virtual_target;  // the block's target page; kind Absent outside a block or without one
  std::optional<std::uint16_t> section;
  std::uint8_t paged_slots = 0;  // bit n: slot n was paged at run time
  friend bool operator==(const ChunkSetting&, const ChunkSetting&) = default;
};

// The labels that address a chunk's first byte: a run of the assembly's label list.
struct LabelRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct CodeChunk;

// The labels of a chunk, as views of the names kept in the chunk store.
class LabelTexts {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    iterator() = default;
    iterator(const TextStore* texts, const TextSpan* at) : texts_(texts), at_(at) {}
    std::string_view operator*() const { return texts_->text(*at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const TextStore* texts_ = nullptr;
    const TextSpan* at_ = nullptr;
  };
  using value_type = std::string_view;
  using const_iterator = iterator;

  LabelTexts(const TextStore& texts, std::span<const TextSpan> spans) : texts_(&texts), spans_(spans) {}
  iterator begin() const { return {texts_, spans_.data()}; }
  iterator end() const { return {texts_, spans_.data() + spans_.size()}; }
  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  std::string_view operator[](std::size_t i) const { return texts_->text(spans_[i]); }

 private:
  const TextStore* texts_;
  std::span<const TextSpan> spans_;
};

// What the chunks of an assembly share, and their labels. Consecutive statements mostly
// share their scope, place and setting, so each is kept once for a run of chunks; a chunk
// holds indexes into these lists. The labels of all chunks lie in one list, so that a chunk
// with labels owns no heap block of its own; chunks keep their runs and indexes wherever
// placement moves them.
struct ChunkSourceStore {
  LineStore lines;
  // The positions in `lines` that take more than 32 bits, by source index: none but in an
  // assembly of gigabytes of source lines.
  std::unordered_map<std::uint32_t, LineStore::Position> wide_lines;
  // The names of each scope; a module path is kept once for the run of scopes it is in. A
  // new label is a new scope, and they number thousands.
  TextStore scope_texts;
  StableList<KeptScope, 1024> scopes;
  StableList<SourcePlace, 256> places;  // in blocks: a macro body line takes a place of its own
  StableList<KeptSource, 1024> sources;
  std::vector<SharedText> files;  // each file name once
  std::unordered_map<std::string_view, std::uint32_t> file_ids;
  std::vector<ChunkSetting> settings{ChunkSetting{}};  // the first: the setting of a chunk made bare
  // The labels of all chunks, their names in one text store: a label costs its name and
  // eight bytes, where a string would take 32 and a block of its own for a long name.
  TextStore label_texts;
  std::vector<TextSpan> labels;
  // The indexes of the file names of the last source kept: names change rarely.
  std::uint32_t last_file = UINT32_MAX;
  std::uint32_t last_read_file = UINT32_MAX;
  std::uint32_t last_body_file = UINT32_MAX;  // of a macro body line
  // The last place a caller kept, compared with the next without a look into the list.
  struct PlaceMemo {
    std::uint32_t id = UINT32_MAX;
    SourcePlace place;
  };
  PlaceMemo last_place;
  PlaceMemo last_body_place;  // of a macro body line

  // The index of the scope, added when it differs from the last one kept.
  std::uint32_t scope_id(const ScopeNames& scope) {
    if (!scopes.empty()) {
      const KeptScope& last = scopes.back();
      if (same_text(scope_texts.text(last.current_label), scope.current_label) &&
          same_text(scope_texts.text(last.module_path), scope.module_path))
        return static_cast<std::uint32_t>(scopes.size() - 1);
    }
    return add_scope(scope);
  }
  // Sets `scope` to the names of a scope kept, reusing its room.
  void load_scope(std::uint32_t id, ScopeNames& scope) const {
    scope.module_path.assign(scope_texts.text(scopes[id].module_path));
    scope.current_label.assign(scope_texts.text(scopes[id].current_label));
  }
  // The index of the place, tried first at `last`, the place this caller kept before.
  std::uint32_t place_id(PlaceMemo& last, const SourcePlace& place) {
    if (last.id != UINT32_MAX && last.place == place) return last.id;
    places.push_back(place);
    last = PlaceMemo{static_cast<std::uint32_t>(places.size() - 1), place};
    return last.id;
  }
  // Keeps the line text of `source`, the source at `index`.
  void set_line_text(KeptSource& source, std::uint32_t index, std::string_view text) {
    if (text.empty()) {
      source.line_text = KeptSource::kNoText;
      return;
    }
    const LineStore::Position at = lines.keep(text);
    if (at < KeptSource::kWideText - 1) source.line_text = static_cast<std::uint32_t>(at + 1);
    else keep_wide_line(source, index, at);
  }
  std::string_view line_text(std::uint32_t index) const;
  // The file shown and the line shown of a source kept.
  const SharedText& shown_file(const KeptSource& source) const { return files[places[source.place].file]; }
  std::uint64_t shown_line(const KeptSource& source) const {
    return source.read_line + places[source.place].line_offset;
  }
  // The index of the setting, added when it differs from the last one kept.
  std::uint32_t setting_id(const ChunkSetting& setting) {
    if (settings.empty() || settings.back() != setting) settings.push_back(setting);
    return static_cast<std::uint32_t>(settings.size() - 1);
  }
  // The index of a file name, tried first at `last`, the index this caller found before.
  std::uint32_t file_id(std::uint32_t& last, const std::string& name);

  // Adds the waiting labels to the end of the list; `waiting` is left empty with its room.
  LabelRun take_labels(std::vector<std::string>& waiting) {
    const LabelRun run{static_cast<std::uint32_t>(labels.size()), static_cast<std::uint32_t>(waiting.size())};
    for (const std::string& label : waiting) labels.push_back(label_texts.append(label));
    waiting.clear();
    return run;
  }
  LabelTexts labels_of(LabelRun run) const {
    return LabelTexts(label_texts, std::span<const TextSpan>(labels).subspan(run.first, run.count));
  }

  // The chunk's setting, and its source as its readers see it (the chunk must have one).
  inline const ChunkSetting& setting_of(const CodeChunk& chunk) const;
  inline const KeptSource& kept_source_of(const CodeChunk& chunk) const;
  ChunkSource source_of(const CodeChunk& chunk) const;

 private:
  std::uint32_t add_scope(const ScopeNames& scope);
  void keep_wide_line(KeptSource& source, std::uint32_t index, LineStore::Position at);
};

// The items of a chunk. Most statements are a few plain bytes: those stay in place, so
// that their chunk owns no heap block and replays as a plain copy; any other list is kept
// in a heap block of its own size. The plain bytes a list begins with (an instruction's
// opcode before its operand, or the bytes of a data table) are packed in the head of that
// block, however many, rather than kept as items each. Either form takes 16 bytes, as a
// chunk is made for nearly every statement.
class ChunkItems {
 public:
  static constexpr std::size_t kInlineBytes = 7;

  ChunkItems() = default;
  ChunkItems(std::vector<DataItem> items) { assign(std::move(items)); }
  ChunkItems(const ChunkItems& other) { copy_from(other); }
  ChunkItems(ChunkItems&& other) noexcept { take(other); }
  ChunkItems& operator=(const ChunkItems& other) {
    if (this != &other) {
      release();
      copy_from(other);
    }
    return *this;
  }
  ChunkItems& operator=(ChunkItems&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~ChunkItems() { release(); }

  void assign(std::vector<DataItem> items) { move_from(items); }
  // The same for a list whose storage its owner keeps for reuse: the items are moved out into
  // storage of their own size, and `items` keeps its room.
  void move_from(std::vector<DataItem>& items);
  // Appends one item; plain bytes stay in place while they fit.
  void emplace_back(DataItem item);
  // Room for a list of `count` items, when more than fit in place.
  void reserve(std::size_t count) {
    if (count > kInlineBytes) grow_list(count);
  }
  void clear() {
    release();
    bytes_ = {};
  }

  bool empty() const { return size_ == 0 && lead_bytes().empty(); }
  // The plain bytes kept in place; empty when the items are a list.
  std::span<const std::uint8_t> plain_bytes() const {
    return in_place() ? std::span<const std::uint8_t>(bytes_.data(), size_) : std::span<const std::uint8_t>();
  }
  // The plain bytes a list begins with, written before list(); empty for bytes kept in place.
  std::span<const std::uint8_t> lead_bytes() const {
    if (in_place()) return {};
    return {block_ + kCountSize, lead_count()};
  }
  // The items of a list after its lead bytes; empty when the items are plain bytes kept in place.
  std::span<const DataItem> list() const {
    return in_place() ? std::span<const DataItem>() : std::span<const DataItem>(items(), size_);
  }
  // The items of either form as a list, for code that is not on a hot path.
  std::vector<DataItem> to_vector() const;

 private:
  // A list's block begins with its head: the count of lead bytes, the bytes, and padding up to
  // the alignment of the items that follow.
  static constexpr std::size_t kCountSize = sizeof(std::uint32_t);
  static_assert(alignof(DataItem) <= 8);
  static constexpr std::size_t head_size(std::size_t lead) { return (kCountSize + lead + 7) / 8 * 8; }
  static std::size_t block_size(std::size_t lead, std::size_t room) {
    return head_size(lead) + room * sizeof(DataItem);
  }

  bool in_place() const { return room_ == 0; }
  std::uint32_t lead_count() const {
    std::uint32_t count;
    std::memcpy(&count, block_, kCountSize);
    return count;
  }
  DataItem* items() const { return reinterpret_cast<DataItem*>(block_ + head_size(lead_count())); }
  // Keeps plain bytes that fit in place; false, with nothing kept, for any other list.
  bool keep_in_place(std::span<const DataItem> items);
  // Makes the items an empty list with room for `lead` bytes in its head and `room` items;
  // gives where the lead bytes go.
  std::uint8_t* make_list(std::size_t lead, std::size_t room);
  // Makes the items a list with room for `room` items; bytes kept in place become its lead.
  void grow_list(std::size_t room);
  void release() {
    if (!in_place()) free_list();
    size_ = 0;
  }
  void free_list();
  void copy_from(const ChunkItems& other);
  void take(ChunkItems& other) {
    if (other.in_place()) bytes_ = other.bytes_;
    else block_ = other.block_;
    size_ = std::exchange(other.size_, 0);
    room_ = std::exchange(other.room_, 0);
  }

  // The bytes in place while room_ is 0; else a heap block: its head of lead bytes, then
  // room for room_ items, size_ of them made.
  union {
    std::array<std::uint8_t, 8> bytes_{};
    std::uint8_t* block_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t room_ = 0;
};
static_assert(sizeof(ChunkItems) == 16);

// One statement's items with the position state they were made under. A chunk is made for
// most statements, so what is rarely set lives in the ChunkSourceStore, found by index.
struct CodeChunk {
  static constexpr std::uint32_t kNoSource = UINT32_MAX;

  ChunkItems items;
  LabelRun labels;  // qualified labels that address the first byte, in the ChunkSourceStore
  std::uint64_t pc = 0;
  std::uint64_t phys = 0;
  std::uint64_t asmpc = 0;
  std::uint32_t index = 0;
  std::uint32_t source = kNoSource;  // index in the ChunkSourceStore's sources
  std::uint32_t setting = 0;         // index in the ChunkSourceStore's settings
  // Bits of one byte: as whole bytes they would take the chunk past 64 bytes.
  bool reads_location : 1 = false;
  bool ends_flow : 1 = false;
  bool is_jump : 1 = false;
  bool pc_moved : 1 = false;
  bool phys_moved : 1 = false;
  bool before_first_org : 1 = false;
  bool in_module : 1 = false;

  bool has_source() const { return source != kNoSource; }
};

static_assert(sizeof(CodeChunk) <= 64);

const ChunkSetting& ChunkSourceStore::setting_of(const CodeChunk& chunk) const { return settings[chunk.setting]; }
const KeptSource& ChunkSourceStore::kept_source_of(const CodeChunk& chunk) const { return sources[chunk.source]; }

// The chunks of an assembly in statement order; growth moves none of them.
using ChunkList = StableList<CodeChunk>;

// Byte size of a list of items as the writer places them.
std::uint64_t data_items_size(std::span<const DataItem> items);
inline std::uint64_t data_items_size(const std::vector<DataItem>& items) {
  return data_items_size(std::span<const DataItem>(items));
}
inline std::uint64_t data_items_size(const ChunkItems& items) {
  return items.plain_bytes().size() + items.lead_bytes().size() + data_items_size(items.list());
}

// The items of one statement as a data directive makes them, one element after another.
// Wherever a statement is placed, in either pass, its first byte at or past the top of memory
// stops the writing, and no top lies past kAddressSpaceEnd: an item that starts more than
// kAddressSpaceEnd bytes into the statement is never written. Such items are not kept; Fill
// items of their size stand in for them, so that the statement measures the same, and the
// first expression among them is kept, so that the list is still told from one of literals.
class StatementItems {
 public:
  void add(DataItem item);
  // The items, with the stand-ins at the end; the builder is left empty.
  std::vector<DataItem> take();

 private:
  std::vector<DataItem> items_;
  std::uint64_t size_ = 0;       // bytes of every item added
  std::uint64_t unwritten_ = 0;  // bytes of the items not kept
  bool unwritten_expression_ = false;
};

// Writes the items at the current position, as emit_data_items writes them as a list.
Result<void, AsmDiagnostic> emit_chunk_items(Emitter& emitter, const ChunkItems& items, AssemblerContext& context,
                                             Diagnostics& warnings, std::int64_t pass);

}  // namespace morvane
