// The settled link: everything a successful link knows once every stage has run (the link
// set, the kept and discarded sections, the placements with their relocated bytes, the
// merged header settings and the linked test bodies), the lookups the image writer and the
// link command make on it, and SettledFormatContext, through which the output writers read
// a link's symbols as they read an assembly's. Read-only once built; a SettledFormatContext
// borrows its settled link and may be read from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expr/format_context.hpp"
#include "link/header_settings.hpp"
#include "link/section_sweep.hpp"
#include "link/test_bodies.hpp"

namespace morvane {

// One placed section after relocation.
struct RelocatedSection {
  ByteVector data;  // the content with every relocation applied; empty when it has none
  SectionPlacement placement;
  friend bool operator==(const RelocatedSection&, const RelocatedSection&) = default;
};

struct SettledLink {
  LinkSet link_set;
  SectionSet kept_sections;
  std::vector<std::string> discarded_sections;       // "{}({})", in the sweep's order
  std::vector<SectionPlacement> placements;          // in placement's sorted order
  std::vector<RelocatedSection> relocated_sections;  // one per placement, in the same order
  LinkHeaderSettings header_settings;
  std::vector<LinkedTest> tests;

  // Where each placement sits in `placements`, by object and section: position + 1, 0 for
  // a section that was not placed. Indexes, not pointers, so that the link moves freely.
  std::vector<std::vector<std::uint32_t>> placement_positions;

  // The device name of the link: the first object's, empty without objects.
  std::string_view machine() const;
  // The placement of a section, or null.
  const SectionPlacement* placement_of(std::size_t object_index, std::size_t section_index) const;
};

// Fills `placement_positions` from `placements`.
void index_placements(SettledLink& link);

// The run address of a Global label the link placed with a run address, wrapping at 16 bits;
// none for any other name (a Local symbol, a constant, a label of a section that runs nowhere).
std::optional<std::uint16_t> settled_symbol_location(const SettledLink& link, std::string_view name);

// The smallest load address of the sections outside fixed pages; 0 when there is none.
std::uint16_t lowest_load_address(std::span<const RelocatedSection> sections);

// The page answer of a symbol in a placed section: an 8 KB page, or no page.
BankEntry symbol_page(const SectionPlacement& placement, PlacementKind rule, std::uint32_t page_size,
                      bool tlx);

// The link's symbols as the output writers ask for them. A name that several objects define
// is known by its plain name for the first and as "name@object" for the others.
class SettledFormatContext final : public FormatContext {
 public:
  // `page_size` is the link device's (1 when it reports 0); `tlx` when the image is a `tlx`.
  SettledFormatContext(const SettledLink& link, std::uint32_t page_size, bool tlx);

  std::optional<SourceSite> definition_site(std::string_view name) const override;
  std::uint64_t label_line(std::string_view name) const override;
  bool used_flag(std::string_view name) const override;
  bool is_global(std::string_view name) const override;
  BankEntry bank_entry(std::string_view name) const override;
  std::optional<ScopeRecord> scope_record(std::string_view name) const override;
  std::vector<std::pair<std::string, std::int64_t>> iter_labels() const override;
  std::vector<std::pair<std::string, ExprValue>> iter_constants() const override;
  std::vector<std::string> iter_externs() const override;
  std::optional<std::uint16_t> section_of(std::string_view name) const override;
  bool is_keep_name(std::string_view name) const override;
  std::optional<std::int64_t> label_value_exact(std::string_view name) const override;
  std::optional<SymbolicValue> extra_record(std::string_view name) const override;

 private:
  struct NameRecord {
    std::string plain_name;
    std::size_t object_index = 0;
    std::size_t symbol_index = 0;
    BankEntry page;
    bool referenced = false;
  };
  struct Tables {
    LinkNameMap<NameRecord> names;
    LinkNameMap<std::int64_t> labels;
    LinkNameMap<std::int64_t> constants;
  };
  // The name tables, made at the first question: a writer that asks none (a flat image's)
  // costs no table of the link's names. Safe from several threads.
  const Tables& tables() const;
  Tables build_tables() const;
  // The record and its symbol entry, or null for a name the link does not know.
  const NameRecord* known(std::string_view name) const;
  const SymbolEntry& symbol_of(const NameRecord& record) const;
  const LinkedObject& object_of(const NameRecord& record) const;

  const SettledLink* link_;
  std::uint32_t page_size_;
  bool tlx_;
  mutable std::once_flag tables_made_;
  mutable std::unique_ptr<Tables> tables_;
};

}  // namespace morvane
