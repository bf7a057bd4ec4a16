// The object file as values: one struct per record payload, the whole object that a writer
// fills, and the encoders that turn them into records in their fixed order. Names are
// string-table ids (objfile/string_table.hpp); decoding lives in objfile/object_reader.hpp.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "objfile/build_records.hpp"
#include "objfile/byte_io.hpp"
#include "objfile/object_codes.hpp"
#include "objfile/record_container.hpp"
#include "objfile/string_table.hpp"
#include "support/result.hpp"

namespace morvane {

// Sizes of the fixed payloads and of the entries the encoders write. A reader accepts larger
// entries; a symbol entry may be as short as kSymbolEntryMinSize (no name parts).
inline constexpr std::size_t kSourceSize = 24;
inline constexpr std::size_t kPageSpaceHeaderSize = 12;
inline constexpr std::uint16_t kSectionEntrySize = 24;
inline constexpr std::uint16_t kSymbolEntrySize = 44;
inline constexpr std::uint16_t kSymbolEntryMinSize = 32;
inline constexpr std::uint16_t kRelocEntrySize = 16;
inline constexpr std::uint16_t kRelocDiffEntrySize = 20;
inline constexpr std::uint16_t kLineEntrySize = 16;
inline constexpr std::uint16_t kAnnotationEntrySize = 20;
// Per-section payloads (Content, Relocs, RelocDiffs, Lines, Annotations) start with the
// section index and a reserved 16-bit word.
inline constexpr std::size_t kSectionPrefixSize = 4;
inline constexpr std::size_t kScreenHeaderSize = 11;
inline constexpr std::size_t kScreenPaletteSize = 512;
inline constexpr std::size_t kScreenCopperSize = 2048;

// Source: the main source file and the program that wrote the object.
struct SourceRecord {
  std::uint32_t main_file = 0;  // id
  std::uint32_t producer = 0;   // id
  friend bool operator==(const SourceRecord&, const SourceRecord&) = default;
};

// PageSpace: the machine's page layout.
struct PageSpaceRecord {
  std::uint32_t machine_name = 0;  // id
  std::uint32_t page_size = 0;     // bytes
  std::uint16_t page_count = 0;
  std::vector<std::uint16_t> slot_starts;  // one per slot of the 64K address space
  friend bool operator==(const PageSpaceRecord&, const PageSpaceRecord&) = default;
};
// The record of a machine whose pages are `page_size` bytes (a divisor of 65536, at least 512):
// 65536 / page_size slots, slot i starting at i x page_size.
PageSpaceRecord page_space_record(std::uint32_t machine_name, std::uint32_t page_size,
                                  std::uint16_t page_count);

// One Section record, and the decoded form of one.
struct SectionEntry {
  std::uint32_t name = 0;     // id
  std::uint32_t size = 0;     // bytes of address space
  std::uint32_t flags = 0;    // section_flag bits
  std::uint32_t region = 0;   // id of the region name, 0 when none
  std::uint16_t page = 0;     // of a FixedPage section
  std::uint16_t address = 0;  // of a FixedAddress section
  std::uint8_t align_log2 = 0;
  std::uint8_t window_slot = kAnySlot;
  PlacementKind placement = PlacementKind::Anywhere;
  friend bool operator==(const SectionEntry&, const SectionEntry&) = default;
};

struct SymbolEntry {
  std::int64_t value = 0;
  std::uint32_t name = 0;      // id; 0 for a section's own symbol
  std::uint32_t reserved = 0;  // written 0, carried along when read
  std::uint32_t flags = 0;     // symbol_flag bits
  std::uint32_t file = 0;      // id of the defining file
  std::uint32_t line = 0;
  std::array<std::uint32_t, 3> name_parts{};  // ids of the module, label and local parts
  std::uint16_t section = kNoSection;
  SymbolKind kind = SymbolKind::Location;
  SymbolBinding binding = SymbolBinding::Local;
  friend bool operator==(const SymbolEntry&, const SymbolEntry&) = default;
};

struct RelocEntry {
  std::uint32_t offset = 0;  // in the section
  std::uint32_t target = 0;  // symbol index, or a region name id for the region kinds
  std::int32_t addend = 0;
  std::uint8_t flags = 0;  // kRelocJumpFlag
  RelocKind kind = RelocKind::None;
  friend bool operator==(const RelocEntry&, const RelocEntry&) = default;
};

// A value the linker computes as symbol A + addend - symbol B.
struct RelocDiffEntry {
  std::uint32_t offset = 0;
  std::uint32_t symbol_a = 0;
  std::uint32_t symbol_b = 0;
  std::int32_t addend = 0;
  std::uint8_t flags = 0;
  RelocKind kind = RelocKind::Abs16;  // one that reloc_kind_fits_difference accepts
  friend bool operator==(const RelocDiffEntry&, const RelocDiffEntry&) = default;
};

struct LineEntry {
  std::uint32_t offset = 0;  // the statement's location counter
  std::uint32_t file = 0;    // id
  std::uint32_t line = 0;
  std::uint16_t start_column = 0;
  std::uint16_t end_column = 0;
  friend bool operator==(const LineEntry&, const LineEntry&) = default;
};

struct AnnotationEntry {
  std::uint32_t offset = 0;
  std::uint32_t text = 0;  // id
  std::uint32_t file = 0;  // id
  std::uint32_t line = 0;
  AnnotationKind kind = AnnotationKind::Assert;
  friend bool operator==(const AnnotationEntry&, const AnnotationEntry&) = default;
};

// The operands of a test step; the variant's index is the operand's tag byte.
struct TestNumber {
  std::int64_t value = 0;
  friend bool operator==(const TestNumber&, const TestNumber&) = default;
};
struct TestSymbol {
  std::uint32_t symbol = 0;  // index
  std::int32_t offset = 0;
  friend bool operator==(const TestSymbol&, const TestSymbol&) = default;
};
struct TestString {
  std::uint32_t text = 0;  // id
  friend bool operator==(const TestString&, const TestString&) = default;
};
struct TestPhysical {
  std::uint32_t address = 0;
  friend bool operator==(const TestPhysical&, const TestPhysical&) = default;
};
struct TestBytes {
  ByteVector bytes;
  friend bool operator==(const TestBytes&, const TestBytes&) = default;
};
using TestOperand = std::variant<TestNumber, TestSymbol, TestString, TestPhysical, TestBytes>;

struct TestStepEntry {
  TestStepKind kind = TestStepKind::InitReg;
  std::vector<TestOperand> operands;  // at most 255
  friend bool operator==(const TestStepEntry&, const TestStepEntry&) = default;
};

// One Tests record: a `!test` block.
struct TestRecord {
  std::uint16_t section = 0;
  std::uint32_t name = 0;  // id
  std::uint32_t file = 0;  // id
  std::uint32_t line = 0;
  std::vector<TestStepEntry> steps;
  friend bool operator==(const TestRecord&, const TestRecord&) = default;
};

// The NEX loading screen.
struct ScreenRecord {
  std::uint8_t kind = 0;    // the screen kind's code, 0 to 7
  std::uint8_t colour = 0;  // the hires colour times 8, else 0
  std::uint32_t tilemap_regs = 0;
  ByteVector pixels;
  std::optional<ByteVector> palette;  // kScreenPaletteSize bytes
  std::optional<ByteVector> copper;   // kScreenCopperSize bytes
  friend bool operator==(const ScreenRecord&, const ScreenRecord&) = default;
};


// A section with everything recorded against it; its index is its position in the object.
struct ObjectSection {
  SectionEntry header;
  ByteVector content;  // reserved runs already filled with zeros
  std::vector<RelocEntry> relocs;
  std::vector<RelocDiffEntry> reloc_diffs;
  std::vector<LineEntry> lines;
  std::vector<AnnotationEntry> annotations;
  friend bool operator==(const ObjectSection&, const ObjectSection&) = default;
};

// A whole object as a writer fills it. The string table holds every id the rest refers to.
struct ObjectModel {
  StringTable strings = string_table_new();
  PageSpaceRecord page_space;
  SourceRecord source;
  std::vector<ObjectSection> sections;  // at most 65535
  std::vector<SymbolEntry> symbols;     // symbol i is the section symbol of section i
  std::vector<TestRecord> tests;
  std::optional<ScreenRecord> screen;
  std::vector<BuildOption> build_options;  // no record when empty
};

// Payload encoders, one per record kind.
ByteVector encode_source(const SourceRecord& source);
ByteVector encode_page_space(const PageSpaceRecord& page_space);
ByteVector encode_section(const SectionEntry& section);
ByteVector encode_content(std::uint16_t section, ByteSpan bytes);
ByteVector encode_symbols(std::span<const SymbolEntry> symbols);
ByteVector encode_relocs(std::uint16_t section, std::span<const RelocEntry> relocs);
ByteVector encode_reloc_diffs(std::uint16_t section, std::span<const RelocDiffEntry> diffs);
ByteVector encode_lines(std::uint16_t section, std::span<const LineEntry> lines);
ByteVector encode_annotations(std::uint16_t section, std::span<const AnnotationEntry> annotations);
ByteVector encode_tests(const TestRecord& test);
ByteVector encode_screen(const ScreenRecord& screen);
ByteVector encode_build_options(std::span<const BuildOption> options);

// The records of an object in their fixed order and with their must-understand bits:
// Strings, PageSpace, Source, every Section, every Content, Symbols, the per-section Relocs,
// RelocDiffs, Lines and Annotations of the sections that have any, every Tests, Screen and
// BuildOptions when present. Fails with a message when a count or length does not fit its
// field (more than 65535 sections, a step with more than 255 operands, an option over 65535
// bytes, a palette or copper list of the wrong size).
Result<ObjContainer, std::string> object_container(const ObjectModel& object);

// The object's file bytes: object_container, then obj_serialise.
Result<ByteVector, std::string> object_file_bytes(const ObjectModel& object);

}  // namespace morvane
