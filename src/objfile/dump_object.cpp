/*
 * Prints a readable listing of an object file or an archive. The leading magic decides which
 * reader parses the bytes, and printing starts once that has succeeded, so a file the reader
 * refuses prints nothing. For an object, the symbol table is found once and put with the string
 * table in an ObjectView, which the section, symbol, relocation, line and test printers share to
 * turn ids into names. Damage the reader let through shows as a placeholder or a skipped table,
 * and the listing goes on.
 */
#include "objfile/dump_object.hpp"

#include <algorithm>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "objfile/archive.hpp"
#include "objfile/display_text.hpp"
#include "objfile/object_reader.hpp"

namespace morvane {

namespace {

template <class... Args>
void print(std::ostream& out, fmt::format_string<Args...> format, Args&&... args) {
  out << fmt::format(format, std::forward<Args>(args)...);
}

// A string id as its text, or "<out of range>" when it does not look up.
std::string name_text(ByteSpan strings, std::uint32_t id) {
  // Names pass through display_text here, so the printers below do no escaping of their own. An
  // empty name stays empty, which symbol_text relies on to fall back to a number.
  const auto text = string_table_lookup(strings, id);
  return text ? display_text(*text) : std::string("<out of range>");
}

void dump_archive(ByteSpan bytes, const ReadArchive& archive, std::ostream& out) {
  const ByteSpan strings = container_strings(archive.container);
  print(out, "{} bytes, {} members, {} indexed names\n\nmembers\n", bytes.size(), archive.members.size(),
        archive.index.size());
  for (std::size_t i = 0; i < archive.members.size(); ++i) {
    const auto& member = archive.members[i];
    print(out, "  {:<3} {} {:>8} bytes  at {:#010x}\n", i, pad_right(name_text(strings, member.name), 24),
          member.size, member.offset);
  }
  out << "\nindex\n";
  for (const auto& entry : archive.index) {
    // An index entry may point past the last member; with 3 members, entry 7 prints as "member 7"
    // instead of reading outside the list.
    const std::string member = entry.member < archive.members.size()
                                   ? name_text(strings, archive.members[entry.member].name)
                                   : fmt::format("member {}", entry.member);
    print(out, "  {} {}\n", pad_right(name_text(strings, entry.name), 32), member);
  }
}

// What a listing of an object looks up again and again.
struct ObjectView {
  // The container is borrowed and `strings` is a view, so the container and the bytes behind the
  // strings must outlive this.
  const ReadContainer& object;
  ByteSpan strings;
  // Empty when the object has no Symbols record or its table does not read; relocations then show
  // symbols by number.
  std::optional<TableView> symbols;
};

std::string alignment_text(std::uint8_t log2) {
  // 4 gives "16" and 40 gives "2^40". The exponent is a byte that can reach 255, and a shift by 64
  // or more would be undefined.
  return log2 > 31 ? fmt::format("2^{}", log2) : fmt::format("{}", std::uint64_t{1} << log2);
}

std::string section_flags_text(std::uint32_t flags) {
  static constexpr std::pair<std::uint32_t, std::string_view> kNamed[] = {
      {section_flag::kCode, "code"},
      {section_flag::kWrite, "write"},
      {section_flag::kZero, "zero"},
      {section_flag::kStraddle, "may-straddle"},
      {section_flag::kGcRoot, "gc-root"},
      {section_flag::kMerge, "merge"},
      {section_flag::kPageAlign, "page-align"},
      {section_flag::kHeader, "header"},
      {section_flag::kTest, "test"},
  };
  std::string text;
  // Names come out in table order, so code with merge gives "code merge". A bit with no row here
  // prints nothing.
  for (const auto& [bit, name] : kNamed) {
    if (!(flags & bit)) continue;
    if (!text.empty()) text += ' ';
    text += name;
  }
  return text;
}

void dump_sections(const ObjectView& view, std::ostream& out) {
  out << "\nsections\n";
  std::size_t i = 0;
  for (const auto& record : obj_records_of_kind(view.object.records, RecordKind::Section)) {
    const auto section = obj_section_decode(record.payload);
    // An unreadable section still uses up a number, so the ones after it keep their place in
    // record order.
    if (!section) {
      print(out, "  {:<3} unreadable\n", i++);
      continue;
    }
    const std::string placement = section->placement == PlacementKind::Region
                                      ? fmt::format("Region({})", name_text(view.strings, section->region))
                                      : std::string(placement_kind_name(section->placement));
    const std::string slot =
        section->window_slot == kAnySlot ? "any" : fmt::format("{}", section->window_slot);
    print(out, "  {:<3} {} {:>6} bytes  align {:<4} {}  slot {}  [{}]\n", i++,
          pad_right(name_text(view.strings, section->name), 16), section->size,
          alignment_text(section->align_log2), placement, slot, section_flags_text(section->flags));
  }
}

void dump_symbols(const ObjectView& view, std::ostream& out) {
  out << "\nsymbols\n";
  if (!view.symbols) return;
  for (std::uint32_t i = 0; i < view.symbols->count; ++i) {
    const auto symbol = obj_decode_symbol(obj_table_entry(*view.symbols, i));
    if (!symbol) {
      print(out, "  {:<3} unreadable\n", i);
      continue;
    }
    // A constant or undefined symbol is expected to have no section, and the other kinds to have
    // one. A constant in section 2 gives false != true and gets the warning.
    const bool no_section = symbol->section == kNoSection;
    const bool unplaced_kind = symbol->kind == SymbolKind::Constant || symbol->kind == SymbolKind::Undefined;
    const std::string section = no_section ? std::string("       -") : fmt::format("{:>8}", symbol->section);
    print(out, "  {} {:>10}  {:<9} {:<7} section {}{}\n",
          pad_right(name_text(view.strings, symbol->name), 24), symbol->value, symbol_kind_name(symbol->kind),
          symbol_binding_name(symbol->binding), section,
          no_section != unplaced_kind ? "  \u26a0 kind and section disagree" : "");
  }
}

std::string symbol_text(const ObjectView& view, std::uint32_t index) {
  // Falls back to the number when there is no table, the index is past its end, the entry does not
  // decode or the name is empty. A name id that does not look up still gives "<out of range>".
  if (view.symbols && index < view.symbols->count)
    if (const auto symbol = obj_decode_symbol(obj_table_entry(*view.symbols, index)))
      if (std::string name = name_text(view.strings, symbol->name); !name.empty()) return name;
  return fmt::format("symbol {}", index);
}

std::string addend_text(std::int32_t addend) {
  if (addend > 0) return fmt::format(" + {}", addend);
  // Negated in 64 bits, since -2147483648 has no positive 32-bit counterpart; it prints as " -
  // 2147483648".
  if (addend < 0) return fmt::format(" - {}", -std::int64_t{addend});
  return {};
}

// Goes by the kind alone, not by the symbol or addend, as the final value is unknown until the
// sections are placed.
std::string_view fit_warning(RelocKind kind) {
  switch (kind) {
    case RelocKind::Abs8:
    case RelocKind::Rel8:
    case RelocKind::Disp8:
    case RelocKind::Page8:
    case RelocKind::Bank8:
    case RelocKind::Slot8:
    case RelocKind::Window16:
      return "  may not fit once placed";
    default:
      return "";
  }
}

// Every entry of every record of a per-section kind, decoded by `decode` and printed by `line`.
template <class Decode, class Line>
void dump_section_entries(const ObjectView& view, RecordKind kind, std::uint16_t min_entry_size,
                          Decode decode, Line line, std::ostream& out) {
  // `line` prints a decoded entry itself; `out` is used here for the ones that do not decode. A
  // record whose table does not read is passed over whole, while a bad entry costs one line and
  // the rest of its table still prints.
  for (const auto& record : obj_records_of_kind(view.object.records, kind)) {
    const auto table = obj_section_table(record.payload, min_entry_size);
    if (!table.table) continue;
    for (std::uint32_t i = 0; i < table.table->count; ++i) {
      if (const auto entry = decode(obj_table_entry(*table.table, i)))
        line(table.section, *entry);
      else
        print(out, "  section {}  unreadable\n", table.section);
    }
  }
}

void dump_relocations(const ObjectView& view, std::ostream& out) {
  out << "\nrelocations\n";
  dump_section_entries(
      view, RecordKind::Relocs, kRelocEntrySize, obj_decode_reloc,
      [&](std::uint16_t section, const RelocEntry& reloc) {
        // For kinds that name a region the target is a string id; for the others it is a symbol
        // index. Looking one up as the other would print an unrelated name.
        const std::string target = reloc_kind_names_a_region(reloc.kind)
                                       ? name_text(view.strings, reloc.target)
                                       : symbol_text(view, reloc.target);
        print(out, "  section {} + {:#06x}  {:<9} {}{}{}\n", section, reloc.offset,
              reloc_kind_name(reloc.kind), target, addend_text(reloc.addend), fit_warning(reloc.kind));
      },
      out);
  // Differences follow under the same heading: the first symbol minus the second plus the addend,
  // as in "end - start + 2".
  dump_section_entries(
      view, RecordKind::RelocDiffs, kRelocDiffEntrySize, obj_decode_reloc_diff,
      [&](std::uint16_t section, const RelocDiffEntry& diff) {
        print(out, "  section {} + {:#06x}  {:<9} {} - {}{}{}\n", section, diff.offset,
              reloc_kind_name(diff.kind), symbol_text(view, diff.symbol_a), symbol_text(view, diff.symbol_b),
              addend_text(diff.addend), fit_warning(diff.kind));
      },
      out);
}

void dump_lines_and_annotations(const ObjectView& view, std::ostream& out) {
  const auto& records = view.object.records;
  // The heading depends on a record being there, so an object without line records prints no empty
  // part; sections, symbols and relocations print theirs regardless.
  if (obj_find_record(records, RecordKind::Lines)) {
    out << "\nlines\n";
    for (const auto& record : obj_records_of_kind(records, RecordKind::Lines)) {
      const auto table = obj_section_table(record.payload, kLineEntrySize);
      if (!table.table) continue;
      for (const auto& line : obj_collect_lines(*table.table))
        print(out, "  section {} + {:#06x}  {}:{}\n", table.section, line.offset,
              name_text(view.strings, line.file), line.line);
    }
  }
  if (obj_find_record(records, RecordKind::Annotations)) {
    out << "\nannotations\n";
    for (const auto& record : obj_records_of_kind(records, RecordKind::Annotations)) {
      const auto table = obj_section_table(record.payload, kAnnotationEntrySize);
      if (!table.table) continue;
      for (const auto& note : obj_collect_annotations(*table.table))
        print(out, "  section {} + {:#06x}  {}:{}  {}\n", table.section, note.offset,
              name_text(view.strings, note.file), note.line, name_text(view.strings, note.text));
    }
  }
}

std::string operand_text(const ObjectView& view, const TestOperand& operand) {
  return std::visit(
      [&](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        // The type held picks the branch at compile time. A symbol shows its number, not its name,
        // with a signed offset, as in "symbol 3+4". In `{:#08x}` the width counts the "0x", so
        // 0x1234 prints as 0x001234.
        if constexpr (std::is_same_v<T, TestNumber>) return fmt::format("{}", value.value);
        if constexpr (std::is_same_v<T, TestSymbol>)
          return fmt::format("symbol {}{:+}", value.symbol, value.offset);
        if constexpr (std::is_same_v<T, TestString>) return name_text(view.strings, value.text);
        if constexpr (std::is_same_v<T, TestPhysical>) return fmt::format("phys {:#08x}", value.address);
        if constexpr (std::is_same_v<T, TestBytes>) return fmt::format("{} bytes", value.bytes.size());
      },
      operand);
}

void dump_tests_and_screen(const ObjectView& view, std::ostream& out) {
  const auto& records = view.object.records;
  if (obj_find_record(records, RecordKind::Tests)) {
    out << "\ntests\n";
    for (const auto& record : obj_records_of_kind(records, RecordKind::Tests)) {
      const auto test = obj_decode_tests(record.payload);
      if (!test) {
        out << "  (malformed)\n";
        continue;
      }
      print(out, "  section {}  \"{}\"  {}:{}\n", test->section, name_text(view.strings, test->name),
            name_text(view.strings, test->file), test->line);
      for (const auto& step : test->steps) {
        std::string operands;
        for (const auto& operand : step.operands) {
          if (!operands.empty()) operands += ", ";
          operands += operand_text(view, operand);
        }
        print(out, "    {} {}\n", test_step_kind_name(step.kind), operands);
      }
    }
  }
  if (const ObjRecord* record = obj_find_record(records, RecordKind::Screen)) {
    const auto screen = obj_decode_screen(record->payload);
    if (!screen)
      out << "\nscreen\n  (malformed)\n";
    else
      print(out, "\nscreen\n  kind {}  {} bytes  palette {}  copper {}\n", screen->kind,
            screen->pixels.size(), screen->palette ? "yes" : "no", screen->copper ? "yes" : "no");
  }
}

void dump_object_records(ByteSpan bytes, const ReadContainer& object, std::ostream& out) {
  ObjectView view{object, container_strings(object), std::nullopt};
  if (const ObjRecord* symbols = obj_find_record(object.records, RecordKind::Symbols))
    view.symbols = obj_read_table(symbols->payload, kSymbolEntryMinSize);

  // Skipped kinds are counted too: 9 records read and 2 skipped print as "11 records".
  print(out, "{} bytes, {} records\n", bytes.size(), object.records.size() + object.skipped_kinds.size());
  if (const ObjRecord* source = obj_find_record(object.records, RecordKind::Source)) {
    // The ids sit at fixed byte offsets, 0 and 20. A payload shorter than 24 bytes falls back to
    // id 0 for the producer, which prints whatever that id looks up to.
    const ByteSpan payload = source->payload;
    print(out, "\nsource   {}\n", name_text(view.strings, get_u32(payload, 0).value_or(0)));
    print(out, "producer {}\n", name_text(view.strings, get_u32(payload, 20).value_or(0)));
  }
  if (const ObjRecord* page_space = obj_find_record(object.records, RecordKind::PageSpace)) {
    // The four fields take 11 bytes, the last being one byte at offset 10. A short payload shows 0
    // for the numbers it lacks.
    const ByteSpan payload = page_space->payload;
    print(out, "machine  {}, {} byte pages, {} of them, {} slots\n",
          name_text(view.strings, get_u32(payload, 0).value_or(0)), get_u32(payload, 4).value_or(0),
          get_u16(payload, 8).value_or(0), get_u8(payload, 10).value_or(0));
  }
  dump_sections(view, out);
  dump_symbols(view, out);
  dump_relocations(view, out);
  dump_lines_and_annotations(view, out);
  dump_tests_and_screen(view, out);
  if (!object.skipped_kinds.empty()) {
    out << "\nskipped, being kinds this build does not know\n";
    for (std::uint16_t kind : object.skipped_kinds) print(out, "  {:#06x}\n", kind);
  }
}

bool starts_with_archive_magic(ByteSpan bytes) {
  // The length is tested first, as std::equal may read as many bytes as the magic has.
  return bytes.size() >= kArchiveMagic.size() &&
         std::equal(kArchiveMagic.begin(), kArchiveMagic.end(), bytes.begin());
}

}  // namespace

Result<void, ObjReadError> dump_object(ByteSpan bytes, std::ostream& out) {
  if (starts_with_archive_magic(bytes)) {
    auto archive = archive_read(bytes);
    if (!archive) return Err{std::move(archive).error()};
    dump_archive(bytes, *archive, out);
    return {};
  }
  // Bytes without the archive magic are taken for an object, so some other kind of file gets the
  // object reader's error.
  auto object = obj_read(bytes);
  if (!object) return Err{std::move(object).error()};
  dump_object_records(bytes, *object, out);
  return {};
}

// Collects the listing in memory; on an error no partial text is returned.
Result<std::string, ObjReadError> dump_object(ByteSpan bytes) {
  std::ostringstream out;
  auto done = dump_object(bytes, out);
  if (!done) return Err{std::move(done).error()};
  return std::move(out).str();
}

}  // namespace morvane
