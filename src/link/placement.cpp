/*
 * Gives each kept section of a link its page, offset, load address and run address. The sections
 * are sorted by placement rule, a pre-pass sizes the named regions, and then each section in turn
 * is placed, checked against those before it and added to the taken ranges, so later searches see
 * it. Once all are placed, regions left empty and loaded sections that land on fixed pages are
 * reported, and the list is sorted by load address. The first failure ends the run with an error.
 * The free functions at the end offer the same key, search and address arithmetic to other
 * callers.
 */
#include "link/placement.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

#include "link/load_ranges.hpp"

namespace morvane {

namespace {

// Placement rule -> priority: FixedAddress first, then FixedPage, Region, DefaultWindow,
// Anywhere, and Last at the end.
constexpr std::array<std::uint8_t, 6> kRulePriority = {4, 1, 2, 0, 5, 3};
// Also the value of rom_start_ when ROM fills the first 16 KB; comparing the two is how the code
// asks whether that area is closed to sections.
constexpr std::uint32_t kRomEnd = 0x4000;
constexpr std::uint64_t kSlot16Size = 0x4000;

bool has_flag(const SectionEntry& section, std::uint32_t flag) { return (section.flags & flag) != 0; }

// 2^align. Merge refuses exponents above 16; the cap here only keeps the shift defined.
std::uint64_t base_alignment(std::uint8_t align_log2) {
  // The result is at least 1, so the divisions by an alignment below have a nonzero divisor even
  // when a region's own alignment is 0.
  return std::uint64_t{1} << std::min<unsigned>(align_log2, 63);
}

// A page-aligned section raises a smaller alignment to the page size.
std::uint64_t page_raised(std::uint64_t alignment, std::uint32_t flags, std::uint64_t page_size) {
  // An alignment already at or above the page size is kept: with 8 KB pages, $100 becomes $2000
  // while $8000 stays.
  return (flags & section_flag::kPageAlign) != 0 && alignment < page_size ? page_size : alignment;
}

// Rounding by the remainder, so alignments that are no power of two (from a link map) work.
std::uint64_t round_up(std::uint64_t x, std::uint64_t alignment) {
  // For x = 100 and an alignment of 24 the rest is 4, so the result is 100 + 24 - 4 = 120.
  const std::uint64_t rest = x % alignment;
  return rest == 0 ? x : x + alignment - rest;
}

// A placement on its way into the list: its addresses still unbounded, so that the checks
// can report one past $FFFF instead of wrapping it.
struct PendingPlacement {
  // Its load and run addresses are not final until check() has copied the bounded values in;
  // `load` stays empty for a section that has a page but no address in the 64 KB map.
  SectionPlacement record;
  std::optional<std::uint64_t> load;
  std::optional<std::uint64_t> run;
};

// placement_record takes a 16-bit address and indexes the slot table with it, so it is called just
// for a load address inside the map. A load past the end keeps only the section's identity and
// size in the record, which is enough for check() to refuse it by name.
PendingPlacement pending_at(std::size_t o, std::size_t s, std::uint32_t size, std::uint64_t load,
                            std::uint64_t run, std::uint32_t page_size) {
  PendingPlacement pending;
  if (load < kLinkAddressEnd)
    pending.record = placement_record(o, s, size, static_cast<std::uint16_t>(load), page_size);
  pending.record.object_index = o;
  pending.record.section_index = s;
  pending.record.size = size;
  pending.load = load;
  pending.run = run;
  return pending;
}

// The largest value, so it compares above any real position in the map. A section whose region is
// not declared still gets a key; the error comes later, from place_in_region.
constexpr std::size_t kNotInMap = std::numeric_limits<std::size_t>::max();

SectionSortKey sort_key_at(const SectionEntry& section, std::size_t object_index, std::size_t section_index,
                           std::size_t region_position) {
  // The header flag is negated because false compares below true, which puts a header ahead of the
  // other sections of its region. Object and section index make each key distinct, so the order
  // does not depend on how std::sort treats equal elements.
  return {kRulePriority[static_cast<std::size_t>(section.placement)], region_position,
          !has_flag(section, section_flag::kHeader), object_index, section_index};
}

struct RegionState {
  // An upper bound on the bytes the region takes: the section sizes plus the worst padding before
  // each section after the first.
  std::uint64_t size_estimate = 0;
  bool has_section = false;  // the pre-pass has counted one
  bool has_header = false;
  bool has_body = false;  // a section that is not a header
  bool started = false;   // the first section was placed: the cursors hold
  bool received = false;  // a section was placed into it
  // The cursors hold the end of the last section placed, one in load addresses and one in run
  // addresses. They move by the same amounts, so their distance stays what the first section set.
  std::uint64_t load_cursor = 0;
  std::uint64_t run_cursor = 0;
};

// One run of the stage.
class Placer {
 public:
  // Holds references to the link set, the geometry and the map, so all three must outlive the
  // placer. A page size of 0 is taken as 1 to keep the divisions defined. When the map names a
  // region twice, emplace keeps the first position.
  Placer(const LinkSet& link_set, const DeviceGeometry& geometry,
         const std::optional<std::vector<LinkMapRegion>>& map_regions)
      : link_set_(link_set),
        geometry_(geometry),
        page_size_(std::max<std::uint32_t>(geometry.page_size, 1)),
        rom_start_(link_rom_start(geometry)),
        map_regions_(map_regions) {
    if (map_regions_)
      for (std::size_t i = 0; i < map_regions_->size(); ++i)
        region_positions_.emplace((*map_regions_)[i].name, i);
  }

  Result<std::vector<SectionPlacement>, AsmDiagnostic> run(const SectionSet& kept_sections);

 private:
  struct Candidate {
    SectionSortKey key;
    std::string region;  // the region name's text
  };

  const LinkedObject& object(const Candidate& c) const { return link_set_.objects[c.key.object_index]; }
  const SectionEntry& section(const Candidate& c) const { return object(c).sections[c.key.section_index]; }
  std::string name(const Candidate& c) const { return section_name_of(object(c), c.key.section_index); }
  Err<AsmDiagnostic> fail(const AsmError& error) const { return Err{link_error(error)}; }

  Result<void, AsmDiagnostic> pre_pass(const std::vector<Candidate>& candidates);
  Result<PendingPlacement, AsmDiagnostic> place(const Candidate& c);
  Result<PendingPlacement, AsmDiagnostic> place_fixed_page(const Candidate& c);
  Result<PendingPlacement, AsmDiagnostic> place_in_region(const Candidate& c);
  Result<std::uint64_t, AsmDiagnostic> region_run_address(const LinkMapRegion& region);
  Result<void, AsmDiagnostic> check(const Candidate& c, PendingPlacement& pending) const;
  Result<void, AsmDiagnostic> check_overwrites() const;
  std::optional<std::uint16_t> search(std::uint64_t low, std::uint64_t limit, std::uint64_t alignment,
                                      std::uint64_t size);
  std::optional<std::uint16_t> search_windows(std::span<const AddressRange> windows,
                                              const SectionEntry& entry);
  // Without a map region_positions_ is empty, so the lookup returns null before map_regions_ is
  // dereferenced.
  const LinkMapRegion* declared_region(const std::string& name) const {
    const auto found = region_positions_.find(name);
    return found == region_positions_.end() ? nullptr : &(*map_regions_)[found->second];
  }

  const LinkSet& link_set_;
  const DeviceGeometry& geometry_;
  std::uint32_t page_size_;
  std::uint32_t rom_start_;
  const std::optional<std::vector<LinkMapRegion>>& map_regions_;
  LinkNameMap<std::size_t> region_positions_;  // the first position of each name in the map
  std::vector<SectionPlacement> placements_;
  LoadRanges ranges_;  // the load ranges of placements_
  // Where each search (start, limit, alignment, size) last answered. Ranges are only ever
  // added, so an address that did not fit a search never fits it again: the search resumes
  // there instead of walking the same ranges once more.
  std::map<std::array<std::uint64_t, 4>, std::uint64_t> resume_at_;
  std::map<std::uint16_t, std::uint64_t> fixed_page_cursors_;  // page -> end of its last section
  LinkNameMap<RegionState> regions_;
};

std::optional<std::uint16_t> Placer::search(std::uint64_t low, std::uint64_t limit, std::uint64_t alignment,
                                            std::uint64_t size) {
  // A new key starts at 0, so the first search begins at `low`. The address found is stored as it
  // is, without adding the size: once the section is in ranges_, the next search moves past it by
  // itself. Two $100-byte sections searched from $8000 get $8000, then resume there and move on to
  // $8100.
  std::uint64_t& resume = resume_at_[{low, limit, alignment, size}];
  const auto found = first_fit(std::max(low, resume), limit, alignment, size, ranges_);
  // After a failure the resume point is the end of the map, so the same search fails at once next
  // time.
  resume = found ? *found : kLinkAddressEnd;
  return found;
}

std::optional<std::uint16_t> Placer::search_windows(std::span<const AddressRange> windows,
                                                    const SectionEntry& entry) {
  const std::uint64_t alignment = page_raised(base_alignment(entry.align_log2), entry.flags, page_size_);
  // Windows are tried in the order given, and each search is limited by its window's end, so a
  // section is not laid across two windows even when they touch.
  for (const AddressRange& window : windows)
    if (const auto address = search(window.low, window.high, alignment, entry.size)) return address;
  return std::nullopt;
}

// Runs before any placement because the first section of a region searches for room for the whole
// region, which takes the sizes of all its sections. It also refuses a second header in a region.
Result<void, AsmDiagnostic> Placer::pre_pass(const std::vector<Candidate>& candidates) {
  for (const Candidate& c : candidates) {
    const SectionEntry& entry = section(c);
    if (entry.placement != PlacementKind::Region) continue;
    RegionState& region = regions_[c.region];
    // Padding before a later section is at most its alignment less one. Sizes $10 and $20, the
    // second aligned to $10, give $10 + $20 + $F = $3F. The bound holds whatever the run address,
    // which is what the padding is computed from.
    region.size_estimate += entry.size;
    if (region.has_section)
      region.size_estimate += page_raised(base_alignment(entry.align_log2), entry.flags, page_size_) - 1;
    region.has_section = true;
    if (has_flag(entry, section_flag::kHeader)) {
      if (region.has_header) return fail(AsmError::make(AsmErrorKind::RegionHeaderTwice, c.region));
      region.has_header = true;
    } else {
      region.has_body = true;
    }
  }
  return {};
}

// Good for one call per placer: the cursors, the resume points and the taken ranges carry over,
// and the placements are moved out at the end.
Result<std::vector<SectionPlacement>, AsmDiagnostic> Placer::run(const SectionSet& kept_sections) {
  std::vector<Candidate> candidates;
  for (std::size_t o = 0; o < link_set_.objects.size(); ++o) {
    const LinkedObject& obj = link_set_.objects[o];
    for (std::size_t s = 0; s < obj.sections.size(); ++s)
      if (kept_sections.contains({o, s}) && !has_flag(obj.sections[s], section_flag::kAppend)) {
        // Sections that are not kept or that carry the append flag get no candidate, so they
        // appear neither in the region estimates nor in the result.
        std::string region = strtab_get_string(obj, obj.sections[s].region);
        std::size_t position = 0;
        if (map_regions_) {
          const auto found = region_positions_.find(region);
          position = found == region_positions_.end() ? kNotInMap : found->second;
        }
        candidates.push_back({sort_key_at(obj.sections[s], o, s, position), std::move(region)});
      }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
  if (auto r = pre_pass(candidates); !r) return Err{std::move(r).error()};

  for (const Candidate& c : candidates) {
    const SectionEntry& entry = section(c);
    // A header alone does not make a region: it is dropped without a placement. The region then
    // counts as not received, so a region that is not optional is still reported as empty below.
    if (entry.placement == PlacementKind::Region && has_flag(entry, section_flag::kHeader) &&
        !regions_[c.region].has_body)
      continue;
    auto pending = place(c);
    if (!pending) return Err{std::move(pending).error()};
    // The check must come before the section is added: it compares against ranges_, where the
    // section would otherwise overlap itself. It also writes the load and run addresses into the
    // record that is pushed next.
    if (auto r = check(c, *pending); !r) return Err{std::move(r).error()};
    placements_.push_back(pending->record);
    ranges_.add(pending->record);
  }

  if (map_regions_)
    for (const LinkMapRegion& region : *map_regions_) {
      // A state may exist for a region that got nothing, since the pre-pass creates one for a
      // dropped header too; `received` tells the two cases apart.
      const auto state = regions_.find(region.name);
      if (!region.optional && (state == regions_.end() || !state->second.received))
        return fail(AsmError::make(AsmErrorKind::EmptyRegion, region.name));
    }
  // Has to wait for the full list, because a section placed after a fixed-page one can land on its
  // bytes as well.
  if (auto r = check_overwrites(); !r) return Err{std::move(r).error()};

  std::stable_sort(placements_.begin(), placements_.end(),
                   [](const SectionPlacement& a, const SectionPlacement& b) {
                     // Placements without a load address come first. Past this test either both
                     // have one or neither does, and two empty ones compare equal on the next
                     // line, so the dereference there is reached only with both present.
                     if (a.load_address.has_value() != b.load_address.has_value())
                       return !a.load_address.has_value();
                     if (a.load_address != b.load_address) return *a.load_address < *b.load_address;
                     if (a.page != b.page) return a.page < b.page;
                     return a.offset < b.offset;
                   });
  return std::move(placements_);
}

// Chooses the address by the section's rule and leaves most of the legality tests to check(). On
// success the section is not yet recorded; run() does that.
Result<PendingPlacement, AsmDiagnostic> Placer::place(const Candidate& c) {
  const SectionEntry& entry = section(c);
  const std::size_t o = c.key.object_index;
  const std::size_t s = c.key.section_index;
  const auto no_space = [&](std::uint64_t size) {
    return fail(AsmError::make(AsmErrorKind::NoSpaceForSection, name(c), size));
  };
  const auto at = [&](std::uint16_t address) {
    return pending_at(o, s, entry.size, address, address, page_size_);
  };
  switch (entry.placement) {
    case PlacementKind::Anywhere: {
      std::optional<std::uint16_t> address;
      if (entry.window_slot == kAnySlot) {
        address = search(rom_start_, kLinkAddressEnd,
                         page_raised(base_alignment(entry.align_log2), entry.flags, page_size_), entry.size);
      } else {
        // A window slot is one device page wide: slot 2 with $4000-byte pages is searched from
        // $8000 to $C000. A slot beyond the map starts at or above $10000, so its search finds
        // nothing and the section has no space.
        const std::uint64_t low = std::uint64_t{entry.window_slot} * page_size_;
        const AddressRange window{low, low + page_size_};
        address = search_windows({&window, 1}, entry);
      }
      if (!address) return no_space(entry.size);
      return at(*address);
    }
    case PlacementKind::FixedPage:
      return place_fixed_page(c);
    case PlacementKind::Region:
      return place_in_region(c);
    case PlacementKind::FixedAddress:
      // The address is taken without a search; a clash with another section, a page crossing or a
      // place in ROM is found by check().
      return at(entry.address);
    case PlacementKind::Last: {
      // Nothing loaded reaches past highest_end(), so the first aligned address from there on is
      // free without a search. With a highest end of $8123 and an alignment of $10 the section
      // goes to $8130.
      std::uint64_t start = std::max<std::uint64_t>(rom_start_, ranges_.highest_end());
      start = round_up(start, page_raised(base_alignment(entry.align_log2), entry.flags, page_size_));
      // The second test matters for an empty section: at $10000 it would pass the first one, yet
      // the address does not fit 16 bits.
      if (start + entry.size > kLinkAddressEnd || start >= kLinkAddressEnd) return no_space(entry.size);
      return at(static_cast<std::uint16_t>(start));
    }
    case PlacementKind::DefaultWindow: {
      std::vector<AddressRange> windows;
      // Entry i stands for the 16 KB window from i * $4000, so entry 2 gives $8000 to $C000. Lower
      // windows come first in the list and are therefore tried first.
      for (std::size_t i = 0; i < geometry_.default_banks.size(); ++i)
        if (geometry_.default_banks[i]) windows.push_back({i * kSlot16Size, (i + 1) * kSlot16Size});
      // When the geometry marks no window, all four are offered, less the first one when ROM
      // occupies it.
      if (windows.empty())
        for (std::size_t i = rom_start_ == kRomEnd ? 1 : 0; i < 4; ++i)
          windows.push_back({i * kSlot16Size, (i + 1) * kSlot16Size});
      const auto address = search_windows(windows, entry);
      if (!address) return no_space(entry.size);
      return at(*address);
    }
  }
  return no_space(entry.size);
}

// Sections of one page are stacked from offset 0 by a cursor kept per page, so they cannot overlap
// each other. A cursor at $101, an alignment of 4 and a size of $20 give offset $104 and move the
// cursor to $124.
Result<PendingPlacement, AsmDiagnostic> Placer::place_fixed_page(const Candidate& c) {
  const SectionEntry& entry = section(c);
  std::uint64_t& cursor = fixed_page_cursors_[entry.page];
  const std::uint64_t offset = round_up(cursor, base_alignment(entry.align_log2));
  const std::uint64_t end = offset + entry.size;
  cursor = end;
  // A straddling section may run past its page: the record keeps the starting page, and the next
  // section for that page begins after the whole of it.
  if (end > page_size_ && !has_flag(entry, section_flag::kStraddle))
    return fail(AsmError::make(AsmErrorKind::SectionLargerThanPage, name(c), end - page_size_));
  // Straddling sections may fill a page's cursor past what an offset can hold.
  if (end > std::numeric_limits<std::uint32_t>::max())
    return fail(AsmError::make(AsmErrorKind::NoSpaceForSection, name(c), entry.size));
  PendingPlacement pending;
  pending.record.object_index = c.key.object_index;
  pending.record.section_index = c.key.section_index;
  pending.record.size = entry.size;
  pending.record.offset = static_cast<std::uint32_t>(offset);
  pending.record.page = entry.page;
  pending.record.in_fixed_page = true;
  // Without a slot the section has a page and an offset but no load address. It then stays out of
  // the load ranges, and its bytes are protected by check_overwrites alone.
  if (entry.window_slot != kAnySlot) {
    // A slot past the map gives an address past $FFFF, which the checks refuse.
    pending.load = offset + std::uint64_t{entry.window_slot} * page_size_;
    pending.run = pending.load;
  }
  return pending;
}

// Call it only for a region that has a run expression. Accepted are a single number or the name of
// a single global constant; anything longer is refused.
Result<std::uint64_t, AsmDiagnostic> Placer::region_run_address(const LinkMapRegion& region) {
  const auto& tokens = *region.run;
  if (tokens.size() == 1 && tokens[0].is(TokenKind::Number))
    return std::uint64_t{static_cast<std::uint32_t>(tokens[0].number)};
  if (tokens.size() == 1 && tokens[0].is(TokenKind::Identifier)) {
    const std::string& name = tokens[0].text;
    const auto symbol = find_global_symbol(link_set_, name);
    if (!symbol) return fail(AsmError::make(AsmErrorKind::RegionRunAddressUndefined, region.name, name));
    // A label's value is an offset in a section, and the section's address is what placement is
    // still working out, so a label cannot fix where a region runs.
    if (symbol->symbol.kind != SymbolKind::Constant)
      return fail(AsmError::make(AsmErrorKind::RegionRunAddressIsLabel, region.name, name));
    return static_cast<std::uint64_t>(symbol->symbol.value);
  }
  return fail(AsmError::make(AsmErrorKind::RegionRunAddressUndefined, region.name, "not a number or a name"));
}

// The first section to arrive fixes where the region loads and runs; each later one follows at the
// cursors without a search of its own.
Result<PendingPlacement, AsmDiagnostic> Placer::place_in_region(const Candidate& c) {
  const SectionEntry& entry = section(c);
  if (!map_regions_)
    return fail(AsmError::make(AsmErrorKind::UnsupportedPlacementRule, name(c), "a named region"));
  const LinkMapRegion* declared = declared_region(c.region);
  if (!declared) return fail(AsmError::make(AsmErrorKind::UnknownSectionRegion, name(c), c.region));
  RegionState& region = regions_[c.region];
  std::uint64_t load = 0;
  std::uint64_t run = 0;
  if (!region.started) {
    const std::uint64_t min_alignment =
        declared->align ? std::uint64_t{static_cast<std::uint32_t>(*declared->align)} : 1;
    const std::uint64_t alignment =
        page_raised(std::max(base_alignment(entry.align_log2), min_alignment), entry.flags, page_size_);
    // Searches with the estimate for the whole region, not this section's size, so that the
    // sections that follow have room behind it. A failure reports that larger size.
    const auto address = search(rom_start_, kLinkAddressEnd, alignment, region.size_estimate);
    if (!address) return fail(AsmError::make(AsmErrorKind::NoSpaceForSection, name(c), region.size_estimate));
    load = *address;
    run = load;
    if (declared->run) {
      auto address_run = region_run_address(*declared);
      if (!address_run) return Err{std::move(address_run).error()};
      run = *address_run;
    }
    region.started = true;
  } else {
    const std::uint64_t alignment = page_raised(base_alignment(entry.align_log2), entry.flags, page_size_);
    // The padding aligns the run address and is added to both cursors, so the load address may end
    // up unaligned. With cursors at load $8010 and run $C015 and an alignment of $10, the pad is
    // $B: the section loads at $801B and runs at $C020.
    const std::uint64_t pad = round_up(region.run_cursor, alignment) - region.run_cursor;
    load = region.load_cursor + pad;
    run = region.run_cursor + pad;
  }
  region.load_cursor = load + entry.size;
  region.run_cursor = run + entry.size;
  region.received = true;
  // The run address wraps at 64 KB while the load address is passed on whole, so that check() can
  // report one past the end.
  return pending_at(c.key.object_index, c.key.section_index, entry.size, load, run & 0xFFFF, page_size_);
}

// Tests one placement against the page size, the top of memory, the page borders, the sections
// already placed and ROM, in that order; the first failure is the one reported. It also fills in
// the record's final load and run addresses.
Result<void, AsmDiagnostic> Placer::check(const Candidate& c, PendingPlacement& pending) const {
  const SectionEntry& entry = section(c);
  const bool straddle = has_flag(entry, section_flag::kStraddle);
  if (entry.size > page_size_ && !straddle)
    return fail(AsmError::make(AsmErrorKind::SectionLargerThanPage, name(c), entry.size - page_size_));
  // A fixed-page section without a slot has no address to test; its size has been checked by now.
  if (!pending.load) return {};
  const std::uint64_t load = *pending.load;
  const std::uint64_t end = load + entry.size;
  if (end > kLinkAddressEnd || load >= kLinkAddressEnd)
    return fail(AsmError::make(AsmErrorKind::SectionPastTopOfMemory, name(c), end - kLinkAddressEnd));
  pending.record.load_address = static_cast<std::uint16_t>(load);
  pending.record.run_address = static_cast<std::uint16_t>(pending.run.value_or(load) & 0xFFFF);
  // The last byte is at end - 1, which an empty section does not have. With $2000-byte pages, $20
  // bytes at $9FF0 end at $A00F: the first page is 4 and the last 5, so the section is refused.
  if (entry.size != 0 && !straddle) {
    const std::uint64_t first = load / page_size_;
    const std::uint64_t last = (end - 1) / page_size_;
    if (first != last) return fail(AsmError::make(AsmErrorKind::SectionCrossesPage, name(c), first, last));
  }
  const bool fixed_page = pending.record.in_fixed_page;
  // Two fixed-page sections may share addresses, since different pages can be mapped into one slot
  // and sections of the same page are kept apart by their cursor. The index answers quickly; the
  // list is walked only after a hit, to find the section to name.
  if (ranges_.overlapping_end(load, end, !fixed_page)) {
    // The message names the first such placement in placement order.
    for (const SectionPlacement& other : placements_)
      if (other.load_address && !(other.in_fixed_page && fixed_page) && *other.load_address < end &&
          load < std::uint64_t{*other.load_address} + other.size)
        return fail(AsmError::make(AsmErrorKind::SectionLoadOverlap, name(c), load, *other.load_address));
  }
  // Searches that begin at rom_start_ cannot get here; a fixed address, a window slot or a fixed
  // page's slot can still lead below $4000.
  if (rom_start_ == kRomEnd && load < kRomEnd)
    return fail(AsmError::make(AsmErrorKind::SectionInRom, name(c), load));
  return {};
}

// The physical pieces of a placement's load range: one per 8 KB slot it covers, through the
// slot table.
struct PhysicalPiece {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
// The placement must have a load address. The walk stops as soon as `visit` returns true and
// passes that on; an empty placement is not visited at all.
template <class Visit>
bool for_each_physical_piece(const SectionPlacement& placement, Visit visit) {
  constexpr std::uint64_t kSlot8Size = 0x2000;
  const std::uint64_t end = std::uint64_t{*placement.load_address} + placement.size;
  for (std::uint64_t address = *placement.load_address; address < end;) {
    // Cuts at the next 8 KB border or at the end, whichever is nearer: $200 bytes at $9F00 give
    // $9F00 to $A000 and $A000 to $A100. The cut is needed because neighbouring slots need not map
    // to neighbouring physical pages.
    const std::uint64_t piece_end = std::min((address / kSlot8Size + 1) * kSlot8Size, end);
    const std::uint64_t physical =
        std::uint64_t{kLinkSlotPages[address >> 13]} * kSlot8Size + (address & 0x1FFF);
    if (visit(PhysicalPiece{physical, physical + (piece_end - address)})) return true;
    address = piece_end;
  }
  return false;
}

// A FixedPage section's bytes sit in its page whatever is mapped; a section loaded through the
// 64 KB map must not land on them. The pieces of every loaded section, sorted with the furthest
// end so far, tell at once whether a FixedPage section is hit; only then are the loaded
// sections walked in order for the one the message names.
Result<void, AsmDiagnostic> Placer::check_overwrites() const {
  std::vector<PhysicalPiece> pieces;
  for (const SectionPlacement& other : placements_)
    if (!other.in_fixed_page && other.load_address)
      for_each_physical_piece(other, [&](const PhysicalPiece& piece) {
        pieces.push_back(piece);
        return false;
      });
  std::sort(pieces.begin(), pieces.end(),
            [](const PhysicalPiece& a, const PhysicalPiece& b) { return a.start < b.start; });
  // Sorting by start says nothing about ends, so each entry carries the largest end up to its
  // position. Pieces [0, $100) and [$80, $90) both get $100, which shows that [$C0, $D0) is hit
  // although the nearer piece ends before it.
  std::vector<std::uint64_t> furthest_end(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i)
    furthest_end[i] = std::max(pieces[i].end, i > 0 ? furthest_end[i - 1] : 0);

  for (const SectionPlacement& fixed : placements_) {
    if (!fixed.in_fixed_page || fixed.size == 0) continue;
    // An offset beyond the page size, left by a straddling section, carries over into the
    // following physical pages.
    const std::uint64_t fixed_start = std::uint64_t{fixed.page} * page_size_ + fixed.offset;
    const std::uint64_t fixed_end = fixed_start + fixed.size;
    const auto starting_after = std::partition_point(
        pieces.begin(), pieces.end(), [&](const PhysicalPiece& piece) { return piece.start < fixed_end; });
    const auto before = static_cast<std::size_t>(starting_after - pieces.begin());
    // The pieces counted in `before` all start below fixed_end, so one of them overlaps exactly
    // when their furthest end lies past fixed_start.
    if (before == 0 || furthest_end[before - 1] <= fixed_start) continue;
    // Reached only when some piece does overlap, so this slower walk finds a section to name and
    // ends the run; it happens at most once.
    for (const SectionPlacement& other : placements_) {
      if (other.in_fixed_page || !other.load_address) continue;
      const bool hit = for_each_physical_piece(other, [&](const PhysicalPiece& piece) {
        return piece.start < fixed_end && fixed_start < piece.end;
      });
      if (hit)
        return fail(AsmError::make(
            AsmErrorKind::SectionOverwrites,
            section_name_of(link_set_.objects[fixed.object_index], fixed.section_index), fixed.page,
            section_name_of(link_set_.objects[other.object_index], other.section_index),
            *other.load_address));
    }
  }
  return {};
}

}  // namespace

// Builds the same key run() sorts by, for callers without a placer. The linear search stops at the
// first region of that name, which agrees with the first position kept in region_positions_.
SectionSortKey section_sort_key(const LinkedObject& object, std::size_t object_index,
                                std::size_t section_index,
                                const std::optional<std::vector<LinkMapRegion>>& map_regions) {
  const SectionEntry& section = object.sections[section_index];
  std::size_t position = 0;
  if (map_regions) {
    const std::string region = strtab_get_string(object, section.region);
    const auto found = std::find_if(map_regions->begin(), map_regions->end(),
                                    [&](const LinkMapRegion& r) { return r.name == region; });
    position =
        found == map_regions->end() ? kNotInMap : static_cast<std::size_t>(found - map_regions->begin());
  }
  return sort_key_at(section, object_index, section_index, position);
}

DeviceGeometry link_device_geometry(std::string_view machine) {
  return device_geometry(device_from_name(machine).value_or(Device::Unknown));
}

// Sections start at $4000 when the device has ROM and its first slot cannot be paged; otherwise
// the whole map is open from 0.
std::uint32_t link_rom_start(const DeviceGeometry& geometry) {
  return geometry.has_rom && !geometry.pageable_slots[0] ? kRomEnd : 0;
}

std::optional<std::uint16_t> find_free_address(std::uint32_t flags, std::uint8_t align_log2,
                                               std::uint64_t size, std::uint64_t min_alignment,
                                               std::span<const SectionPlacement> placements,
                                               const DeviceGeometry& geometry) {
  const std::uint64_t page_size = std::max<std::uint32_t>(geometry.page_size, 1);
  const std::uint64_t alignment =
      page_raised(std::max(base_alignment(align_log2), min_alignment), flags, page_size);
  // Builds the ranges afresh from `placements` on each call, with no resume points, so the cost
  // grows with the list. Fixed-page placements that have a load address block the search too.
  return first_fit(link_rom_start(geometry), kLinkAddressEnd, alignment, size, LoadRanges(placements));
}

std::optional<std::uint16_t> find_free_address_in_page(std::span<const AddressRange> ranges,
                                                       const SectionEntry& section,
                                                       std::span<const SectionPlacement> placements,
                                                       std::uint32_t page_size) {
  const std::uint64_t alignment =
      page_raised(base_alignment(section.align_log2), section.flags, std::max<std::uint32_t>(page_size, 1));
  const LoadRanges taken(placements);
  // Takes the first range in the given order that has room, not the lowest address overall. ROM is
  // not excluded here: the caller's ranges decide what is allowed.
  for (const AddressRange& range : ranges)
    if (const auto address = first_fit(range.low, range.high, alignment, section.size, taken)) return address;
  return std::nullopt;
}

SectionPlacement placement_record(std::size_t object_index, std::size_t section_index, std::uint32_t size,
                                  std::uint16_t address, std::uint32_t page_size) {
  // The slot table turns the top three address bits into an 8 KB page, and the result is divided
  // again by the device's own page size. A physical address of $5234 with $4000-byte pages gives
  // page 1 and offset $1234.
  const std::uint64_t physical = std::uint64_t{kLinkSlotPages[address >> 13]} * 0x2000 + (address & 0x1FFF);
  const std::uint64_t divisor = std::max<std::uint32_t>(page_size, 1);
  SectionPlacement record;
  record.object_index = object_index;
  record.section_index = section_index;
  record.offset = static_cast<std::uint32_t>(physical % divisor);
  record.size = size;
  record.page = static_cast<std::uint16_t>(physical / divisor);
  record.load_address = address;
  // Run equals load here; for a section that runs elsewhere, check() later overwrites it.
  record.run_address = address;
  return record;
}

Result<std::vector<SectionPlacement>, AsmDiagnostic> place_sections(
    const LinkSet& link_set, const SectionSet& kept_sections, const DeviceGeometry& geometry,
    const std::optional<std::vector<LinkMapRegion>>& map_regions) {
  // A fresh placer for each call, so no cursor or taken range survives from an earlier link.
  return Placer(link_set, geometry, map_regions).run(kept_sections);
}

}  // namespace morvane
