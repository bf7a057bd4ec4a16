/*
 * Turns a settled link into a memory image and writes it, or its line listing, to disk. Building
 * goes in a fixed order: the mapped sections are emitted as one run, fixed-page sections are then
 * written into their banks, and the header, trailing bytes and layout are filled in from the same
 * link. The public writers open their output before they build, and commit it only once the
 * complete file bytes exist, so each error on the way returns before the commit. The image's
 * layout keeps a reference to the link, which therefore has to outlive the image.
 */
#include "link/build_linked_image.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "link/placement.hpp"
#include "support/atomic_output_file.hpp"

namespace morvane {

namespace {

// Bytes of memory the banked image can hold: 256 banks of 16 KB.
constexpr std::uint64_t kBankedMemorySize = std::uint64_t{kBankCount} * kBankSize;

const SectionEntry& section_of(const SettledLink& link, const SectionPlacement& placement) {
  return link.link_set.objects[placement.object_index].sections[placement.section_index];
}

// The page is widened before the multiplication, so a large page number cannot wrap in 32 bits and
// slip past the range check in write_fixed_pages. Page 5 of 8192 bytes with offset 0x100 gives
// 0xA100.
std::uint64_t physical_start(const SectionPlacement& placement, std::uint32_t page_size) {
  return std::uint64_t{placement.page} * page_size + placement.offset;
}

// The run of sections outside fixed pages, from the lowest load address to the highest end,
// zero between sections, emitted so that every byte of it is marked written.
Result<void, AsmDiagnostic> emit_flat_run(LinkedImage& image, const SettledLink& link,
                                          std::string_view output_path) {
  // The first pass finds the bounds. Sections in fixed pages or without a load address take no
  // part, and the second pass has to skip exactly the same ones, since it subtracts start from
  // each address.
  std::optional<std::uint64_t> start;
  std::uint64_t end = 0;
  for (const RelocatedSection& section : link.relocated_sections) {
    const SectionPlacement& p = section.placement;
    if (p.in_fixed_page || !p.load_address) continue;
    start = std::min<std::uint64_t>(start.value_or(*p.load_address), *p.load_address);
    // The end is one past the last byte: a section of 0x10 bytes at 0x8000 ends at 0x8010.
    end = std::max<std::uint64_t>(end, std::uint64_t{*p.load_address} + p.size);
  }
  MemoryModel& memory = image.emitter.memory;
  // mem_emit_bytes is given no address, so the place of the run comes from these two fields. They
  // are set before the early return, so an image without any flat bytes still has its origin.
  memory.origin = image.lowest_load;
  memory.emit_address = image.lowest_load;
  if (!start || end <= *start) return {};
  // With 0x10 bytes at 0x8000 and 8 bytes at 0x8020 the run is 0x28 bytes long: the second section
  // lands at index 0x20, and 0x10 to 0x1F stay zero. Where sections overlap, the one later in
  // relocated_sections wins.
  std::vector<std::uint8_t> run(end - *start, 0);
  for (const RelocatedSection& section : link.relocated_sections) {
    const SectionPlacement& p = section.placement;
    if (p.in_fixed_page || !p.load_address) continue;
    const std::uint64_t at = *p.load_address - *start;
    // The data may be longer than the placement's size, which alone set the end of the run; the
    // excess past the run is cut. The subtraction cannot go below zero, because end was raised to
    // at least this section's load address.
    const std::uint64_t count = std::min<std::uint64_t>(section.data.size(), run.size() - at);
    std::copy_n(section.data.begin(), count, run.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (auto emitted = mem_emit_bytes(memory, run, kLinkSlotPages); !emitted)
    return Err{diag_error_at(DiagLocation{std::string(output_path), -1, 0}, emitted.error())};
  return {};
}

// Fixed-page bytes go straight into their banks, wherever the map would show them.
Result<void, AsmDiagnostic> write_fixed_pages(LinkedImage& image, const SettledLink& link,
                                              std::uint32_t page_size, std::string_view output_path) {
  MemoryModel& memory = image.emitter.memory;
  for (const RelocatedSection& section : link.relocated_sections) {
    const SectionPlacement& p = section.placement;
    // An empty section is passed over before the range check, so its page number cannot fail the
    // link.
    if (!p.in_fixed_page || section.data.empty()) continue;
    const std::uint64_t physical = physical_start(p, page_size);
    // A page number from an object may lie far past any memory a machine has.
    if (physical + section.data.size() > kBankedMemorySize)
      return Err{diag_error_at(
          DiagLocation{std::string(output_path), -1, 0},
          AsmError::make(AsmErrorKind::SpanOutsidePhysicalMemory,
                         fmt::format("of section `{}` in page {}, phys=${:08X}, length={}",
                                     section_name_of(link.link_set.objects[p.object_index], p.section_index),
                                     p.page, physical, section.data.size()),
                         kBankedMemorySize))};
    for (std::size_t i = 0; i < section.data.size(); ++i) {
      const std::uint64_t at = physical + i;
      // The check above keeps every address below 256 * 16 KB, so the bank number fits a byte.
      // Address 0xA100 is offset 0x2100 of bank 2. Bank and offset are worked out for each byte,
      // so a section that crosses a bank boundary carries on in the next bank.
      const auto bank = static_cast<std::uint8_t>(at >> 14);
      const std::size_t offset = at & (kBankSize - 1);
      memory.banks.get_or_create(bank)[offset] = section.data[i];
      memory.written.get_or_create(bank)[offset] = 1;
    }
  }
  return {};
}

// The 16 KB banks of every `keep` section join the NEX bank list, after the objects' own.
void add_kept_banks(LinkHeaderSettings& header, const SettledLink& link, std::uint32_t page_size) {
  // Holds each bank once, in the order first met, however many sections share it.
  std::vector<std::uint8_t> banks;
  const auto add = [&](std::uint64_t bank) {
    const auto clamped = static_cast<std::uint8_t>(std::min<std::uint64_t>(bank, 255));
    if (std::find(banks.begin(), banks.end(), clamped) == banks.end()) banks.push_back(clamped);
  };
  for (const SectionPlacement& p : link.placements) {
    if ((section_of(link, p).flags & section_flag::kKeep) == 0) continue;
    // An empty section counts as one byte, so it still keeps the bank it starts in, and length - 1
    // below cannot wrap.
    const std::uint64_t length = std::max<std::uint32_t>(p.size, 1);
    if (p.in_fixed_page) {
      const std::uint64_t first = physical_start(p, page_size);
      // Both ends are inclusive: two bytes from 0x7FFF touch banks 1 and 2.
      for (std::uint64_t bank = first >> 14; bank <= (first + length - 1) >> 14; ++bank) {
        add(bank);
        if (bank >= 255) break;  // every bank from here on is the same 255
      }
    } else if (p.load_address) {
      // Capped at the top of the 64 KB address space, so the slot index never passes 7.
      const std::uint64_t last = std::min<std::uint64_t>(*p.load_address + length - 1, 0xFFFF);
      // Walks the 8 KB slots the section covers; halving a slot's page gives its 16 KB bank. A
      // section of 0x4000 bytes at 0x8000 covers slots 4 and 5, and if both belong to one bank,
      // add drops the second.
      for (std::uint64_t slot = *p.load_address >> 13; slot <= last >> 13; ++slot)
        add(kLinkSlotPages[slot] >> 1);
    }
  }
  for (std::uint8_t bank : banks) image_header_add_bank(header.nex, bank);
}

// Fills in the header fields that depend on final placement. A symbol that has no settled location
// leaves its field as the objects' settings had it.
void complete_header(LinkHeaderSettings& header, const SettledLink& link, std::uint32_t page_size) {
  add_kept_banks(header, link, page_size);
  if (header.nex_entry)
    if (const auto address = settled_symbol_location(link, *header.nex_entry))
      header.nex.entry_bank = static_cast<std::uint8_t>(std::min(kLinkSlotPages[*address >> 13] >> 1, 255));
  if (header.nex_cfg)
    if (const auto address = settled_symbol_location(link, *header.nex_cfg))
      header.nex.file_handle = *address;
}

// Collects the `append` sections that the link kept, in object order and then section order. The
// bytes come from the objects' contents, not from relocated_sections.
void add_trailing_bytes(std::vector<std::uint8_t>& trailing, const SettledLink& link) {
  const auto& objects = link.link_set.objects;
  for (std::size_t o = 0; o < objects.size(); ++o)
    for (std::size_t s = 0; s < objects[o].sections.size(); ++s)
      if ((objects[o].sections[s].flags & section_flag::kAppend) != 0 && link.kept_sections.contains({o, s}))
        trailing.insert(trailing.end(), objects[o].contents[s].begin(), objects[o].contents[s].end());
}

// Makes the records of the line listing, section by section, with a section's lines before its
// annotations. Sections without a run address give none. The first loop only counts, so that the
// list is allocated once, and must apply the same condition as the second.
std::vector<LineRecord> line_records(const SettledLink& link, std::uint32_t page_size, bool tlx) {
  std::vector<LineRecord> records;
  std::size_t count = 0;
  for (const RelocatedSection& section : link.relocated_sections) {
    const SectionPlacement& p = section.placement;
    const LinkedObject& object = link.link_set.objects[p.object_index];
    if (p.run_address)
      count += object.lines[p.section_index].size() + object.annotations[p.section_index].size();
  }
  records.reserve(count);
  for (const RelocatedSection& section : link.relocated_sections) {
    const SectionPlacement& p = section.placement;
    if (!p.run_address) continue;
    const LinkedObject& object = link.link_set.objects[p.object_index];
    const BankEntry page = symbol_page(p, object.sections[p.section_index].placement, page_size, tlx);
    // Stays -1 when symbol_page gives something other than a plain page. Otherwise page 11 is
    // shown as 11 for a page size of 8192, and as 5, its 16 KB bank, for any other size.
    std::int64_t shown_page = -1;
    if (page.kind == BankKind::Page)
      shown_page = page_size == 8192 ? page.number : std::min<std::int64_t>(page.number >> 1, 255);
    const auto address = [&](std::uint32_t offset) {
      // The sum is cut to 16 bits: offset 0x20 from 0xFFF0 gives 0x0010.
      return static_cast<std::uint16_t>(*p.run_address + offset);
    };
    const auto section_index = static_cast<std::uint16_t>(p.section_index);
    for (const LineEntry& line : object.lines[p.section_index]) {
      LineRecord record;
      record.file = strtab_get_string(object, line.file);
      record.line = line.line;
      record.column_start = line.start_column;
      record.column_end = line.end_column;
      record.address = address(line.offset);
      record.page = shown_page;
      record.section = section_index;
      records.push_back(std::move(record));
    }
    for (const AnnotationEntry& note : object.annotations[p.section_index]) {
      LineRecord record;
      record.file = strtab_get_string(object, note.file);
      // An annotation is its own definition, so file and line are given twice; its columns keep
      // their defaults.
      record.definition_file = record.file;
      record.data = strtab_get_string(object, note.text);
      record.line = note.line;
      record.definition_line = note.line;
      record.address = address(note.offset);
      record.page = shown_page;
      record.section = section_index;
      record.kind = SldRecordKind::Annotation;
      records.push_back(std::move(record));
    }
  }
  return records;
}

LinkedLayout layout_of(const SettledLink& link, const LinkHeaderSettings& header) {
  LinkedLayout layout;
  layout.tlx = header.tlx;
  layout.sections.reserve(link.relocated_sections.size());
  for (const RelocatedSection& relocated : link.relocated_sections) {
    const SectionPlacement& p = relocated.placement;
    const LinkedObject& object = link.link_set.objects[p.object_index];
    const SectionEntry& entry = object.sections[p.section_index];
    LinkedSection section;
    section.name = section_name_of(object, p.section_index);
    section.content = relocated.data;
    for (const RelocEntry& reloc : object.relocations[p.section_index])
      section.relocations.push_back({reloc.offset, static_cast<std::uint8_t>(reloc.kind)});
    section.writable = (entry.flags & section_flag::kWrite) != 0;
    section.zero_fill = (entry.flags & section_flag::kZero) != 0;
    section.page_offset = p.offset;
    section.size = p.size;
    section.page = p.page;
    section.load_address = p.load_address;
    section.run_address = p.run_address;
    section.banked = p.in_fixed_page;
    layout.sections.push_back(std::move(section));
  }
  // Captures the link by reference: the lookup may be called only while the link is alive.
  layout.symbol_location = [&link](std::string_view name) { return settled_symbol_location(link, name); };
  return layout;
}

// An entry or stack address: the one given, else the location of the objects' symbol.
std::optional<std::uint16_t> header_address(const SettledLink& link, std::optional<std::uint16_t> given,
                                            const std::optional<std::string>& symbol) {
  // Tests for presence, not value, so a given address of 0 still wins over the symbol.
  if (given) return given;
  if (symbol) return settled_symbol_location(link, *symbol);
  return std::nullopt;
}

Result<AtomicOutputFile, AsmDiagnostic> create_output(std::string_view path) {
  auto file = AtomicOutputFile::create(path);
  if (!file)
    return Err{diag_fatal(path, fmt::format("cannot create `{}`: {}", path, file.error().message()))};
  return std::move(*file);
}

Result<void, AsmDiagnostic> commit_output(AtomicOutputFile& file, std::span<const std::uint8_t> bytes) {
  file.write(bytes);
  if (std::error_code ec = file.commit()) return Err{link_write_error(file.path(), ec)};
  return {};
}

}  // namespace

// Flat bytes go in before fixed-page bytes, and the first failure ends the build. The line records
// are left empty for the caller.
Result<LinkedImage, AsmDiagnostic> build_linked_image(const SettledLink& link, std::string_view output_path,
                                                      bool tlx) {
  LinkedImage image;
  image.machine = std::string(link.machine());
  image.lowest_load = lowest_load_address(link.relocated_sections);
  std::optional<std::uint16_t> lowest_run;
  for (const RelocatedSection& section : link.relocated_sections)
    if (section.placement.run_address)
      lowest_run = std::min(lowest_run.value_or(0xFFFF), *section.placement.run_address);
  image.lowest_run = lowest_run.value_or(0);

  if (auto run = emit_flat_run(image, link, output_path); !run) return Err{std::move(run).error()};
  const std::uint32_t reported = link_device_geometry(image.machine).page_size;
  // A device that reports no page size gets 1, which makes a page number count single bytes:
  // physical_start is then page plus offset.
  const std::uint32_t page_size = reported == 0 ? 1 : reported;
  if (auto fixed = write_fixed_pages(image, link, page_size, output_path); !fixed)
    return Err{std::move(fixed).error()};

  // The header is completed in the image's own copy; the link's settings stay as they were.
  image.header = link.header_settings;
  complete_header(image.header, link, page_size);
  image.context = std::make_unique<SettledFormatContext>(link, page_size, tlx);
  add_trailing_bytes(image.trailing, link);
  image.layout = layout_of(link, image.header);
  image.page_size = page_size;
  return image;
}

Result<void, AsmDiagnostic> write_linked_image(const SettledLink& link, OutputKind kind,
                                               std::string_view output_path,
                                               std::optional<std::uint16_t> entry,
                                               std::optional<std::uint16_t> stack) {
  // Opening the output first reports an unusable path before the work of building starts.
  auto file = create_output(output_path);
  if (!file) return Err{std::move(file).error()};
  entry = header_address(link, entry, link.header_settings.nex_pc);
  stack = header_address(link, stack, link.header_settings.nex_sp);
  auto image = build_linked_image(link, output_path, kind == OutputKind::Tlx);
  if (!image) return Err{std::move(image).error()};
  auto bytes = linked_image_file_bytes(*image, kind, output_path, entry, stack);
  if (!bytes) return Err{std::move(bytes).error()};
  return commit_output(*file, *bytes);
}

// Builds the image anew from the link, with the listing's path in its diagnostics; image_path is
// only passed on to the listing's writer.
Result<void, AsmDiagnostic> write_linked_sld(const SettledLink& link, std::string_view sld_path,
                                             std::string_view image_path, bool tlx) {
  auto file = create_output(sld_path);
  if (!file) return Err{std::move(file).error()};
  auto image = build_linked_image(link, sld_path, tlx);
  if (!image) return Err{std::move(image).error()};
  // Only the SLD file lists the code line by line, so only its image carries the positions.
  image->line_records = line_records(link, image->page_size, tlx);
  auto bytes = linked_sld_file_bytes(*image, image_path, sld_path);
  if (!bytes) return Err{std::move(bytes).error()};
  return commit_output(*file, *bytes);
}

// Takes finished bytes, so nothing is built here. A failed creation is reported through
// link_write_error, as a failed commit is, and not as the fatal diagnostic of create_output.
Result<void, AsmDiagnostic> write_link_side_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  auto file = AtomicOutputFile::create(path);
  if (!file) return Err{link_write_error(path, file.error())};
  return commit_output(*file, bytes);
}

}  // namespace morvane
