/*
 * Encodes an object model into record payloads, and the whole object into either a container of
 * separate records or the finished bytes of a file. The put_ functions append one payload to a
 * buffer, and the encode_ functions wrap them to return a payload on its own. Both whole-object
 * functions first ask model_fault whether the counts and sizes fit their fields, then walk
 * each_record, which alone decides the order of the records. The encode_ functions make no such
 * check, so their callers must keep to the same limits.
 */
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "objfile/object_model.hpp"

namespace morvane {

namespace {

// Ties a payload to its section by index; the second 16-bit field is written as zero.
void put_section_prefix(ByteVector& out, std::uint16_t section) {
  put_u16(out, section);
  put_u16(out, 0);
}

// Little-endian fields stored one after another into room already sized for them.
class InPlace {
 public:
  // The cursor knows no end: the caller must have sized the room for everything it will put.
  explicit InPlace(std::uint8_t* at) : at_(at) {}
  template <class T>
  void put(T value) {
    using U = std::make_unsigned_t<T>;
    // The field may lie at any address, so it is copied with memcpy rather than stored through a
    // cast pointer.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at_, &value, sizeof(T));  // one store on a little-endian machine
      at_ += sizeof(T);
    } else {
      // Lowest byte first: the 16-bit value 0x1234 is stored as 0x34, 0x12. The cast to the
      // unsigned type keeps a negative value's bits for the shifts.
      for (std::size_t i = 0; i < sizeof(T); ++i) *at_++ = static_cast<std::uint8_t>(static_cast<U>(value) >> (8 * i));
    }
  }
  void zeros(std::size_t count) {
    std::memset(at_, 0, count);
    at_ += count;
  }
  const std::uint8_t* at() const { return at_; }

 private:
  std::uint8_t* at_;
};

// A table: its header, then each entry by `put_entry`. The room is sized once and each
// entry's fields are stored in place: an object holds a symbol for every name it defines or
// imports, and a record for every relocation and line.
template <class Entry, class PutEntry>
void put_table(ByteVector& out, std::span<const Entry> entries, std::uint16_t entry_size, PutEntry put_entry) {
  // The entry size goes into the header as well as into the room below, so `put_entry` must store
  // exactly that many bytes per entry. An empty table is just its header.
  put_table_header(out, static_cast<std::uint32_t>(entries.size()), entry_size);
  const std::size_t first = out.size();
  out.resize(first + entries.size() * entry_size);
  // The pointer is taken after the resize, which may move the buffer. For the same reason
  // `put_entry` must write through the cursor and never append to `out`.
  InPlace in(out.data() + first);
  for (const auto& entry : entries) put_entry(in, entry);
  // Catches, in builds with assertions, a field added to an entry without its size constant being
  // changed.
  assert(in.at() == out.data() + out.size());
}

void put_operand(ByteVector& out, const TestOperand& operand) {
  // The tag is the position of the alternative in the variant, so the alternatives must stay in
  // the order of TestOperandTag.
  put_u8(out, static_cast<std::uint8_t>(operand.index()));
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, TestNumber>) {
          put_i64(out, value.value);
        } else if constexpr (std::is_same_v<T, TestSymbol>) {
          put_u32(out, value.symbol);
          put_i32(out, value.offset);
        } else if constexpr (std::is_same_v<T, TestString>) {
          put_u32(out, value.text);
        } else if constexpr (std::is_same_v<T, TestPhysical>) {
          put_u32(out, value.address);
        } else {
          // A new alternative that has no branch above stops the build here instead of being
          // written as a byte block.
          static_assert(std::is_same_v<T, TestBytes>);
          // The length goes first because the block has no end mark; model_fault has refused
          // lengths that 32 bits cannot hold.
          put_u32(out, static_cast<std::uint32_t>(value.bytes.size()));
          put_bytes(out, value.bytes);
        }
      },
      operand);
}

// Why the model cannot be written, or nothing.
std::optional<std::string> model_fault(const ObjectModel& object) {
  // At most 65535 sections leaves 65534 as the highest index, so no real section gets 0xFFFF,
  // which means no section.
  if (object.sections.size() > kNoSection)
    return fmt::format("{} sections, and an object holds at most {}", object.sections.size(), kNoSection);
  if (object.symbols.size() > std::numeric_limits<std::uint32_t>::max()) return "too many symbols";
  for (const auto& test : object.tests)
    for (const auto& step : test.steps) {
      // The operand count is stored in one byte; 256 operands would be written as a count of 0.
      if (step.operands.size() > 255) return "a test step has more than 255 operands";
      for (const auto& operand : step.operands)
        if (const auto* block = std::get_if<TestBytes>(&operand);
            block && block->bytes.size() > std::numeric_limits<std::uint32_t>::max())
          return "a test step's byte block is 4 GiB or more";
    }
  if (object.screen) {
    const auto& screen = *object.screen;
    if (screen.pixels.size() > std::numeric_limits<std::uint32_t>::max())
      return "the screen's pixel data is 4 GiB or more";
    // The palette and the copper list are written without a length, so only their exact sizes let
    // a reader find where each ends.
    if (screen.palette && screen.palette->size() != kScreenPaletteSize)
      return fmt::format("a screen palette of {} bytes", screen.palette->size());
    if (screen.copper && screen.copper->size() != kScreenCopperSize)
      return fmt::format("a screen copper list of {} bytes", screen.copper->size());
  }
  // An option's length is a 16-bit field.
  for (const auto& option : object.build_options)
    if (option.bytes.size() > 0xFFFF) return fmt::format("a build option of {} bytes", option.bytes.size());
  return std::nullopt;
}

void add(ObjContainer& container, RecordKind kind, bool must_understand, ByteVector payload) {
  container.records.push_back({static_cast<std::uint16_t>(kind), must_understand, std::move(payload)});
}

}  // namespace

// The page size must divide 65536 evenly. Pages of 16384 bytes give four slots, starting at 0,
// 16384, 32768 and 49152.
PageSpaceRecord page_space_record(std::uint32_t machine_name, std::uint32_t page_size,
                                  std::uint16_t page_count) {
  // The slot count is one byte: pages of at least 512 bytes.
  assert(page_size >= 512 && page_size <= 65536 && 65536 % page_size == 0);
  PageSpaceRecord record{machine_name, page_size, page_count, {}};
  // The counter is 32 bits wide so that it can reach 65536 and end the loop; a 16-bit one would
  // wrap to 0 and go on for ever. Each start stored is below 65536, so the cast loses nothing.
  for (std::uint32_t start = 0; start < 65536; start += page_size)
    record.slot_starts.push_back(static_cast<std::uint16_t>(start));
  return record;
}

namespace {

// The payload encoders append to the bytes they are given: a payload is written where the
// object's file will hold it, or into a vector of its own for a record on its own.

void put_source(ByteVector& out, const SourceRecord& source) {
  put_u32(out, source.main_file);
  put_zeros(out, 16);
  put_u32(out, source.producer);
}

void put_page_space(ByteVector& out, const PageSpaceRecord& page_space) {
  assert(page_space.slot_starts.size() <= 255);
  put_u32(out, page_space.machine_name);
  put_u32(out, page_space.page_size);
  put_u16(out, page_space.page_count);
  put_u8(out, static_cast<std::uint8_t>(page_space.slot_starts.size()));
  // The zero byte brings the fixed part to 12 bytes (4 + 4 + 2 + 1 + 1), and the slot starts
  // follow it.
  put_u8(out, 0);
  for (std::uint16_t start : page_space.slot_starts) put_u16(out, start);
}

// The section's own index is not in the payload: other records refer to a section by its place
// among the Section records. The fields take 24 bytes, with the zero byte putting the region at
// offset 20.
void put_section(ByteVector& out, const SectionEntry& section) {
  put_u32(out, section.name);
  put_u32(out, section.size);
  put_u32(out, section.flags);
  put_u8(out, section.align_log2);
  put_u8(out, static_cast<std::uint8_t>(section.placement));
  put_u16(out, section.page);
  put_u16(out, section.address);
  put_u8(out, section.window_slot);
  put_u8(out, 0);
  put_u32(out, section.region);
}

// No byte count is stored; the content runs to the end of the payload, whose length the record
// header gives.
void put_content(ByteVector& out, std::uint16_t section, ByteSpan bytes) {
  put_section_prefix(out, section);
  put_bytes(out, bytes);
}

// InPlace::put stores as many bytes as the field's type has, so changing a type in SymbolEntry
// changes the file's layout. The explicit casts fix the width of the value at eight bytes and turn
// the enums into single bytes.
void put_symbols(ByteVector& out, std::span<const SymbolEntry> symbols) {
  put_table(out, symbols, kSymbolEntrySize, [](InPlace& out, const SymbolEntry& symbol) {
    out.put(symbol.name);
    out.put(static_cast<std::uint64_t>(symbol.value));
    out.put(symbol.reserved);
    out.put(symbol.section);
    out.put(static_cast<std::uint8_t>(symbol.kind));
    out.put(static_cast<std::uint8_t>(symbol.binding));
    out.put(symbol.flags);
    out.put(symbol.file);
    out.put(symbol.line);
    // The entry size is fixed, so every symbol must carry the same number of name parts.
    for (std::uint32_t part : symbol.name_parts) out.put(part);
  });
}

void put_relocs(ByteVector& out, std::uint16_t section, std::span<const RelocEntry> relocs) {
  put_section_prefix(out, section);
  put_table(out, relocs, kRelocEntrySize, [](InPlace& out, const RelocEntry& reloc) {
    out.put(reloc.offset);
    out.put(reloc.target);
    out.put(reloc.addend);
    out.put(static_cast<std::uint8_t>(reloc.kind));
    out.put(reloc.flags);
    // The type is spelled out because it sets the width: a plain 0 is an int and would take four
    // bytes on common platforms, pushing every later entry out of place.
    out.put(std::uint16_t{0});
  });
}

void put_reloc_diffs(ByteVector& out, std::uint16_t section, std::span<const RelocDiffEntry> diffs) {
  put_section_prefix(out, section);
  put_table(out, diffs, kRelocDiffEntrySize, [](InPlace& out, const RelocDiffEntry& diff) {
    out.put(diff.offset);
    out.put(diff.symbol_a);
    out.put(diff.symbol_b);
    out.put(diff.addend);
    out.put(static_cast<std::uint8_t>(diff.kind));
    out.put(diff.flags);
    out.put(std::uint16_t{0});
  });
}

void put_lines(ByteVector& out, std::uint16_t section, std::span<const LineEntry> lines) {
  put_section_prefix(out, section);
  put_table(out, lines, kLineEntrySize, [](InPlace& out, const LineEntry& line) {
    out.put(line.offset);
    out.put(line.file);
    out.put(line.line);
    out.put(line.start_column);
    out.put(line.end_column);
  });
}

void put_annotations(ByteVector& out, std::uint16_t section, std::span<const AnnotationEntry> annotations) {
  put_section_prefix(out, section);
  put_table(out, annotations, kAnnotationEntrySize, [](InPlace& out, const AnnotationEntry& annotation) {
    out.put(annotation.offset);
    out.put(static_cast<std::uint8_t>(annotation.kind));
    // The kind byte and these three zeros together fill four bytes.
    out.zeros(3);
    out.put(annotation.text);
    out.put(annotation.file);
    out.put(annotation.line);
  });
}

// Steps vary in length, so they are not a table with an entry size: a step can be found only by
// reading those before it. Each step is its kind, its operand count and then the tagged operands.
void put_tests(ByteVector& out, const TestRecord& test) {
  put_section_prefix(out, test.section);
  put_u32(out, test.name);
  put_u32(out, test.file);
  put_u32(out, test.line);
  put_u32(out, static_cast<std::uint32_t>(test.steps.size()));
  for (const auto& step : test.steps) {
    put_u8(out, static_cast<std::uint8_t>(step.kind));
    put_u8(out, static_cast<std::uint8_t>(step.operands.size()));
    for (const auto& operand : step.operands) put_operand(out, operand);
  }
}

void put_screen(ByteVector& out, const ScreenRecord& screen) {
  put_u8(out, screen.kind);
  put_u8(out, screen.colour);
  put_u32(out, screen.tilemap_regs);
  // Bit 0 says that a palette follows the pixels and bit 1 that a copper list does; with both the
  // byte is 3 and the palette comes first.
  put_u8(out, static_cast<std::uint8_t>((screen.palette ? 1 : 0) | (screen.copper ? 2 : 0)));
  put_u32(out, static_cast<std::uint32_t>(screen.pixels.size()));
  put_bytes(out, screen.pixels);
  if (screen.palette) put_bytes(out, *screen.palette);
  if (screen.copper) put_bytes(out, *screen.copper);
}

// Each option is its tag, its length and its bytes, so one with 3 bytes of data takes 2 + 2 + 3 =
// 7. The length lets a reader step over a tag it does not know.
void put_build_options(ByteVector& out, std::span<const BuildOption> options) {
  put_u32(out, static_cast<std::uint32_t>(options.size()));
  for (const auto& option : options) {
    put_u16(out, option.tag);
    put_u16(out, static_cast<std::uint16_t>(option.bytes.size()));
    put_bytes(out, option.bytes);
  }
}

// A payload of its own, with room for `size` bytes.
template <class Put>
ByteVector payload(std::size_t size, Put put) {
  ByteVector out;
  out.reserve(size);
  put(out);
  return out;
}

// Each record of an object in its fixed order: `record(kind, must_understand, put)`, where
// `put(out)` appends the payload.
template <class Record>
void each_record(const ObjectModel& object, Record record) {
  record(RecordKind::Strings, true, [&](ByteVector& out) { put_bytes(out, object.strings.bytes); });
  record(RecordKind::PageSpace, true, [&](ByteVector& out) { put_page_space(out, object.page_space); });
  record(RecordKind::Source, false, [&](ByteVector& out) { put_source(out, object.source); });
  const auto& sections = object.sections;
  // The cast loses nothing once model_fault has passed the section count.
  const auto index = [](std::size_t i) { return static_cast<std::uint16_t>(i); };
  // The order here defines the section indices that Content, Relocs and the other per-section
  // records use, so it must match the order of `sections`.
  for (const auto& section : sections)
    record(RecordKind::Section, true, [&](ByteVector& out) { put_section(out, section.header); });
  // An empty section still gets a Content record, holding just the prefix, whereas the per-section
  // tables below are left out when empty.
  for (std::size_t i = 0; i < sections.size(); ++i)
    record(RecordKind::Content, true, [&](ByteVector& out) { put_content(out, index(i), sections[i].content); });
  record(RecordKind::Symbols, true, [&](ByteVector& out) { put_symbols(out, object.symbols); });
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].relocs.empty())
      record(RecordKind::Relocs, true, [&](ByteVector& out) { put_relocs(out, index(i), sections[i].relocs); });
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].reloc_diffs.empty())
      record(RecordKind::RelocDiffs, true,
             [&](ByteVector& out) { put_reloc_diffs(out, index(i), sections[i].reloc_diffs); });
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].lines.empty())
      record(RecordKind::Lines, false, [&](ByteVector& out) { put_lines(out, index(i), sections[i].lines); });
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].annotations.empty())
      record(RecordKind::Annotations, false,
             [&](ByteVector& out) { put_annotations(out, index(i), sections[i].annotations); });
  // One record per test, so a test's payload needs no count of tests.
  for (const auto& test : object.tests)
    record(RecordKind::Tests, false, [&](ByteVector& out) { put_tests(out, test); });
  if (object.screen) record(RecordKind::Screen, true, [&](ByteVector& out) { put_screen(out, *object.screen); });
  if (!object.build_options.empty())
    record(RecordKind::BuildOptions, true, [&](ByteVector& out) { put_build_options(out, object.build_options); });
}

// About how many bytes the object's file takes: exact but for its tests, screen and options.
std::size_t file_size_estimate(const ObjectModel& object) {
  // Used only to reserve room, so a wrong estimate affects reallocations and memory, not the bytes
  // written.
  constexpr std::size_t kFramed = kRecordHeaderSize + 3;  // a record's header and its padding at most
  constexpr std::size_t kSectionTable = kSectionPrefixSize + kTableHeaderSize;
  // The three framings are those of Strings, PageSpace and Source; the fourth, added further on,
  // is that of Symbols.
  std::size_t size = kContainerHeaderSize + 3 * kFramed + object.strings.bytes.size() + kPageSpaceHeaderSize +
                     2 * object.page_space.slot_starts.size() + kSourceSize + kFramed + kTableHeaderSize +
                     object.symbols.size() * kSymbolEntrySize;
  // Each section is charged for its Section and Content records and for the framing of all four
  // tables, so tables that are empty leave spare room.
  for (const ObjectSection& section : object.sections)
    size += 2 * kFramed + kSectionEntrySize + kSectionPrefixSize + section.content.size() +
            4 * (kFramed + kSectionTable) + section.relocs.size() * kRelocEntrySize +
            section.reloc_diffs.size() * kRelocDiffEntrySize + section.lines.size() * kLineEntrySize +
            section.annotations.size() * kAnnotationEntrySize;
  return size;
}

}  // namespace

ByteVector encode_source(const SourceRecord& source) {
  return payload(kSourceSize, [&](ByteVector& out) { put_source(out, source); });
}

ByteVector encode_page_space(const PageSpaceRecord& page_space) {
  return payload(kPageSpaceHeaderSize + 2 * page_space.slot_starts.size(),
                 [&](ByteVector& out) { put_page_space(out, page_space); });
}

ByteVector encode_section(const SectionEntry& section) {
  return payload(kSectionEntrySize, [&](ByteVector& out) { put_section(out, section); });
}

ByteVector encode_content(std::uint16_t section, ByteSpan bytes) {
  return payload(kSectionPrefixSize + bytes.size(), [&](ByteVector& out) { put_content(out, section, bytes); });
}

ByteVector encode_symbols(std::span<const SymbolEntry> symbols) {
  return payload(kTableHeaderSize + symbols.size() * kSymbolEntrySize,
                 [&](ByteVector& out) { put_symbols(out, symbols); });
}

ByteVector encode_relocs(std::uint16_t section, std::span<const RelocEntry> relocs) {
  return payload(kSectionPrefixSize + kTableHeaderSize + relocs.size() * kRelocEntrySize,
                 [&](ByteVector& out) { put_relocs(out, section, relocs); });
}

ByteVector encode_reloc_diffs(std::uint16_t section, std::span<const RelocDiffEntry> diffs) {
  return payload(kSectionPrefixSize + kTableHeaderSize + diffs.size() * kRelocDiffEntrySize,
                 [&](ByteVector& out) { put_reloc_diffs(out, section, diffs); });
}

ByteVector encode_lines(std::uint16_t section, std::span<const LineEntry> lines) {
  return payload(kSectionPrefixSize + kTableHeaderSize + lines.size() * kLineEntrySize,
                 [&](ByteVector& out) { put_lines(out, section, lines); });
}

ByteVector encode_annotations(std::uint16_t section, std::span<const AnnotationEntry> annotations) {
  return payload(kSectionPrefixSize + kTableHeaderSize + annotations.size() * kAnnotationEntrySize,
                 [&](ByteVector& out) { put_annotations(out, section, annotations); });
}

// Nothing is reserved, since the size would take a walk over all steps and operands; the vector
// grows as it is written.
ByteVector encode_tests(const TestRecord& test) {
  return payload(0, [&](ByteVector& out) { put_tests(out, test); });
}

ByteVector encode_screen(const ScreenRecord& screen) {
  return payload(0, [&](ByteVector& out) { put_screen(out, screen); });
}

ByteVector encode_build_options(std::span<const BuildOption> options) {
  return payload(0, [&](ByteVector& out) { put_build_options(out, options); });
}

// Gives each record a payload vector of its own, for callers that want the records rather than a
// file's bytes. A model that does not fit is returned as a message before anything is encoded.
Result<ObjContainer, std::string> object_container(const ObjectModel& object) {
  if (auto fault = model_fault(object)) return Err{std::move(*fault)};
  ObjContainer container;
  container.magic = kObjectMagic;
  each_record(object, [&](RecordKind kind, bool must_understand, const auto& put) {
    ByteVector out;
    put(out);
    add(container, kind, must_understand, std::move(out));
  });
  return container;
}

Result<ByteVector, std::string> object_file_bytes(const ObjectModel& object) {
  if (auto fault = model_fault(object)) return Err{std::move(*fault)};
  // The records are written where the file holds them, each payload once, rather than each
  // into a vector of its own and then copied into the file: obj_serialise's framing, in place.
  ByteVector out;
  out.reserve(file_size_estimate(object));
  put_container_header(out, kObjectMagic, 0, 0);  // the record count and the total size, once known
  std::uint32_t count = 0;
  each_record(object, [&](RecordKind kind, bool must_understand, const auto& put) {
    // The header's place is kept as an offset, because appending the payload may move the buffer
    // and leave a pointer dangling.
    const std::size_t header = out.size();
    put_record_header(out, static_cast<std::uint16_t>(kind), must_understand, 0);  // its length, once known
    put(out);
    // Measured before the padding is added, so the stored length covers the payload alone. The
    // header's 32-bit length field is at its byte 4.
    const std::uint64_t length = out.size() - header - kRecordHeaderSize;
    patch_u32(out, header + 4, static_cast<std::uint32_t>(length));
    put_zeros(out, static_cast<std::size_t>(record_padding(length)));
    ++count;
  });
  const std::uint64_t total = out.size();
  // The full 64-bit total is tested before it is narrowed for the header, so a file that is too
  // large gives an error and not a wrapped size.
  if (total > kMaxContainerBytes) return Err{container_too_large(total)};
  // The container header starts at offset 0, so these offsets count from the start of the file:
  // the record count is at 8 and the total size, padding included, at 12.
  patch_u32(out, 8, count);
  patch_u32(out, 12, static_cast<std::uint32_t>(total));
  return out;
}

}  // namespace morvane
