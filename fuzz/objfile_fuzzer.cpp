// Fuzz target for the readers of object files and archives: the container reader with both
// magics, the object reader and every entry and record decoder, archives with their member
// names, and the dump listing over all of it; then the linker over what the reader accepts
// (merge, sweep, placement with and without a link map, relocation), and the whole pipeline
// from the bytes as an input to the image files, the SLD data and the tests manifest. Any input
// must give a value or an error; the sanitizers catch a read out of bounds, an overflow or a leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "link/build_linked_image.hpp"
#include "link/link_objects.hpp"
#include "link/placement.hpp"
#include "link/tests_manifest.hpp"
#include "link/relocate.hpp"
#include "link/section_sweep.hpp"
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

// A link map that declares the regions the objects name, with run addresses and alignments
// taken from the input, so that every branch of region placement is reached.
std::vector<LinkMapRegion> regions_named_by(const LinkSet& link_set) {
  std::vector<LinkMapRegion> regions;
  for (const auto& object : link_set.objects)
    for (const auto& section : object.sections) {
      if (section.placement != PlacementKind::Region || regions.size() >= 8) continue;
      LinkMapRegion region{strtab_get_string(object, section.region), {}, {}, (section.region & 1) != 0};
      if (std::any_of(regions.begin(), regions.end(), [&](const auto& r) { return r.name == region.name; }))
        continue;
      switch (section.size % 4) {
        case 1:
          region.run = std::vector<Token>{Token::num(section.address)};
          break;
        case 2:
          region.run = std::vector<Token>{Token::identifier(region.name)};
          break;
        case 3:
          region.run = std::vector<Token>{};
          break;
        default:
          break;
      }
      if (section.page % 3 != 0) region.align = static_cast<std::int16_t>(section.page);
      regions.push_back(std::move(region));
    }
  return regions;
}

void link_stages(const LinkSet& link_set) {
  if (link_set.objects.empty()) return;
  const DeviceGeometry geometry = link_device_geometry(link_set.objects.front().machine);
  const std::optional<std::vector<LinkMapRegion>> maps[] = {std::nullopt, regions_named_by(link_set)};
  for (const SweepResult& kept : {keep_all_sections(link_set), sweep_sections(link_set, "start")})
    for (const auto& map : maps) {
      const auto placements = place_sections(link_set, kept.kept_sections, geometry, map);
      if (!placements) continue;
      const RelocationContext context(link_set, *placements, geometry.page_size);
      for (const SectionPlacement& placement : *placements) (void)relocate(context, placement);
      // Test bodies are relocated at a placement made from their section index as stored.
      for (std::size_t o = 0; o < link_set.objects.size(); ++o)
        for (const auto& test : link_set.objects[o].tests) {
          SectionPlacement body;
          body.object_index = o;
          body.section_index = test.section;
          body.load_address = body.run_address = 0x8000;
          (void)relocate(context, body);
        }
    }
}

// The object merged twice (the second meets the device check and every Global name again),
// and each archive member that lies inside the file.
void link(ByteSpan bytes) {
  LinkSet link_set;
  if (merge_object(link_set, "fuzz.o", bytes)) {
    (void)merge_object(link_set, "again.o", bytes);
  } else if (auto archive = archive_read(bytes)) {
    for (const auto& member : archive->members)
      if (fits_in(bytes.size(), member.offset, member.size))
        (void)merge_object(link_set, "member.o", bytes.subspan(member.offset, member.size));
  }
  (void)link_undefined_names(link_set);
  link_stages(link_set);
}

// The bytes as the one input of a link, with and without the sweep, written in every image
// format the link can write.
void whole_link(ByteSpan bytes) {
  const std::vector<LinkInput> inputs = {{"fuzz.o", ByteVector(bytes.begin(), bytes.end())}};
  for (const bool gc_sections : {false, true}) {
    auto linked = link_objects(inputs, LinkSettings{std::string("start"), std::nullopt, gc_sections});
    if (!linked) linked = link_objects(inputs, LinkSettings{std::nullopt, std::nullopt, gc_sections});
    if (!linked) continue;
    (void)tests_manifest_text(linked->tests, "", ReadyPoint{});
    for (const bool tlx : {false, true}) {
      auto image = build_linked_image(*linked, "fuzz.out", tlx);
      if (!image) continue;
      (void)linked_sld_file_bytes(*image, "fuzz.out", "fuzz.sld");
      const OutputKind kinds[] = {OutputKind::Bin, OutputKind::Hex, OutputKind::Nex, OutputKind::Sna};
      for (const OutputKind kind : kinds)
        if (!tlx) (void)linked_image_file_bytes(*image, kind, "fuzz.out", std::nullopt, std::nullopt);
      if (tlx) (void)linked_image_file_bytes(*image, OutputKind::Tlx, "fuzz.out", std::nullopt, std::nullopt);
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
  link(bytes);
  whole_link(bytes);
  return 0;
}
