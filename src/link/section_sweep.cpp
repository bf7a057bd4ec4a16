/*
 * Turns the link into a graph of sections and walks it depth first from the roots. Regions are
 * numbered first, because the edges refer to a region by its number. The walk marks a section in
 * the kept set when it pops it, and that mark is also what ends cycles. Whatever carries no mark
 * afterwards, test sections aside, is listed as discarded.
 */
#include "link/section_sweep.hpp"

#include <fmt/format.h>

namespace morvane {

namespace {

bool is_test_section(const SectionEntry& section) { return (section.flags & section_flag::kTest) != 0; }

// Where an edge leads: one section, or every Region section of one region name. A relocation
// of a region kind reaches the whole region; keeping the region as one target keeps the edge
// table in proportion to the relocations, however many sections share the region.
struct EdgeTarget {
  bool whole_region = false;
  SectionRef section;      // when not whole_region
  std::size_t region = 0;  // index into the region list, when whole_region
};

// region_numbers gives each region name its index into region_members. edges has the shape of the
// link set, so a SectionRef's two indexes lead straight to a section's edges.
struct SweepGraph {
  LinkNameMap<std::size_t> region_numbers;
  std::vector<std::vector<SectionRef>> region_members;      // by region number
  std::vector<std::vector<std::vector<EdgeTarget>>> edges;  // [object][section]
};

// Must run before collect_edges, which drops a region reference whose name has no number yet.
void collect_regions(const LinkSet& link_set, SweepGraph& graph) {
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const LinkedObject& object = link_set.objects[o];
    for (std::size_t s = 0; s < object.sections.size(); ++s) {
      if (object.sections[s].placement != PlacementKind::Region) continue;
      // The current member count is offered as the number of a new name, and emplace ignores it
      // for a known one. Region names A, B, A thus get 0, 1, 0, and region_members grows only
      // twice.
      const auto [at, added] = graph.region_numbers.emplace(
          strtab_get_string(object, object.sections[s].region), graph.region_members.size());
      if (added) graph.region_members.emplace_back();
      graph.region_members[at->second].push_back({o, s});
    }
  }
}

// The section a symbol of object `o` refers to, through the Global definition for an
// Undefined one; none when it names no section its object has.
std::optional<SectionRef> section_of_symbol(const LinkSet& link_set, std::size_t o,
                                            std::size_t symbol_index) {
  const LinkedObject& object = link_set.objects[o];
  if (symbol_index >= object.symbols.size()) return std::nullopt;
  const SymbolEntry* symbol = &object.symbols[symbol_index];
  std::size_t owner = o;
  // Declared outside the branch because `symbol` may point into it until the function returns.
  std::optional<GlobalSymbol> definition;
  if (symbol->kind == SymbolKind::Undefined) {
    definition = find_undefined_definition(link_set, o, symbol_index);
    if (!definition) return std::nullopt;
    owner = definition->object_index;
    symbol = &definition->symbol;
  }
  // The bound is that of the owner's section list, since a definition found in another object
  // numbers its sections there and not in object `o`.
  if (symbol->section == kNoSection || symbol->section >= link_set.objects[owner].sections.size())
    return std::nullopt;
  return SectionRef{owner, symbol->section};
}

// Gives each section its outgoing edges, test sections included; the walk never reads those.
// Relocations and differences are indexed by section number, so an object needs one list of each
// per section.
void collect_edges(const LinkSet& link_set, SweepGraph& graph) {
  graph.edges.resize(link_set.objects.size());
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const LinkedObject& object = link_set.objects[o];
    graph.edges[o].resize(object.sections.size());
    for (std::size_t s = 0; s < object.sections.size(); ++s) {
      auto& targets = graph.edges[o][s];
      const auto add_symbol = [&](std::size_t symbol_index) {
        if (const auto section = section_of_symbol(link_set, o, symbol_index))
          targets.push_back({false, *section, 0});
      };
      for (const RelocEntry& reloc : object.relocations[s]) {
        // For a region kind the target is the string table id of a region name, not a symbol
        // index, so it must not go through add_symbol. A name that no Region section carries adds
        // no edge.
        if (reloc_kind_names_a_region(reloc.kind)) {
          const auto region = graph.region_numbers.find(strtab_get_string(object, reloc.target));
          if (region != graph.region_numbers.end()) targets.push_back({true, {}, region->second});
        } else {
          add_symbol(reloc.target);
        }
      }
      // A difference needs the addresses of both its symbols, so it holds both sections in the
      // link.
      for (const RelocDiffEntry& diff : object.differences[s]) {
        add_symbol(diff.symbol_a);
        add_symbol(diff.symbol_b);
      }
    }
  }
}

// Collects the sections the walk starts from. One section may be listed several times and test
// sections may appear here; sweep_sections filters both when it pops them.
std::vector<SectionRef> collect_roots(const LinkSet& link_set, std::optional<std::string_view> entry) {
  std::vector<SectionRef> roots;
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const auto& sections = link_set.objects[o].sections;
    for (std::size_t s = 0; s < sections.size(); ++s) {
      const SectionEntry& section = sections[s];
      if (section.placement == PlacementKind::FixedPage || section.placement == PlacementKind::FixedAddress ||
          (section.flags & (section_flag::kGcRoot | section_flag::kAppend)) != 0)
        roots.push_back({o, s});
    }
  }
  // A kept symbol roots the section that holds it in its own object. One without a section, such
  // as a plain value, has nothing to hold.
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const LinkedObject& object = link_set.objects[o];
    for (const SymbolEntry& symbol : object.symbols)
      if ((symbol.flags & symbol_flag::kKept) != 0 && symbol.section != kNoSection &&
          symbol.section < object.sections.size())
        roots.push_back({o, symbol.section});
  }
  // An entry name that is not found, or that has no section, adds no root and raises no error
  // here.
  if (entry)
    if (const auto symbol = find_global_symbol(link_set, *entry))
      if (symbol->symbol.section != kNoSection &&
          symbol->symbol.section < link_set.objects[symbol->object_index].sections.size())
        roots.push_back({symbol->object_index, symbol->symbol.section});
  return roots;
}

std::vector<std::string> discard_list(const LinkSet& link_set, const SectionSet& kept) {
  std::vector<std::string> discarded;
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const LinkedObject& object = link_set.objects[o];
    for (std::size_t s = 0; s < object.sections.size(); ++s)
      if (!is_test_section(object.sections[s]) && !kept.contains({o, s}))
        discarded.push_back(fmt::format("{}({})", object.name, section_name_of(object, s)));
  }
  return discarded;
}

}  // namespace

SectionSet::SectionSet(const LinkSet& link_set) {
  marks_.reserve(link_set.objects.size());
  for (const LinkedObject& object : link_set.objects) marks_.emplace_back(object.sections.size(), false);
}

// The bounds are tested before the mark is read, so a default-constructed set, which has no marks,
// answers false for everything.
bool SectionSet::contains(SectionRef section) const {
  return section.object_index < marks_.size() &&
         section.section_index < marks_[section.object_index].size() &&
         marks_[section.object_index][section.section_index];
}

// The result tells the sweep whether this is the first visit, and the count rises only then, so
// size() never counts a section twice.
bool SectionSet::insert(SectionRef section) {
  if (section.object_index >= marks_.size() || section.section_index >= marks_[section.object_index].size())
    return false;
  std::vector<bool>& marks = marks_[section.object_index];
  if (marks[section.section_index]) return false;
  marks[section.section_index] = true;
  ++count_;
  return true;
}

SweepResult sweep_sections(const LinkSet& link_set, std::optional<std::string_view> entry) {
  SweepGraph graph;
  collect_regions(link_set, graph);
  collect_edges(link_set, graph);

  SweepResult result{SectionSet(link_set), {}};
  // One flag per region lets its members be pushed once. Without it, 100 sections that each refer
  // to a region of 100 sections would push 10,000 entries instead of 100.
  std::vector<bool> region_followed(graph.region_members.size(), false);
  std::vector<SectionRef> stack = collect_roots(link_set, entry);
  while (!stack.empty()) {
    const SectionRef at = stack.back();
    stack.pop_back();
    // Tested before the insert, so a test section is neither marked nor followed, even when a root
    // or a relocation leads to it.
    if (is_test_section(link_set.objects[at.object_index].sections[at.section_index])) continue;
    // A section already marked has had its edges followed. Skipping it makes the loop end on
    // circular references.
    if (!result.kept_sections.insert(at)) continue;
    for (const EdgeTarget& target : graph.edges[at.object_index][at.section_index]) {
      if (!target.whole_region) {
        stack.push_back(target.section);
      } else if (!region_followed[target.region]) {
        region_followed[target.region] = true;
        const auto& members = graph.region_members[target.region];
        stack.insert(stack.end(), members.begin(), members.end());
      }
    }
  }
  result.discarded_sections = discard_list(link_set, result.kept_sections);
  return result;
}

// Builds no graph and leaves the discarded list empty, since nothing is dropped here.
SweepResult keep_all_sections(const LinkSet& link_set) {
  SweepResult result{SectionSet(link_set), {}};
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const auto& sections = link_set.objects[o].sections;
    for (std::size_t s = 0; s < sections.size(); ++s)
      if (!is_test_section(sections[s])) result.kept_sections.insert({o, s});
  }
  return result;
}

}  // namespace morvane
