#include "link/link_set.hpp"

#include <algorithm>
#include <cstring>

#include "objfile/string_table.hpp"

namespace morvane {

std::optional<GlobalSymbol> find_global_symbol(const LinkSet& link_set, std::string_view name) {
  const auto found = link_set.global_names.find(name);
  if (found == link_set.global_names.end()) return std::nullopt;
  const GlobalDefinition& where = found->second;
  // The maps only ever name objects and symbols that merge_object appended.
  const LinkedObject& object = link_set.objects[where.object_index];
  return GlobalSymbol{where.object_index, where.symbol_index, object.symbols[where.symbol_index]};
}

void resolve_undefined_symbols(LinkSet& link_set) {
  link_set.undefined_definitions.clear();
  link_set.undefined_definitions.reserve(link_set.objects.size());
  for (const LinkedObject& object : link_set.objects) {
    auto& definitions = link_set.undefined_definitions.emplace_back(object.symbols.size());
    for (std::size_t i = 0; i < object.symbols.size(); ++i) {
      if (object.symbols[i].kind != SymbolKind::Undefined) continue;
      const auto name = object_string(object, object.symbols[i].name);
      const auto found = link_set.global_names.find(name.value_or(std::string_view{}));
      if (found != link_set.global_names.end())
        definitions[i] = {static_cast<std::uint32_t>(found->second.object_index),
                          static_cast<std::uint32_t>(found->second.symbol_index)};
    }
  }
}

std::optional<GlobalSymbol> find_undefined_definition_by_name(const LinkSet& link_set, std::size_t object_index,
                                                              std::size_t symbol_index) {
  const LinkedObject& object = link_set.objects[object_index];
  return find_global_symbol(
      link_set,
      object_string(object, object.symbols[symbol_index].name).value_or(std::string_view{}));
}

std::vector<std::string> link_undefined_names(const LinkSet& link_set) {
  std::vector<std::string_view> names;
  const bool resolved = link_set.undefined_definitions.size() == link_set.objects.size();
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const LinkedObject& object = link_set.objects[o];
    if (!resolved) {
      for (const std::string_view name : object.undefined_names)
        if (!link_set.global_names.contains(name)) names.push_back(name);
      continue;
    }
    // The table answers every Undefined symbol; only those whose name reads are listed.
    const auto& definitions = link_set.undefined_definitions[o];
    for (std::size_t i = 0; i < object.symbols.size(); ++i) {
      if (object.symbols[i].kind != SymbolKind::Undefined || definitions[i].object != UndefinedDefinition::kNone)
        continue;
      if (const auto name = object_string(object, object.symbols[i].name)) names.push_back(*name);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return {names.begin(), names.end()};
}

std::optional<std::string_view> object_string(const LinkedObject& object, std::uint32_t id) {
  if (!object.strings_valid) return string_table_lookup(object.strings, id);
  const ByteVector& table = object.strings;
  if (id >= table.size()) return std::nullopt;
  // In a table valid as a whole, a text is valid unless it begins inside a character: it ends
  // at a terminator, which no character holds.
  if ((table[id] & 0xC0) == 0x80) return std::nullopt;
  const auto* start = table.data() + id;
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, table.size() - id));
  if (nul == nullptr) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(nul - start));
}

std::string strtab_get_string(const LinkedObject& object, std::uint32_t id) {
  return std::string(object_string(object, id).value_or(std::string_view{}));
}

std::string section_name_of(const LinkedObject& object, std::size_t section_index) {
  if (section_index >= object.sections.size()) return {};
  return strtab_get_string(object, object.sections[section_index].name);
}

std::uint32_t reloc_kind_width(RelocKind kind) {
  switch (kind) {
    case RelocKind::None:
      return 0;
    case RelocKind::Abs8:
    case RelocKind::Lo8:
    case RelocKind::Hi8:
    case RelocKind::Rel8:
    case RelocKind::Disp8:
    case RelocKind::Page8:
    case RelocKind::Bank8:
    case RelocKind::Slot8:
      return 1;
    case RelocKind::Abs16:
    case RelocKind::Window16:
    case RelocKind::PageOff16:
    case RelocKind::Size16:
    case RelocKind::Run16:
    case RelocKind::Load16:
    case RelocKind::RegionSize16:
      return 2;
  }
  return 0;
}

AsmDiagnostic link_error(const AsmError& error) { return diag_error_at(DiagLocation{}, error); }

}  // namespace morvane
