#include "formats/tlx_writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include <fmt/core.h>

namespace morvane {

namespace {

constexpr std::uint64_t kMax8 = 0xFF;
constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint8_t kNoPage = 255;
constexpr std::array<std::uint8_t, 5> kFooter = {'T', 'L', 'X', 0, 0xFF};

struct Region {
  TlxRegionKind kind = TlxRegionKind::ReadOnly;
  std::uint64_t data_length = 0;
  std::uint64_t size = 0;
  std::uint16_t address = 0;
};

// The banked sections of one page, which become one region.
struct PageGroup {
  std::uint32_t low_offset = 0;   // the lowest page offset seen
  std::uint16_t run_address = 0;  // of the section at that offset (the first one on a tie)
  std::uint64_t high_end = 0;     // the highest page offset + size
  struct Piece {
    std::uint32_t page_offset;
    std::span<const std::uint8_t> content;
  };
  std::vector<Piece> pieces;  // the sections that are not zero-fill
};

// Errors of the writer have no position of their own: they describe the link, not a line.
AsmDiagnostic link_error(const AsmError& error) { return diag_error_at(DiagLocation{}, error); }

// A field value that does not fit its width in the file.
Result<void, AsmDiagnostic> check_width(std::string_view field, std::uint64_t value, std::uint64_t max,
                                        std::optional<std::string> where = std::nullopt) {
  if (value <= max) return {};
  AsmDiagnostic diag = link_error(AsmError::make(
      AsmErrorKind::NamedValueOutOfRange, field,
      static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX)), fmt::format("0..{}", max)));
  return Err{diag_with_help(std::move(diag), std::move(where))};
}

Result<void, AsmDiagnostic> check_region(const Region& region, std::string where) {
  if (auto fits = check_width("tlx region data length", region.data_length, kMax16, where); !fits)
    return fits;
  return check_width("tlx region size", region.size, kMax16, std::move(where));
}

void put8(std::vector<std::uint8_t>& out, std::uint64_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
}
void put16(std::vector<std::uint8_t>& out, std::uint64_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

Result<void, AsmDiagnostic> write_tlx(ByteSink& sink, const FormatInput& input) {
  if (input.linked_layout == nullptr) return Err{link_error(AsmError(AsmErrorKind::TlxNeedsLink))};
  const LinkedLayout& link = *input.linked_layout;

  // Regions: every section that is not banked at once, in the link's order; then one region
  // per page of banked sections, in page order.
  std::vector<Region> regions;
  std::vector<std::uint8_t> body;
  std::map<std::uint16_t, PageGroup> groups;
  std::optional<std::uint16_t> lowest_run;
  std::uint64_t highest_end = 0;
  for (const LinkedSection& section : link.sections) {
    if (!section.run_address)
      return Err{link_error(AsmError::make(AsmErrorKind::TlxRegionNeedsWindow, section.name, section.page))};
    if (section.banked) {
      auto [at, fresh] = groups.try_emplace(section.page);
      PageGroup& group = at->second;
      if (fresh || section.page_offset < group.low_offset) {
        group.low_offset = section.page_offset;
        group.run_address = *section.run_address;
      }
      group.high_end = std::max(group.high_end, std::uint64_t{section.page_offset} + section.size);
      if (!section.zero_fill) group.pieces.push_back({section.page_offset, section.content});
      continue;
    }
    Region region;
    region.size = section.size;
    region.address = *section.run_address;
    if (section.zero_fill) {
      region.kind = TlxRegionKind::ZeroFill;
    } else {
      region.kind = section.writable ? TlxRegionKind::Writable : TlxRegionKind::ReadOnly;
      region.data_length = section.content.size();
    }
    if (auto fits = check_region(region, fmt::format("the region of section `{}`", section.name)); !fits)
      return Err{std::move(fits).error()};
    if (region.kind != TlxRegionKind::ZeroFill)
      body.insert(body.end(), section.content.begin(), section.content.end());
    regions.push_back(region);
    lowest_run = std::min(lowest_run.value_or(region.address), region.address);
    highest_end = std::max(highest_end, std::uint64_t{region.address} + region.size);
  }
  for (const auto& [page, group] : groups) {
    std::uint64_t data_end = group.low_offset;
    for (const PageGroup::Piece& piece : group.pieces)
      data_end = std::max(data_end, std::uint64_t{piece.page_offset} + piece.content.size());
    Region region{TlxRegionKind::Banked, data_end - group.low_offset, group.high_end - group.low_offset,
                  group.run_address};
    // Checked before the data is laid out, so that no offset can make it large.
    if (auto fits = check_region(region, fmt::format("the region of page {}", page)); !fits)
      return Err{std::move(fits).error()};
    const std::size_t start = body.size();
    body.resize(start + region.data_length, 0);
    for (const PageGroup::Piece& piece : group.pieces)
      std::copy(piece.content.begin(), piece.content.end(),
                body.begin() + start + (piece.page_offset - group.low_offset));
    regions.push_back(region);
  }
  if (auto fits = check_width("tlx region count", regions.size(), kMax8); !fits) return fits;

  // Words to relocate: those that the linker filled with an absolute address inside the
  // sections that are not banked. The body offsets follow the order the data went in above.
  const std::uint64_t lo = lowest_run.value_or(0);
  const std::uint64_t hi = std::max(highest_end, lo);
  std::vector<std::uint64_t> relocations;
  if (link.tlx.relocatable) {
    std::uint64_t position = 0;
    for (const LinkedSection& section : link.sections) {
      if (section.banked || section.zero_fill) continue;
      for (const LinkedRelocation& reloc : section.relocations) {
        if (reloc.kind != kLinkedRelocAbs16 || std::uint64_t{reloc.offset} + 2 > section.content.size())
          continue;
        const std::uint16_t word = static_cast<std::uint16_t>(section.content[reloc.offset] |
                                                              (section.content[reloc.offset + 1] << 8));
        if (lo <= word && word < hi) relocations.push_back(position + reloc.offset);
      }
      position += section.content.size();
    }
  }
  if (auto fits = check_width("tlx relocation count", relocations.size(), kMax16); !fits) return fits;
  const std::uint64_t image_size =
      kTlxHeaderSize + kTlxRegionEntrySize * regions.size() + 2 * relocations.size() + body.size();
  if (auto fits = check_width("tlx image size", image_size, kMax16); !fits) return fits;

  // The entry: the `!tlx entry` label, else the program counter setting, else 0.
  std::optional<std::uint16_t> entry_label;
  if (link.tlx.entry && link.symbol_location) entry_label = link.symbol_location(*link.tlx.entry);
  std::uint64_t entry = 0;
  if (entry_label) {
    entry = *entry_label;
  } else if (input.pc.value) {
    if (*input.pc.value < 0 || static_cast<std::uint64_t>(*input.pc.value) > kMax16)
      return Err{link_error(
          AsmError::make(AsmErrorKind::NamedValueOutOfRange, "tlx entry", *input.pc.value, "0..65535"))};
    entry = static_cast<std::uint64_t>(*input.pc.value);
  }
  // The base: the first region that is not banked and holds the entry; lo when none does.
  std::uint64_t base = lo;
  for (const Region& region : regions) {
    if (region.kind == TlxRegionKind::Banked) continue;
    if (region.address <= entry && entry < region.address + region.size) {
      base = region.address;
      break;
    }
  }

  std::vector<std::uint8_t> file;
  file.reserve(static_cast<std::size_t>(image_size));
  file.insert(file.end(), {'T', 'L', 'X', 0});
  put8(file, kTlxFormatVersion);
  put8(file, link.tlx.kind.value_or(3));
  put8(file, link.tlx.relocatable ? 1 : 2);
  put16(file, image_size);
  put16(file, entry);
  put16(file, base);
  put8(file, link.tlx.page.value_or(kNoPage));
  put8(file, regions.size());
  put16(file, relocations.size());
  for (const Region& region : regions) {
    put8(file, static_cast<std::uint8_t>(region.kind));
    put16(file, region.data_length);
    put16(file, region.size);
    put16(file, region.address);
  }
  for (std::uint64_t offset : relocations) put16(file, offset);
  file.insert(file.end(), body.begin(), body.end());

  if (auto ec = sink.write_bytes(file)) return Err{output_write_error(input.output_path, ec)};
  if (auto ec = sink.write_bytes(input.trailing_bytes)) return Err{output_write_error(input.output_path, ec)};
  if (auto ec = sink.write_bytes(kFooter)) return Err{output_write_error(input.output_path, ec)};
  return {};
}

}  // namespace morvane
