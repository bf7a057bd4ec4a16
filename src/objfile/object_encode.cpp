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

void put_section_prefix(ByteVector& out, std::uint16_t section) {
  put_u16(out, section);
  put_u16(out, 0);
}

// Little-endian fields stored one after another into room already sized for them.
class InPlace {
 public:
  explicit InPlace(std::uint8_t* at) : at_(at) {}
  template <class T>
  void put(T value) {
    using U = std::make_unsigned_t<T>;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at_, &value, sizeof(T));  // one store on a little-endian machine
      at_ += sizeof(T);
    } else {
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
  put_table_header(out, static_cast<std::uint32_t>(entries.size()), entry_size);
  const std::size_t first = out.size();
  out.resize(first + entries.size() * entry_size);
  InPlace in(out.data() + first);
  for (const auto& entry : entries) put_entry(in, entry);
  assert(in.at() == out.data() + out.size());
}

// A per-section table: the prefix, then the table.
template <class Entry, class PutEntry>
ByteVector section_table(std::uint16_t section, std::span<const Entry> entries, std::uint16_t entry_size,
                         PutEntry put_entry) {
  ByteVector out;
  out.reserve(kSectionPrefixSize + kTableHeaderSize + entries.size() * entry_size);
  put_section_prefix(out, section);
  put_table(out, entries, entry_size, put_entry);
  return out;
}

void put_operand(ByteVector& out, const TestOperand& operand) {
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
          static_assert(std::is_same_v<T, TestBytes>);
          put_u32(out, static_cast<std::uint32_t>(value.bytes.size()));
          put_bytes(out, value.bytes);
        }
      },
      operand);
}

// Why the model cannot be written, or nothing.
std::optional<std::string> model_fault(const ObjectModel& object) {
  if (object.sections.size() > kNoSection)
    return fmt::format("{} sections, and an object holds at most {}", object.sections.size(), kNoSection);
  if (object.symbols.size() > std::numeric_limits<std::uint32_t>::max()) return "too many symbols";
  for (const auto& test : object.tests)
    for (const auto& step : test.steps) {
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
    if (screen.palette && screen.palette->size() != kScreenPaletteSize)
      return fmt::format("a screen palette of {} bytes", screen.palette->size());
    if (screen.copper && screen.copper->size() != kScreenCopperSize)
      return fmt::format("a screen copper list of {} bytes", screen.copper->size());
  }
  for (const auto& option : object.build_options)
    if (option.bytes.size() > 0xFFFF) return fmt::format("a build option of {} bytes", option.bytes.size());
  return std::nullopt;
}

void add(ObjContainer& container, RecordKind kind, bool must_understand, ByteVector payload) {
  container.records.push_back({static_cast<std::uint16_t>(kind), must_understand, std::move(payload)});
}

}  // namespace

PageSpaceRecord page_space_record(std::uint32_t machine_name, std::uint32_t page_size,
                                  std::uint16_t page_count) {
  // The slot count is one byte: pages of at least 512 bytes.
  assert(page_size >= 512 && page_size <= 65536 && 65536 % page_size == 0);
  PageSpaceRecord record{machine_name, page_size, page_count, {}};
  for (std::uint32_t start = 0; start < 65536; start += page_size)
    record.slot_starts.push_back(static_cast<std::uint16_t>(start));
  return record;
}

ByteVector encode_source(const SourceRecord& source) {
  ByteVector out;
  put_u32(out, source.main_file);
  put_zeros(out, 16);
  put_u32(out, source.producer);
  return out;
}

ByteVector encode_page_space(const PageSpaceRecord& page_space) {
  assert(page_space.slot_starts.size() <= 255);
  ByteVector out;
  put_u32(out, page_space.machine_name);
  put_u32(out, page_space.page_size);
  put_u16(out, page_space.page_count);
  put_u8(out, static_cast<std::uint8_t>(page_space.slot_starts.size()));
  put_u8(out, 0);
  for (std::uint16_t start : page_space.slot_starts) put_u16(out, start);
  return out;
}

ByteVector encode_section(const SectionEntry& section) {
  ByteVector out;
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
  return out;
}

ByteVector encode_content(std::uint16_t section, ByteSpan bytes) {
  ByteVector out;
  out.reserve(kSectionPrefixSize + bytes.size());
  put_section_prefix(out, section);
  put_bytes(out, bytes);
  return out;
}

ByteVector encode_symbols(std::span<const SymbolEntry> symbols) {
  ByteVector out;
  out.reserve(kTableHeaderSize + symbols.size() * kSymbolEntrySize);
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
    for (std::uint32_t part : symbol.name_parts) out.put(part);
  });
  return out;
}

ByteVector encode_relocs(std::uint16_t section, std::span<const RelocEntry> relocs) {
  return section_table(section, relocs, kRelocEntrySize, [](InPlace& out, const RelocEntry& reloc) {
    out.put(reloc.offset);
    out.put(reloc.target);
    out.put(reloc.addend);
    out.put(static_cast<std::uint8_t>(reloc.kind));
    out.put(reloc.flags);
    out.put(std::uint16_t{0});
  });
}

ByteVector encode_reloc_diffs(std::uint16_t section, std::span<const RelocDiffEntry> diffs) {
  return section_table(section, diffs, kRelocDiffEntrySize, [](InPlace& out, const RelocDiffEntry& diff) {
    out.put(diff.offset);
    out.put(diff.symbol_a);
    out.put(diff.symbol_b);
    out.put(diff.addend);
    out.put(static_cast<std::uint8_t>(diff.kind));
    out.put(diff.flags);
    out.put(std::uint16_t{0});
  });
}

ByteVector encode_lines(std::uint16_t section, std::span<const LineEntry> lines) {
  return section_table(section, lines, kLineEntrySize, [](InPlace& out, const LineEntry& line) {
    out.put(line.offset);
    out.put(line.file);
    out.put(line.line);
    out.put(line.start_column);
    out.put(line.end_column);
  });
}

ByteVector encode_annotations(std::uint16_t section, std::span<const AnnotationEntry> annotations) {
  return section_table(section, annotations, kAnnotationEntrySize,
                       [](InPlace& out, const AnnotationEntry& annotation) {
                         out.put(annotation.offset);
                         out.put(static_cast<std::uint8_t>(annotation.kind));
                         out.zeros(3);
                         out.put(annotation.text);
                         out.put(annotation.file);
                         out.put(annotation.line);
                       });
}

ByteVector encode_tests(const TestRecord& test) {
  ByteVector out;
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
  return out;
}

ByteVector encode_screen(const ScreenRecord& screen) {
  ByteVector out;
  put_u8(out, screen.kind);
  put_u8(out, screen.colour);
  put_u32(out, screen.tilemap_regs);
  put_u8(out, static_cast<std::uint8_t>((screen.palette ? 1 : 0) | (screen.copper ? 2 : 0)));
  put_u32(out, static_cast<std::uint32_t>(screen.pixels.size()));
  put_bytes(out, screen.pixels);
  if (screen.palette) put_bytes(out, *screen.palette);
  if (screen.copper) put_bytes(out, *screen.copper);
  return out;
}

ByteVector encode_build_options(std::span<const BuildOption> options) {
  ByteVector out;
  put_u32(out, static_cast<std::uint32_t>(options.size()));
  for (const auto& option : options) {
    put_u16(out, option.tag);
    put_u16(out, static_cast<std::uint16_t>(option.bytes.size()));
    put_bytes(out, option.bytes);
  }
  return out;
}

Result<ObjContainer, std::string> object_container(const ObjectModel& object) {
  if (auto fault = model_fault(object)) return Err{std::move(*fault)};
  ObjContainer container;
  container.magic = kObjectMagic;
  add(container, RecordKind::Strings, true, object.strings.bytes);
  add(container, RecordKind::PageSpace, true, encode_page_space(object.page_space));
  add(container, RecordKind::Source, false, encode_source(object.source));
  const auto& sections = object.sections;
  const auto index = [](std::size_t i) { return static_cast<std::uint16_t>(i); };
  for (const auto& section : sections)
    add(container, RecordKind::Section, true, encode_section(section.header));
  for (std::size_t i = 0; i < sections.size(); ++i)
    add(container, RecordKind::Content, true, encode_content(index(i), sections[i].content));
  add(container, RecordKind::Symbols, true, encode_symbols(object.symbols));
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].relocs.empty())
      add(container, RecordKind::Relocs, true, encode_relocs(index(i), sections[i].relocs));
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].reloc_diffs.empty())
      add(container, RecordKind::RelocDiffs, true, encode_reloc_diffs(index(i), sections[i].reloc_diffs));
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].lines.empty())
      add(container, RecordKind::Lines, false, encode_lines(index(i), sections[i].lines));
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].annotations.empty())
      add(container, RecordKind::Annotations, false, encode_annotations(index(i), sections[i].annotations));
  for (const auto& test : object.tests) add(container, RecordKind::Tests, false, encode_tests(test));
  if (object.screen) add(container, RecordKind::Screen, true, encode_screen(*object.screen));
  if (!object.build_options.empty())
    add(container, RecordKind::BuildOptions, true, encode_build_options(object.build_options));
  return container;
}

Result<ByteVector, std::string> object_file_bytes(const ObjectModel& object) {
  auto container = object_container(object);
  if (!container) return Err{std::move(container).error()};
  return obj_serialise(*container);
}

}  // namespace morvane
