// Small objects for the linker's tests, built through the object model and its encoder the
// way a writer builds them, and merged into link sets.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/link_set.hpp"
#include "objfile/object_model.hpp"

namespace morvane::test {

// Tests fill this with designated initializers, which must follow the order of the fields; moving
// a field breaks those calls.
struct SectionSpec {
  std::string name;
  // Goes into the header as given, even when `content` is set, so the two have to be kept in step
  // by the caller.
  std::uint32_t size = 0;
  PlacementKind placement = PlacementKind::Anywhere;
  std::uint32_t flags = 0;
  std::uint8_t align = 0;
  std::uint16_t page = 0;
  std::uint16_t address = 0;
  std::uint8_t slot = kAnySlot;
  std::string region;
  // The section's bytes; `size` zero bytes when absent (none for a `zero` section).
  std::optional<ByteVector> content;
};

// Assembles an object piece by piece. The adding functions return positions in the model's lists
// and only append, so an index handed out earlier stays valid for later labels and relocations.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(std::string_view machine = "zx48", std::uint32_t page_size = 16384,
                         std::uint16_t page_count = 8) {
    model_.page_space = page_space_record(id(machine), page_size, page_count);
  }

  std::uint32_t id(std::string_view text) { return string_table_intern(model_.strings, text); }

  // A section and its section symbol; gives the section index.
  std::uint16_t section(const SectionSpec& spec) {
    ObjectSection section;
    // Filled by position, so this order must match the header's declaration.
    section.header = {id(spec.name), spec.size,  spec.flags, id(spec.region), spec.page,
                      spec.address,  spec.align, spec.slot,  spec.placement};
    if (spec.content)
      section.content = *spec.content;
    else if ((spec.flags & section_flag::kZero) == 0)
      section.content = ByteVector(spec.size, 0);
    // Taken before the section is appended, so it is the position the section is about to get.
    const auto index = static_cast<std::uint16_t>(model_.sections.size());
    model_.sections.push_back(std::move(section));
    SymbolEntry symbol;
    symbol.kind = SymbolKind::Section;
    symbol.section = index;
    // One entry is added per section, which keeps this list in step with the sections.
    section_symbols_.push_back(add_symbol(symbol));
    return index;
  }
  // The section must have been made by section(); at() throws for another index.
  std::uint32_t section_symbol(std::uint16_t section) const { return section_symbols_.at(section); }

  // The offset counts from the start of the section: offset 2 in a section placed at $8000 links
  // to $8002.
  std::uint32_t label(std::string_view name, std::uint16_t section, std::int64_t offset,
                      SymbolBinding binding = SymbolBinding::Global, std::uint32_t flags = 0) {
    SymbolEntry symbol;
    symbol.name = id(name);
    symbol.value = offset;
    symbol.section = section;
    symbol.kind = SymbolKind::Location;
    symbol.binding = binding;
    symbol.flags = flags;
    return add_symbol(symbol);
  }
  std::uint32_t constant(std::string_view name, std::int64_t value,
                         SymbolBinding binding = SymbolBinding::Global, std::uint32_t reserved = 0) {
    SymbolEntry symbol;
    symbol.name = id(name);
    symbol.value = value;
    symbol.reserved = reserved;
    symbol.kind = SymbolKind::Constant;
    symbol.binding = binding;
    return add_symbol(symbol);
  }
  std::uint32_t undefined(std::string_view name) {
    SymbolEntry symbol;
    symbol.name = id(name);
    symbol.kind = SymbolKind::Undefined;
    symbol.binding = SymbolBinding::Global;
    return add_symbol(symbol);
  }
  // Returns the position of the new symbol. The first section made on a fresh builder therefore
  // gets section symbol 0.
  std::uint32_t add_symbol(const SymbolEntry& symbol) {
    model_.symbols.push_back(symbol);
    return static_cast<std::uint32_t>(model_.symbols.size() - 1);
  }

  // `target` is an index returned by one of the symbol functions, and `offset` is the place to
  // patch, counted from the start of the section.
  void reloc(std::uint16_t section, RelocKind kind, std::uint32_t offset, std::uint32_t target,
             std::int32_t addend = 0, std::uint8_t flags = 0) {
    model_.sections.at(section).relocs.push_back({offset, target, addend, flags, kind});
  }
  void diff(std::uint16_t section, RelocKind kind, std::uint32_t offset, std::uint32_t a, std::uint32_t b,
            std::int32_t addend = 0) {
    model_.sections.at(section).reloc_diffs.push_back({offset, a, b, addend, 0, kind});
  }

  // Gives direct access to parts without a function of their own, such as build options, the
  // screen and the tests.
  ObjectModel& model() { return model_; }
  ByteVector bytes() const { return object_file_bytes(model_).value(); }

 private:
  ObjectModel model_;
  std::vector<std::uint32_t> section_symbols_;
};

// The link set of the objects, merged in order; a failed merge fails the test.
inline LinkSet merged(const std::vector<std::pair<std::string, ByteVector>>& objects) {
  // A failed merge is recorded but does not stop the loop, so the caller still receives a set,
  // possibly incomplete.
  LinkSet link_set;
  for (const auto& [name, bytes] : objects) {
    auto merge = merge_object(link_set, name, bytes);
    // The error is read only when the merge failed.
    EXPECT_TRUE(merge.ok()) << (merge.ok() ? "" : merge.error().message);
  }
  return link_set;
}

// The message of a failed result, or a note that it did not fail.
template <class R>
std::string error_message(const R& result) {
  // Works for a passing result too, so it can be streamed into checks that expect success or
  // failure.
  return result.ok() ? std::string("(no error)") : result.error().message;
}

}  // namespace morvane::test
