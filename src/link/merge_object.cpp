// merge_object: one object file, read and checked record by record, into the link set.
// Decoding runs first and whole, so a damaged object reports its first decoding fault before
// the device and name checks look at it; nothing enters the link set until every check passed.
#include <fmt/format.h>

#include "link/link_set.hpp"
#include "objfile/object_reader.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// A decoding fault: the reason of "cannot read object file `{}`: {}", or none.
using Fault = std::optional<std::string>;

bool is_zero_fill(const SectionEntry& section) { return (section.flags & section_flag::kZero) != 0; }

Fault read_sections(const ReadContainer& read, LinkedObject& object) {
  for (const ObjRecord& record : obj_records_of_kind(read.records, RecordKind::Section)) {
    const std::size_t index = object.sections.size();
    const auto section = obj_section_decode(record.payload);
    if (!section) return fmt::format("section {} is malformed or of an unknown kind", index);
    if (section->align_log2 > 16)
      return fmt::format("section {} asks for an alignment of 2^{}", index, section->align_log2);
    object.sections.push_back(*section);
  }
  const std::size_t count = object.sections.size();
  object.contents.resize(count);
  object.relocations.resize(count);
  object.differences.resize(count);
  object.lines.resize(count);
  object.annotations.resize(count);
  return std::nullopt;
}

Fault read_symbols(const ReadContainer& read, LinkedObject& object) {
  const ObjRecord* record = obj_find_record(read.records, RecordKind::Symbols);
  if (!record) return std::nullopt;
  const auto table = obj_read_table(record->payload, kSymbolEntryMinSize);
  if (!table) return std::nullopt;
  object.symbols.reserve(table->count);  // the table's bytes are proven present
  for (std::uint32_t i = 0; i < table->count; ++i) {
    const auto symbol = obj_decode_symbol(obj_table_entry(*table, i));
    if (!symbol) return fmt::format("symbol {} is malformed or of an unknown kind", i);
    const bool in_section = symbol->kind == SymbolKind::Location || symbol->kind == SymbolKind::Section;
    if (in_section && static_cast<std::uint64_t>(symbol->value) > 0xFFFF)
      return fmt::format("symbol {} is at offset {}, past the address space", i, symbol->value);
    object.symbols.push_back(*symbol);
  }
  return std::nullopt;
}

void read_undefined_names(LinkedObject& object) {
  for (const SymbolEntry& symbol : object.symbols) {
    if (symbol.kind != SymbolKind::Undefined) continue;
    if (const auto name = object_string(object, symbol.name)) object.undefined_names.push_back(*name);
  }
}

// Each field as far as the payload holds it; the rest of the record is not read.
void read_page_space(const ReadContainer& read, LinkedObject& object) {
  const ObjRecord* record = obj_find_record(read.records, RecordKind::PageSpace);
  if (!record) return;
  const ByteSpan payload = record->payload;
  if (const auto id = get_u32(payload, 0)) object.machine = strtab_get_string(object, *id);
  object.page_size = get_u32(payload, 4).value_or(0);
  object.page_count = get_u16(payload, 8).value_or(0);
  object.slot_count = get_u8(payload, 10).value_or(0);
}

Fault read_contents(const ReadContainer& read, LinkedObject& object) {
  for (const ObjRecord& record : obj_records_of_kind(read.records, RecordKind::Content)) {
    const auto content = obj_decode_content(record.payload);
    if (!content) continue;
    if (content->section >= object.sections.size())
      return fmt::format("content for section {}, which does not exist", content->section);
    // Later stages lay a section out by its size: bytes beyond it would land on whatever
    // follows the section, so they are refused here.
    const std::uint32_t size = object.sections[content->section].size;
    if (content->bytes.size() > size)
      return fmt::format("content for section {} holds {} bytes, more than its size of {}", content->section,
                         content->bytes.size(), size);
    object.contents[content->section].assign(content->bytes.begin(), content->bytes.end());
  }
  return std::nullopt;
}

// The Relocs or RelocDiffs records: `what` names an entry in messages ("relocation",
// "difference"); a later record for a section replaces an earlier one.
template <class Entry, class Decode>
Fault read_relocation_records(const ReadContainer& read, const LinkedObject& object, RecordKind kind,
                              std::uint16_t min_entry_size, std::string_view what, Decode decode,
                              std::vector<std::vector<Entry>>& lists) {
  for (const ObjRecord& record : obj_records_of_kind(read.records, kind)) {
    if (record.payload.size() < kSectionPrefixSize) continue;
    const SectionTable framed = obj_section_table(record.payload, min_entry_size);
    const std::uint16_t section = framed.section;
    if (section >= object.sections.size())
      return fmt::format("relocations for section {}, which does not exist", section);
    std::vector<Entry> entries;
    if (framed.table) {
      const TableView& table = *framed.table;
      const std::uint64_t content_length = object.contents[section].size();
      const bool zero = is_zero_fill(object.sections[section]);
      entries.reserve(table.count);
      for (std::uint32_t i = 0; i < table.count; ++i) {
        const std::optional<Entry> entry = decode(obj_table_entry(table, i));
        if (!entry)
          return fmt::format("{} {} in section {} is malformed or of an unknown kind", what, i, section);
        if (!zero && std::uint64_t{entry->offset} + reloc_kind_width(entry->kind) > content_length)
          return fmt::format("{} {} in section {} runs past its {} bytes", what, i, section, content_length);
        entries.push_back(*entry);
      }
    }
    lists[section] = std::move(entries);
  }
  return std::nullopt;
}

// Lines and Annotations: a record for a section the object does not have is ignored.
template <class Entry, class Collect>
void read_section_notes(const ReadContainer& read, const LinkedObject& object, RecordKind kind,
                        std::uint16_t min_entry_size, Collect collect,
                        std::vector<std::vector<Entry>>& lists) {
  for (const ObjRecord& record : obj_records_of_kind(read.records, kind)) {
    if (record.payload.size() < kSectionPrefixSize) continue;
    const SectionTable framed = obj_section_table(record.payload, min_entry_size);
    if (framed.section >= object.sections.size()) continue;
    lists[framed.section] = framed.table ? collect(*framed.table) : std::vector<Entry>{};
  }
}

void read_build_options(const ReadContainer& read, LinkedObject& object) {
  if (const ObjRecord* record = obj_find_record(read.records, RecordKind::BuildOptions))
    object.build_options = obj_decode_build_options(record->payload).value_or(std::vector<BuildOption>{});
}

void read_tests_and_screen(const ReadContainer& read, LinkedObject& object) {
  for (const ObjRecord& record : obj_records_of_kind(read.records, RecordKind::Tests))
    if (auto test = obj_decode_tests(record.payload)) object.tests.push_back(std::move(*test));
  if (const ObjRecord* record = obj_find_record(read.records, RecordKind::Screen))
    object.screen = obj_decode_screen(record->payload);
}

// Steps that decode: the first fault is the object's error.
Fault decode_object(const ReadContainer& read, LinkedObject& object) {
  if (const ObjRecord* strings = obj_find_record(read.records, RecordKind::Strings)) {
    object.strings.assign(strings->payload.begin(), strings->payload.end());
    object.strings_valid = utf8_is_valid(
        std::string_view(reinterpret_cast<const char*>(object.strings.data()), object.strings.size()));
  }
  if (auto fault = read_sections(read, object)) return fault;
  if (auto fault = read_symbols(read, object)) return fault;
  read_undefined_names(object);
  read_page_space(read, object);
  read_build_options(read, object);
  if (auto fault = read_contents(read, object)) return fault;
  if (auto fault = read_relocation_records(read, object, RecordKind::Relocs, kRelocEntrySize, "relocation",
                                           obj_decode_reloc, object.relocations))
    return fault;
  if (auto fault = read_relocation_records(read, object, RecordKind::RelocDiffs, kRelocDiffEntrySize,
                                           "difference", obj_decode_reloc_diff, object.differences))
    return fault;
  read_section_notes(read, object, RecordKind::Lines, kLineEntrySize, obj_collect_lines, object.lines);
  read_section_notes(read, object, RecordKind::Annotations, kAnnotationEntrySize, obj_collect_annotations,
                     object.annotations);
  read_tests_and_screen(read, object);
  return std::nullopt;
}

std::string device_description(const LinkedObject& object) {
  return fmt::format("{} ({} with {} pages of {} bytes)", object.name, object.machine, object.page_count,
                     object.page_size);
}

bool same_device(const LinkedObject& a, const LinkedObject& b) {
  return a.machine == b.machine && a.page_size == b.page_size && a.page_count == b.page_count &&
         a.slot_count == b.slot_count;
}

}  // namespace

Result<void, AsmDiagnostic> merge_object(LinkSet& link_set, std::string_view display_name, ByteSpan bytes) {
  const auto unreadable = [&](std::string reason) {
    return Err{
        link_error(AsmError::make(AsmErrorKind::CannotReadObjectFile, display_name, std::move(reason)))};
  };
  auto read = obj_read(bytes);
  if (!read) return unreadable(obj_read_error_text(read.error()));

  LinkedObject object;
  object.name = std::string(display_name);
  if (auto fault = decode_object(*read, object)) return unreadable(std::move(*fault));

  if (!link_set.objects.empty() && !same_device(link_set.objects.front(), object))
    return Err{
        link_error(AsmError::make(AsmErrorKind::DeviceMismatch, device_description(link_set.objects.front()),
                                  device_description(object)))};

  // The Global definitions enter the name map as they are checked; a refused one takes back
  // those entered before it, so a failed merge leaves the link set as it was. A name defined
  // twice inside this object names the object twice: it has no earlier entry in the object list
  // to take a name from. The keys view `object.strings`, which moves with the object.
  const std::size_t object_index = link_set.objects.size();
  std::vector<std::size_t> entered;
  const auto refuse = [&](AsmError error) {
    for (const std::size_t i : entered)
      link_set.global_names.erase(*object_string(object, object.symbols[i].name));
    return Err{link_error(error)};
  };
  for (std::size_t i = 0; i < object.symbols.size(); ++i) {
    const SymbolEntry& symbol = object.symbols[i];
    if (symbol.binding != SymbolBinding::Global || symbol.kind == SymbolKind::Undefined) continue;
    const std::string_view name = object_string(object, symbol.name).value_or(std::string_view{});
    if (name.empty()) continue;
    const auto [at, added] = link_set.global_names.try_emplace(name, GlobalDefinition{object_index, i});
    if (!added) {
      const std::size_t earlier = at->second.object_index;
      return refuse(AsmError::make(AsmErrorKind::MultipleDefinition, name,
                                   earlier == object_index ? display_name : link_set.objects[earlier].name,
                                   display_name));
    }
    entered.push_back(i);
  }
  link_set.objects.push_back(std::move(object));
  return {};
}

}  // namespace morvane
