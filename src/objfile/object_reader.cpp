/*
 * Turns an object file's bytes into the model's values in two stages. obj_read frames the whole
 * file and refuses it on a framing fault; the decoders then take one payload or table entry at a
 * time. Fixed layouts are measured once and then loaded by offset, while payloads of varying
 * length go through a ByteCursor, whose failed state is tested before the values read are relied
 * on. For the per-section tables, obj_section_table comes first, and its TableView goes to a
 * collector or, entry by entry, to a relocation decoder.
 */
#include "objfile/object_reader.hpp"

namespace morvane {

namespace {

// One operand after its tag byte, or nothing for an unknown tag. The cursor's failed state
// tells whether the value was all there.
std::optional<TestOperand> read_operand(ByteCursor& cursor, std::uint8_t tag) {
  switch (static_cast<TestOperandTag>(tag)) {
    case TestOperandTag::Number:
      return TestNumber{cursor.read<std::int64_t>()};
    // The symbol index is read into a local first, which fixes the order of the two reads: index,
    // then signed offset.
    case TestOperandTag::SymbolOffset: {
      const auto symbol = cursor.read<std::uint32_t>();
      return TestSymbol{symbol, cursor.read<std::int32_t>()};
    }
    case TestOperandTag::String:
      return TestString{cursor.read<std::uint32_t>()};
    case TestOperandTag::Physical:
      return TestPhysical{cursor.read<std::uint32_t>()};
    case TestOperandTag::ByteBlock: {
      const auto length = cursor.read<std::uint32_t>();
      // take() proves the bytes present before anything is copied.
      const ByteSpan bytes = cursor.take(length);
      return TestBytes{ByteVector(bytes.begin(), bytes.end())};
    }
  }
  // The cast does not check the tag, so a byte that matches no case falls through to here.
  return std::nullopt;
}

}  // namespace

Result<ReadContainer, ObjReadError> obj_read(ByteSpan bytes) {
  auto read = obj_read_container(bytes, kObjectMagic);
  if (!read) return read;
  // The header's size already equals the file's, so bytes left here lie inside that size but
  // belong to no record. A 48-byte file whose records end at 40 gives Trailing{40}.
  if (read->end != bytes.size()) return Err{obj_error::Trailing{read->end}};
  return read;
}

std::optional<SectionEntry> obj_section_decode(ByteSpan entry) {
  // This one check covers every load below, the last of which ends at byte 23. Byte 19 is not
  // read, and neither is anything past byte 23 in a larger entry.
  if (entry.size() < kSectionEntrySize) return std::nullopt;
  const auto placement = placement_kind_from_code(entry[13]);
  if (!placement) return std::nullopt;
  SectionEntry section;
  section.name = load_le<std::uint32_t>(entry, 0);
  section.size = load_le<std::uint32_t>(entry, 4);
  section.flags = load_le<std::uint32_t>(entry, 8);
  section.align_log2 = entry[12];
  section.placement = *placement;
  section.page = load_le<std::uint16_t>(entry, 14);
  section.address = load_le<std::uint16_t>(entry, 16);
  section.window_slot = entry[18];
  section.region = load_le<std::uint32_t>(entry, 20);
  return section;
}

std::optional<SymbolEntry> obj_decode_symbol(ByteSpan entry) {
  // Only the first 32 bytes are required here; the name parts beyond them are fetched with their
  // own bounds check.
  if (entry.size() < kSymbolEntryMinSize) return std::nullopt;
  const auto kind = symbol_kind_from_code(entry[18]);
  const auto binding = symbol_binding_from_code(entry[19]);
  if (!kind || !binding) return std::nullopt;
  SymbolEntry symbol;
  symbol.name = load_le<std::uint32_t>(entry, 0);
  symbol.value = static_cast<std::int64_t>(load_le<std::uint64_t>(entry, 4));
  symbol.reserved = load_le<std::uint32_t>(entry, 12);
  symbol.section = load_le<std::uint16_t>(entry, 16);
  symbol.kind = *kind;
  symbol.binding = *binding;
  symbol.flags = load_le<std::uint32_t>(entry, 20);
  symbol.file = load_le<std::uint32_t>(entry, 24);
  symbol.line = load_le<std::uint32_t>(entry, 28);
  // The parts sit at bytes 32, 36 and 40, and one that does not fit whole becomes 0. A 36-byte
  // entry thus yields its first part and two zeros.
  for (std::size_t i = 0; i < symbol.name_parts.size(); ++i)
    symbol.name_parts[i] = get_u32(entry, 32 + 4 * i).value_or(0);
  return symbol;
}

std::optional<RelocEntry> obj_decode_reloc(ByteSpan entry) {
  if (entry.size() < kRelocEntrySize) return std::nullopt;
  const auto kind = reloc_kind_from_code(entry[12]);
  if (!kind) return std::nullopt;
  // The initialisers follow the struct's field order, not the entry's: flags come from byte 13 and
  // go before the kind from byte 12. Reordering RelocEntry's fields would break this without a
  // length check noticing.
  return RelocEntry{load_le<std::uint32_t>(entry, 0), load_le<std::uint32_t>(entry, 4),
                    static_cast<std::int32_t>(load_le<std::uint32_t>(entry, 8)), entry[13], *kind};
}

std::optional<RelocDiffEntry> obj_decode_reloc_diff(ByteSpan entry) {
  if (entry.size() < kRelocDiffEntrySize) return std::nullopt;
  const auto kind = reloc_kind_from_code(entry[16]);
  // A known kind is not enough here: one that cannot hold a difference of two symbols is refused
  // too, which keeps the rule stated on RelocDiffEntry::kind.
  if (!kind || !reloc_kind_fits_difference(*kind)) return std::nullopt;
  return RelocDiffEntry{load_le<std::uint32_t>(entry, 0),
                        load_le<std::uint32_t>(entry, 4),
                        load_le<std::uint32_t>(entry, 8),
                        static_cast<std::int32_t>(load_le<std::uint32_t>(entry, 12)),
                        entry[17],
                        *kind};
}

std::vector<LineEntry> obj_collect_lines(const TableView& table) {
  std::vector<LineEntry> lines;
  // Entries too narrow for the loads below give an empty list, the same result as a table with no
  // entries. Wider entries are fine, since obj_table_entry steps by the table's own entry size.
  if (table.entry_size < kLineEntrySize) return lines;
  lines.reserve(table.count);  // the table's bytes are proven present
  for (std::uint32_t i = 0; i < table.count; ++i) {
    const ByteSpan entry = obj_table_entry(table, i);
    lines.push_back({load_le<std::uint32_t>(entry, 0), load_le<std::uint32_t>(entry, 4),
                     load_le<std::uint32_t>(entry, 8), load_le<std::uint16_t>(entry, 12),
                     load_le<std::uint16_t>(entry, 14)});
  }
  return lines;
}

std::vector<AnnotationEntry> obj_collect_annotations(const TableView& table) {
  std::vector<AnnotationEntry> annotations;
  if (table.entry_size < kAnnotationEntrySize) return annotations;
  for (std::uint32_t i = 0; i < table.count; ++i) {
    const ByteSpan entry = obj_table_entry(table, i);
    const auto kind = annotation_kind_from_code(entry[4]);
    // Skipping an entry shifts the later ones down, so a position in the result need not be the
    // entry's index in the table. With kinds known, unknown, known, table entry 2 lands at
    // position 1.
    if (!kind) continue;
    annotations.push_back({load_le<std::uint32_t>(entry, 0), load_le<std::uint32_t>(entry, 8),
                           load_le<std::uint32_t>(entry, 12), load_le<std::uint32_t>(entry, 16), *kind});
  }
  return annotations;
}

// Reads a 20-byte head and then step_count steps, each a kind byte, an operand count byte and its
// tagged operands. A step has no length of its own, so one unreadable operand leaves no way to
// find the next step and the whole record is given up.
std::optional<TestRecord> obj_decode_tests(ByteSpan payload) {
  ByteCursor cursor(payload);
  TestRecord test;
  test.section = cursor.read<std::uint16_t>();
  (void)cursor.read<std::uint16_t>();
  test.name = cursor.read<std::uint32_t>();
  test.file = cursor.read<std::uint32_t>();
  test.line = cursor.read<std::uint32_t>();
  const auto step_count = cursor.read<std::uint32_t>();
  // A short head has to be caught before the loop, because with a step count of 0 nothing later
  // would test the cursor.
  if (cursor.failed()) return std::nullopt;
  // Steps are added as they are read, never reserved from the count: each takes at least two
  // bytes, so a false count fails at the payload's end.
  for (std::uint32_t s = 0; s < step_count; ++s) {
    const auto kind = test_step_kind_from_code(cursor.read<std::uint8_t>());
    const auto operand_count = cursor.read<std::uint8_t>();
    // The kind was looked up before the cursor was tested, so both tests must pass before the kind
    // is used.
    if (cursor.failed() || !kind) return std::nullopt;
    TestStepEntry step{*kind, {}};
    for (unsigned o = 0; o < operand_count; ++o) {
      const auto tag = cursor.read<std::uint8_t>();
      if (cursor.failed()) return std::nullopt;
      auto operand = read_operand(cursor, tag);
      // Two separate faults: no operand means an unknown tag, and a failed cursor means a known
      // tag whose value was cut short.
      if (!operand || cursor.failed()) return std::nullopt;
      step.operands.push_back(std::move(*operand));
    }
    test.steps.push_back(std::move(step));
  }
  return test;
}

std::optional<ScreenRecord> obj_decode_screen(ByteSpan payload) {
  ByteCursor cursor(payload);
  ScreenRecord screen;
  screen.kind = cursor.read<std::uint8_t>();
  screen.colour = cursor.read<std::uint8_t>();
  screen.tilemap_regs = cursor.read<std::uint32_t>();
  const auto flags = cursor.read<std::uint8_t>();
  const auto pixel_length = cursor.read<std::uint32_t>();
  const ByteSpan pixels = cursor.take(pixel_length);
  // Flag bit 0 announces the palette and bit 1 the copper list, in that order after the pixels.
  // Neither part has a stored length; their sizes are fixed.
  const ByteSpan palette = (flags & 1) ? cursor.take(kScreenPaletteSize) : ByteSpan{};
  const ByteSpan copper = (flags & 2) ? cursor.take(kScreenCopperSize) : ByteSpan{};
  // One test covers every read and take above, and nothing is copied before it passes. With 100
  // pixel bytes and only the palette flag set, the payload must be exactly 11 + 100 + 512 = 623
  // bytes.
  if (cursor.failed() || cursor.remaining() != 0) return std::nullopt;
  screen.pixels.assign(pixels.begin(), pixels.end());
  if (flags & 1) screen.palette = ByteVector(palette.begin(), palette.end());
  if (flags & 2) screen.copper = ByteVector(copper.begin(), copper.end());
  return screen;
}

// The two fields are filled independently: a 3-byte payload still gives its section index but no
// table. Callers must look at the table before trusting a section of 0, which may only mean a
// payload too short to name one.
SectionTable obj_section_table(ByteSpan payload, std::uint16_t min_entry_size) {
  SectionTable result;
  result.section = get_u16(payload, 0).value_or(0);
  if (payload.size() >= kSectionPrefixSize)
    result.table = obj_read_table(payload.subspan(kSectionPrefixSize), min_entry_size);
  return result;
}

std::optional<ContentView> obj_decode_content(ByteSpan payload) {
  if (payload.size() < kSectionPrefixSize) return std::nullopt;
  // The bytes are a view into the payload, not a copy, so the payload must outlive the result. A
  // payload of exactly 4 bytes gives an empty view, not a failure.
  return ContentView{load_le<std::uint16_t>(payload, 0), payload.subspan(kSectionPrefixSize)};
}

std::optional<SourceRecord> obj_decode_source(ByteSpan payload) {
  if (payload.size() < kSourceSize) return std::nullopt;
  // The two ids stand at the ends of the 24-byte payload, at 0 and 20; bytes 4 to 19 are not read.
  return SourceRecord{load_le<std::uint32_t>(payload, 0), load_le<std::uint32_t>(payload, 20)};
}

std::optional<PageSpaceRecord> obj_decode_page_space(ByteSpan payload) {
  if (payload.size() < kPageSpaceHeaderSize) return std::nullopt;
  const std::uint8_t slot_count = payload[10];
  // The slot starts are 16-bit words after the 12-byte header, so a count of 8 needs 12 + 16 = 28
  // bytes. Checking the whole run here lets the loop load without further tests.
  if (!fits_in(payload.size(), kPageSpaceHeaderSize, std::uint64_t{slot_count} * 2)) return std::nullopt;
  PageSpaceRecord page_space{load_le<std::uint32_t>(payload, 0),
                             load_le<std::uint32_t>(payload, 4),
                             load_le<std::uint16_t>(payload, 8),
                             {}};
  for (std::size_t i = 0; i < slot_count; ++i)
    page_space.slot_starts.push_back(load_le<std::uint16_t>(payload, kPageSpaceHeaderSize + 2 * i));
  return page_space;
}

std::optional<std::vector<BuildOption>> obj_decode_build_options(ByteSpan payload) {
  ByteCursor cursor(payload);
  const auto count = cursor.read<std::uint32_t>();
  std::vector<BuildOption> options;
  // As in obj_decode_tests, nothing is reserved from the count. An option takes at least 4 bytes,
  // so a count that is too high stops at the payload's end.
  for (std::uint32_t i = 0; i < count && !cursor.failed(); ++i) {
    const auto tag = cursor.read<std::uint16_t>();
    const auto length = cursor.read<std::uint16_t>();
    const ByteSpan bytes = cursor.take(length);
    if (cursor.failed()) break;
    options.push_back({tag, ByteVector(bytes.begin(), bytes.end())});
  }
  // Catches a payload too short to hold the count as well as an option cut short, and drops the
  // options read so far. A count of 0 succeeds with an empty list.
  if (cursor.failed()) return std::nullopt;
  return options;
}

}  // namespace morvane
