// The whole model of a read object, rebuilt with the reader's decoders: what a round trip
// compares with what was written. Anything that does not decode fails the running test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "objfile/object_reader.hpp"

namespace morvane::test {

// Walks the records in file order and switches on the kind, letting the reader's decoder for that
// kind fill its part of one ObjectModel. Records that belong to a section find it by index, so the
// Section records must come before them; otherwise at throws. The table helper reports a missing
// table or a bad entry as a test failure and carries on with what is left.
template <class Entry, class Decode>
inline std::vector<Entry> decode_entries(ByteSpan payload, std::uint16_t min_size, Decode decode) {
  std::vector<Entry> entries;
  const auto table = obj_section_table(payload, min_size).table;
  EXPECT_TRUE(table);
  for (std::uint32_t i = 0; table && i < table->count; ++i) {
    auto entry = decode(obj_table_entry(*table, i));
    EXPECT_TRUE(entry);
    if (entry) entries.push_back(*entry);
  }
  return entries;
}

// Rebuilds the model from a read object with the reader's decoders, failing the test on
// anything that does not decode.
inline ObjectModel decode_model(const ReadContainer& read) {
  ObjectModel object;
  // Cleared so that the result holds only bytes that came from a Strings record, whatever a new
  // ObjectModel starts with.
  object.strings.bytes.clear();
  for (const auto& record : read.records) {
    const ByteSpan payload = record.payload;
    switch (static_cast<RecordKind>(record.kind)) {
      case RecordKind::Strings:
        object.strings.bytes = record.payload;
        break;
      case RecordKind::PageSpace:
        // Like the other single-valued parts, this is assigned, so a second record of the kind
        // would replace the first.
        object.page_space = obj_decode_page_space(payload).value();
        break;
      case RecordKind::Source:
        object.source = obj_decode_source(payload).value();
        break;
      case RecordKind::Section:
        // Only the header is known here; later records fill the five empty lists. The position in
        // this vector is the section number they refer to.
        object.sections.push_back({obj_section_decode(payload).value(), {}, {}, {}, {}, {}});
        break;
      case RecordKind::Content: {
        const auto content = obj_decode_content(payload).value();
        auto& section = object.sections.at(content.section);
        section.content.assign(content.bytes.begin(), content.bytes.end());
        break;
      }
      case RecordKind::Symbols: {
        // The symbol table has no section prefix before its count, unlike the tables below.
        const auto table = obj_read_table(payload, kSymbolEntryMinSize).value();
        for (std::uint32_t i = 0; i < table.count; ++i)
          object.symbols.push_back(obj_decode_symbol(obj_table_entry(table, i)).value());
        break;
      }
      case RecordKind::Relocs:
        // The entry size of 1 does not matter here, since only the section number is used;
        // decode_entries opens the table again with the real size.
        object.sections.at(obj_section_table(payload, 1).section).relocs =
            decode_entries<RelocEntry>(payload, kRelocEntrySize, obj_decode_reloc);
        break;
      case RecordKind::RelocDiffs:
        object.sections.at(obj_section_table(payload, 1).section).reloc_diffs =
            decode_entries<RelocDiffEntry>(payload, kRelocDiffEntrySize, obj_decode_reloc_diff);
        break;
      case RecordKind::Lines: {
        const auto table = obj_section_table(payload, kLineEntrySize);
        object.sections.at(table.section).lines = obj_collect_lines(table.table.value());
        break;
      }
      case RecordKind::Annotations: {
        const auto table = obj_section_table(payload, kAnnotationEntrySize);
        object.sections.at(table.section).annotations = obj_collect_annotations(table.table.value());
        break;
      }
      case RecordKind::Tests:
        // Appended, since each Tests record stands for one element, and record order is kept.
        object.tests.push_back(obj_decode_tests(payload).value());
        break;
      case RecordKind::Screen:
        object.screen = obj_decode_screen(payload).value();
        break;
      case RecordKind::BuildOptions:
        object.build_options = obj_decode_build_options(payload).value();
        break;
      default:
        // A new record kind needs its own case above, or every round trip that contains it fails
        // here.
        ADD_FAILURE() << "unexpected record kind " << record.kind;
    }
  }
  return object;
}

}  // namespace morvane::test
