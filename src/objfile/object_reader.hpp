// The object reader: an object file's bytes checked strictly into a container, and the
// entries of its records decoded leniently. A framing fault is an ObjReadError; an entry that
// fails its checks decodes to nothing, and each caller decides what that means.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <vector>

#include "objfile/object_model.hpp"
#include "objfile/record_container.hpp"

namespace morvane {

// The container with the object magic, every check in order, then `Trailing` when the records
// end before the file does.
Result<ReadContainer, ObjReadError> obj_read(ByteSpan bytes);

// Entry decoders: each takes one table entry (or one Section payload) and gives nothing when
// it is too short or a code in it is no code of its set.
std::optional<SectionEntry> obj_section_decode(ByteSpan entry);  // at least 24 bytes
std::optional<SymbolEntry> obj_decode_symbol(ByteSpan entry);    // at least 32; name parts as far as present
std::optional<RelocEntry> obj_decode_reloc(ByteSpan entry);      // at least 16
std::optional<RelocDiffEntry> obj_decode_reloc_diff(ByteSpan entry);  // at least 20

// Every entry of a Lines table; every entry of an Annotations table whose kind is known
// (the others are left out without a mark).
std::vector<LineEntry> obj_collect_lines(const TableView& table);
std::vector<AnnotationEntry> obj_collect_annotations(const TableView& table);

// A whole Tests record, or nothing when any read runs past the payload or a step kind or
// operand tag is unknown. Bytes after the last step are ignored.
std::optional<TestRecord> obj_decode_tests(ByteSpan payload);
// A whole Screen record, or nothing unless its parts use the payload up exactly.
std::optional<ScreenRecord> obj_decode_screen(ByteSpan payload);

// The section index and table of a per-section payload (Relocs, RelocDiffs, Lines,
// Annotations): section 0 when the payload is shorter than 2 bytes; no table when it is
// shorter than 4 bytes or the table at byte 4 is unreadable.
struct SectionTable {
  std::uint16_t section = 0;
  std::optional<TableView> table;
};
SectionTable obj_section_table(ByteSpan payload, std::uint16_t min_entry_size);

// Strict decoders of the remaining payloads, or nothing when the payload is too short.
struct ContentView {
  std::uint16_t section = 0;
  ByteSpan bytes;
};
std::optional<ContentView> obj_decode_content(ByteSpan payload);
std::optional<SourceRecord> obj_decode_source(ByteSpan payload);
std::optional<PageSpaceRecord> obj_decode_page_space(ByteSpan payload);
std::optional<std::vector<BuildOption>> obj_decode_build_options(ByteSpan payload);

}  // namespace morvane
