// Fuzz target for the readers of object files and archives: the container reader with both
// magics, the object reader and every entry and record decoder, archives with their member
// names, and the dump listing over all of it. Any input must give a value or an error; the
// sanitizers catch a read out of bounds, an overflow or a leak.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "objfile/archive.hpp"
#include "objfile/dump_object.hpp"
#include "objfile/object_reader.hpp"

namespace {

using namespace morvane;

void decode_records(const ReadContainer& object) {
  std::optional<TableView> symbols;
  if (const ObjRecord* record = obj_find_record(object.records, RecordKind::Symbols))
    symbols = obj_read_table(record->payload, kSymbolEntryMinSize);
  for (std::uint32_t i = 0; symbols && i < symbols->count; ++i)
    (void)obj_decode_symbol(obj_table_entry(*symbols, i));
  for (const auto& record : object.records) {
    const ByteSpan payload = record.payload;
    switch (static_cast<RecordKind>(record.kind)) {
      case RecordKind::Source:
        (void)obj_decode_source(payload);
        break;
      case RecordKind::PageSpace:
        (void)obj_decode_page_space(payload);
        break;
      case RecordKind::BuildOptions:
        (void)obj_decode_build_options(payload);
        break;
      case RecordKind::Screen:
        (void)obj_decode_screen(payload);
        break;
      case RecordKind::Section:
        (void)obj_section_decode(payload);
        break;
      case RecordKind::Content:
        (void)obj_decode_content(payload);
        break;
      case RecordKind::Tests:
        (void)obj_decode_tests(payload);
        break;
      case RecordKind::Relocs:
      case RecordKind::RelocDiffs: {
        const bool diffs = record.kind == static_cast<std::uint16_t>(RecordKind::RelocDiffs);
        const auto table = obj_section_table(payload, diffs ? kRelocDiffEntrySize : kRelocEntrySize).table;
        for (std::uint32_t i = 0; table && i < table->count; ++i) {
          if (diffs)
            (void)obj_decode_reloc_diff(obj_table_entry(*table, i));
          else
            (void)obj_decode_reloc(obj_table_entry(*table, i));
        }
        break;
      }
      case RecordKind::Lines:
        if (const auto table = obj_section_table(payload, kLineEntrySize).table)
          (void)obj_collect_lines(*table);
        break;
      case RecordKind::Annotations:
        if (const auto table = obj_section_table(payload, kAnnotationEntrySize).table)
          (void)obj_collect_annotations(*table);
        break;
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteSpan bytes(data, size);
  std::ostringstream listing;
  (void)dump_object(bytes, listing);
  if (auto object = obj_read(bytes)) decode_records(*object);
  (void)obj_object_global_names(bytes);
  if (auto archive = archive_read(bytes)) (void)archive_member_names_iter(bytes, *archive);
  // The record decoders on raw bytes too, so that they are fuzzed without the container around them.
  (void)obj_decode_tests(bytes);
  (void)obj_decode_screen(bytes);
  (void)obj_decode_build_options(bytes);
  (void)obj_decode_page_space(bytes);
  return 0;
}
