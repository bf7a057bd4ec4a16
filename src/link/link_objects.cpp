#include "link/link_objects.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "link/placement.hpp"
#include "objfile/archive.hpp"

namespace morvane {

namespace {

// An archive input and what the collection reads of it, parsed once: its members and the
// names each offers, in candidate order.
struct ArchiveInput {
  const LinkInput* input = nullptr;
  std::optional<ReadArchive> archive;  // none when the archive reader refuses it
  ByteVector strings;
  struct Candidate {
    std::string name;
    std::uint32_t member = 0;
  };
  std::vector<Candidate> candidates;
};

ArchiveInput read_archive_input(const LinkInput& input) {
  ArchiveInput read;
  read.input = &input;
  auto archive = archive_read(input.content);
  if (!archive) return read;
  read.archive = std::move(*archive);
  const ByteSpan strings = container_strings(read.archive->container);
  read.strings.assign(strings.begin(), strings.end());
  if (!read.archive->index.empty()) {
    for (const IndexEntry& entry : read.archive->index)
      read.candidates.push_back(
          {std::string(string_table_lookup(read.strings, entry.name).value_or(std::string_view{})),
           entry.member});
  } else {
    for (MemberName& name : archive_member_names_iter(input.content, *read.archive))
      read.candidates.push_back({std::move(name.name), name.member});
  }
  return read;
}

// Pulls members in passes until a pass pulls nothing. A member is pulled for a name that was
// undefined when the pass began and is still undefined when its turn comes.
Result<void, AsmDiagnostic> collect_members(LinkSet& link_set, std::vector<ArchiveInput>& archives) {
  std::set<std::pair<std::size_t, std::uint32_t>> pulled_members;
  for (;;) {
    std::vector<std::string> undefined_list = link_undefined_names(link_set);
    if (undefined_list.empty()) return {};
    const std::unordered_set<std::string_view> undefined(undefined_list.begin(), undefined_list.end());
    bool pulled_something = false;
    for (std::size_t ordinal = 0; ordinal < archives.size(); ++ordinal) {
      const ArchiveInput& archive = archives[ordinal];
      if (!archive.archive) continue;
      const auto& members = archive.archive->members;
      for (const ArchiveInput::Candidate& candidate : archive.candidates) {
        if (!undefined.contains(candidate.name) || link_set.global_names.contains(candidate.name)) continue;
        if (candidate.member >= members.size() || pulled_members.contains({ordinal, candidate.member}))
          continue;
        const MemberEntry& member = members[candidate.member];
        const ByteSpan content = archive.input->content;
        if (!fits_in(content.size(), member.offset, member.size)) continue;
        const auto member_name = string_table_lookup(archive.strings, member.name);
        const std::string display =
            fmt::format("{}({})", archive.input->display_name, member_name.value_or("member"));
        pulled_members.insert({ordinal, candidate.member});
        if (auto merged = merge_object(link_set, display, content.subspan(member.offset, member.size));
            !merged)
          return Err{std::move(merged).error()};
        pulled_something = true;
      }
    }
    if (!pulled_something) return {};
  }
}

Err<AsmDiagnostic> error(const AsmError& error) { return Err{link_error(error)}; }

Result<void, AsmDiagnostic> check_undefined(LinkSet& link_set, std::vector<std::string> undefined) {
  link_set.undefined_names = std::move(undefined);
  if (link_set.undefined_names.empty()) return {};
  // The names come sorted by bytes: the first is the one reported.
  const std::string& name = link_set.undefined_names.front();
  std::string referenced_by;
  for (const LinkedObject& object : link_set.objects)
    if (std::find(object.undefined_names.begin(), object.undefined_names.end(), name) !=
        object.undefined_names.end()) {
      if (!referenced_by.empty()) referenced_by += ", ";
      referenced_by += object.name;
    }
  return error(AsmError::make(AsmErrorKind::UndefinedReference, name, referenced_by));
}

bool has_flag(const SectionEntry& section, std::uint32_t flag) { return (section.flags & flag) != 0; }

// The symbol an entry names, with an Undefined one resolved to its Global definition; none
// for an index past the table or a name nothing defines.
std::optional<GlobalSymbol> defined_symbol(const LinkSet& link_set, std::size_t object_index,
                                           std::uint32_t symbol_index) {
  const LinkedObject& object = link_set.objects[object_index];
  if (symbol_index >= object.symbols.size()) return std::nullopt;
  const SymbolEntry& symbol = object.symbols[symbol_index];
  if (symbol.kind == SymbolKind::Undefined)
    return find_undefined_definition(link_set, object_index, symbol_index);
  return GlobalSymbol{object_index, symbol_index, symbol};
}

// `append` sections are laid after the image by the writer, so nothing may point into them
// and they may hold no relocation of their own.
Result<void, AsmDiagnostic> check_append_sections(const LinkSet& link_set, const SectionSet& kept) {
  // Most links have no `append` section: then no relocation can point into one.
  const bool any_append = std::any_of(link_set.objects.begin(), link_set.objects.end(), [](const LinkedObject& o) {
    return std::any_of(o.sections.begin(), o.sections.end(),
                       [](const SectionEntry& section) { return has_flag(section, section_flag::kAppend); });
  });
  if (!any_append) return {};
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const LinkedObject& object = link_set.objects[o];
    for (std::size_t s = 0; s < object.sections.size(); ++s) {
      if (!kept.contains({o, s})) continue;
      if (has_flag(object.sections[s], section_flag::kAppend)) {
        if (!object.relocations[s].empty() || !object.differences[s].empty())
          return error(AsmError::make(AsmErrorKind::AppendSectionRelocation, section_name_of(object, s)));
        continue;
      }
      const auto check = [&](std::uint32_t symbol_index) -> Result<void, AsmDiagnostic> {
        const auto symbol = defined_symbol(link_set, o, symbol_index);
        if (!symbol) return {};
        const LinkedObject& owner = link_set.objects[symbol->object_index];
        const std::uint16_t section = symbol->symbol.section;
        if (section == kNoSection || section >= owner.sections.size() ||
            !has_flag(owner.sections[section], section_flag::kAppend))
          return {};
        return error(AsmError::make(AsmErrorKind::SymbolInAppendSection,
                                    strtab_get_string(owner, symbol->symbol.name),
                                    section_name_of(owner, section)));
      };
      for (const RelocEntry& reloc : object.relocations[s])
        if (!reloc_kind_names_a_region(reloc.kind))
          if (auto checked = check(reloc.target); !checked) return checked;
      for (const RelocDiffEntry& diff : object.differences[s]) {
        if (auto checked = check(diff.symbol_a); !checked) return checked;
        if (auto checked = check(diff.symbol_b); !checked) return checked;
      }
    }
  }
  return {};
}

// A jump or call into a fixed page that has no window cannot reach its target from another
// page: nothing maps that page where the code would run.
Result<void, AsmDiagnostic> check_window_calls(const SettledLink& link) {
  const LinkSet& link_set = link.link_set;
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const LinkedObject& object = link_set.objects[o];
    for (std::size_t s = 0; s < object.sections.size(); ++s) {
      const SectionPlacement* from = link.placement_of(o, s);
      if (!link.kept_sections.contains({o, s}) || from == nullptr) continue;
      for (const RelocEntry& reloc : object.relocations[s]) {
        if ((reloc.flags & kRelocJumpFlag) == 0 || reloc_kind_names_a_region(reloc.kind)) continue;
        const auto symbol = defined_symbol(link_set, o, reloc.target);
        if (!symbol || symbol->symbol.kind == SymbolKind::Constant) continue;
        const SectionPlacement* to = link.placement_of(symbol->object_index, symbol->symbol.section);
        if (to == nullptr || to->page == from->page) continue;
        const LinkedObject& owner = link_set.objects[symbol->object_index];
        if (owner.sections[symbol->symbol.section].placement == PlacementKind::FixedPage && !to->load_address)
          return error(AsmError::make(AsmErrorKind::NoWindowForCall,
                                      strtab_get_string(owner, symbol->symbol.name), to->page, from->page));
      }
    }
  }
  return {};
}

}  // namespace

bool is_archive_input(ByteSpan content) {
  return content.size() >= kArchiveMagic.size() &&
         std::equal(kArchiveMagic.begin(), kArchiveMagic.end(), content.begin());
}

Result<SettledLink, AsmDiagnostic> link_objects(std::vector<LinkInput> inputs, const LinkSettings& settings) {
  SettledLink link;
  LinkSet& link_set = link.link_set;

  std::vector<ArchiveInput> archives;
  for (LinkInput& input : inputs) {
    if (is_archive_input(input.content)) {
      archives.push_back(read_archive_input(input));
      continue;
    }
    if (auto merged = merge_object(link_set, input.display_name, input.content); !merged)
      return Err{std::move(merged).error()};
    ByteVector().swap(input.content);
  }
  if (!archives.empty())
    if (auto collected = collect_members(link_set, archives); !collected)
      return Err{std::move(collected).error()};
  // Each Undefined symbol is looked up once; the names left undefined are read from that table.
  resolve_undefined_symbols(link_set);
  if (auto defined = check_undefined(link_set, link_undefined_names(link_set)); !defined)
    return Err{std::move(defined).error()};
  if (settings.entry && !find_global_symbol(link_set, *settings.entry))
    return error(AsmError::make(AsmErrorKind::EntryPointUndefined, *settings.entry));

  SweepResult swept =
      settings.gc_sections
          ? sweep_sections(link_set,
                           settings.entry ? std::optional<std::string_view>(*settings.entry) : std::nullopt)
          : keep_all_sections(link_set);
  link.kept_sections = std::move(swept.kept_sections);
  link.discarded_sections = std::move(swept.discarded_sections);
  if (auto appended = check_append_sections(link_set, link.kept_sections); !appended)
    return Err{std::move(appended).error()};

  const DeviceGeometry geometry = link_device_geometry(link.machine());
  auto placements = place_sections(link_set, link.kept_sections, geometry, settings.map_regions);
  if (!placements) return Err{std::move(placements).error()};
  link.placements = std::move(*placements);
  index_placements(link);
  if (auto calls = check_window_calls(link); !calls) return Err{std::move(calls).error()};

  {
    const RelocationContext context(link_set, link.placements, geometry.page_size);
    link.relocated_sections.reserve(link.placements.size());
    for (const SectionPlacement& placement : link.placements) {
      auto bytes = relocate(context, placement);
      if (!bytes) return Err{std::move(bytes).error()};
      link.relocated_sections.push_back({std::move(*bytes), placement});
    }
  }

  auto header = merge_header_settings(link_set);
  if (!header) return Err{std::move(header).error()};
  link.header_settings = std::move(*header);

  auto tests = link_test_bodies(link_set, link.kept_sections, link.placements, geometry.page_size);
  if (!tests) return Err{std::move(tests).error()};
  link.tests = std::move(*tests);
  return link;
}

}  // namespace morvane
