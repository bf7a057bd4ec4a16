/*
 * Links each test block as a body of its own, all of them at one shared address past the highest
 * placed program section. The address and the program's region table are computed once. Then each
 * block goes through three stages: a check that the symbols it names survived the section sweep,
 * relocation of its section, and resolution of its step operands to plain values. The check comes
 * first so that a swept symbol gives a message with a KEEP hint rather than a relocation failure.
 * The first error in any stage ends the whole call.
 */
#include "link/test_bodies.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace morvane {

namespace {

// An index outside the section list counts as not a test section, so callers can pass a symbol's
// section without a bounds check of their own.
bool is_test_section(const LinkedObject& object, std::size_t section_index) {
  return section_index < object.sections.size() &&
         (object.sections[section_index].flags & section_flag::kTest) != 0;
}

// Every symbol the block names: its section's relocations (not the region kinds, which name
// regions), both symbols of each difference, then the symbol operands of its steps.
Result<void, AsmDiagnostic> check_block_symbols(const LinkSet& link_set, const SectionSet& kept_sections,
                                                std::size_t object_index, const TestRecord& block,
                                                std::string_view name, const DiagLocation& position) {
  const LinkedObject& object = link_set.objects[object_index];
  // Binds everything but the symbol index, so a failure carries the same test name and position
  // whichever list the symbol came from.
  const auto check = [&](std::uint32_t symbol) {
    return check_test_symbol_kept(link_set, kept_sections, object_index, symbol, name, position);
  };
  // The bounds test keeps `relocations` and `differences` from being indexed for a block without a
  // section in this object. The symbols in its steps are still checked below.
  if (block.section < object.sections.size()) {
    for (const RelocEntry& reloc : object.relocations[block.section])
      if (!reloc_kind_names_a_region(reloc.kind))
        if (auto kept = check(reloc.target); !kept) return kept;
    for (const RelocDiffEntry& diff : object.differences[block.section]) {
      if (auto kept = check(diff.symbol_a); !kept) return kept;
      if (auto kept = check(diff.symbol_b); !kept) return kept;
    }
  }
  for (const TestStepEntry& step : block.steps)
    for (const TestOperand& operand : step.operands)
      if (const auto* symbol = std::get_if<TestSymbol>(&operand))
        if (auto kept = check(symbol->symbol); !kept) return kept;
  return {};
}

// A symbol operand is the address an Abs16 relocation against the symbol would write, plus
// its offset.
Result<std::int64_t, AsmDiagnostic> symbol_operand_value(const RelocationContext& context,
                                                         std::size_t object_index,
                                                         const TestSymbol& operand) {
  const LinkedObject& object = context.link_set.objects[object_index];
  // Failures are reported as an Abs16 relocation that cannot be resolved. The name is empty for an
  // index outside the symbol table, since there is no entry to read one from.
  const auto fail = [](std::string_view name, ResolveFailure failure) {
    return Err{
        link_error(AsmError::make(AsmErrorKind::CannotResolveRelocation, reloc_kind_name(RelocKind::Abs16),
                                  name, resolve_failure_reason(failure)))};
  };
  if (operand.symbol >= object.symbols.size()) return fail("", ResolveFailure::SymbolIndexOutOfRange);
  const SymbolEntry& symbol = object.symbols[operand.symbol];
  const std::string name = strtab_get_string(object, symbol.name);
  auto target = resolve_relocation_target(context, object_index, operand.symbol);
  if (!target) return fail(name, target.error());
  auto window = target_window_address(*target);
  if (!window) return fail(name, window.error());
  // The sum is taken in unsigned 64-bit arithmetic, where a negative offset wraps instead of
  // overflowing a signed type: $8000 with offset -1 adds $FFFFFFFFFFFFFFFF and gives $7FFF. The
  // result is not cut to 16 bits, so $FFFF plus 1 stays 65536.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(*window) +
                                   static_cast<std::uint64_t>(std::int64_t{operand.offset}));
}

// Keeps the order of steps and of operands, because the manifest writer tells operands apart by
// position. Strings are looked up here, while the object that holds their table is at hand.
Result<std::vector<LinkedTestStep>, AsmDiagnostic> resolve_steps(const RelocationContext& context,
                                                                 std::size_t object_index,
                                                                 const TestRecord& block) {
  const LinkedObject& object = context.link_set.objects[object_index];
  std::vector<LinkedTestStep> steps;
  steps.reserve(block.steps.size());
  for (const TestStepEntry& step : block.steps) {
    LinkedTestStep linked{step.kind, {}};
    linked.operands.reserve(step.operands.size());
    for (const TestOperand& operand : step.operands) {
      if (const auto* number = std::get_if<TestNumber>(&operand)) {
        linked.operands.emplace_back(number->value);
      } else if (const auto* symbol = std::get_if<TestSymbol>(&operand)) {
        auto value = symbol_operand_value(context, object_index, *symbol);
        if (!value) return Err{std::move(value).error()};
        linked.operands.emplace_back(*value);
      } else if (const auto* text = std::get_if<TestString>(&operand)) {
        linked.operands.emplace_back(strtab_get_string(object, text->text));
      } else if (const auto* physical = std::get_if<TestPhysical>(&operand)) {
        linked.operands.emplace_back(*physical);
      } else {
        // This is the one alternative left. `std::get` throws on a mismatch, so a new operand type
        // needs a branch of its own above.
        linked.operands.emplace_back(std::get<TestBytes>(operand).bytes);
      }
    }
    steps.push_back(std::move(linked));
  }
  return steps;
}

}  // namespace

std::uint32_t link_test_address(std::span<const SectionPlacement> placements) {
  // Held in 64 bits so that a run address plus a size cannot wrap. Placements without a run
  // address take no part in the maximum.
  std::uint64_t highest = 0;
  for (const SectionPlacement& placement : placements)
    if (placement.run_address)
      highest = std::max(highest, std::uint64_t{*placement.run_address} + placement.size);
  // Clamping comes before rounding, and $10000 is itself a multiple of 256, so the result never
  // exceeds it. An end of $8123 gives (33059 + 255) / 256 * 256 = 33280, which is $8200, while
  // $8100 is already aligned and stays as it is.
  return static_cast<std::uint32_t>((std::min(highest, kLinkAddressEnd) + 255) / 256 * 256);
}

Result<void, AsmDiagnostic> check_test_symbol_kept(const LinkSet& link_set, const SectionSet& kept_sections,
                                                   std::size_t object_index, std::uint32_t symbol_index,
                                                   std::string_view test_name,
                                                   const DiagLocation& test_position) {
  const LinkedObject* object = &link_set.objects[object_index];
  // A bad index is not a swept name, so it passes here. For a step operand, `symbol_operand_value`
  // reports it later.
  if (symbol_index >= object->symbols.size()) return {};
  const SymbolEntry* symbol = &object->symbols[symbol_index];
  if (symbol->kind == SymbolKind::Constant) return {};
  // Lives outside the branch because `symbol` may point into it for the rest of the function.
  std::optional<GlobalSymbol> definition;
  if (symbol->kind == SymbolKind::Undefined) {
    definition = find_undefined_definition(link_set, object_index, symbol_index);
    if (!definition) return {};
    // Section indexes are local to an object. From here on the lookups must use the defining
    // object's index, or the same section number would be tested against the wrong object.
    object_index = definition->object_index;
    object = &link_set.objects[object_index];
    symbol = &definition->symbol;
  }
  if (symbol->section == kNoSection || is_test_section(*object, symbol->section) ||
      kept_sections.contains({object_index, symbol->section}))
    return {};
  // A test that refers to a local label of another section names that section's own symbol,
  // which has no name: the section's name stands for it, and the help names the section's
  // first label, since KEEP takes labels and any label of a section keeps all of it.
  if (symbol->kind == SymbolKind::Section) {
    AsmDiagnostic removed = diag_error_at(
        test_position,
        AsmError::make(AsmErrorKind::TestNameSwept, test_name, section_name_of(*object, symbol->section)));
    // Finds the label with the lowest value in the section. The strict comparison keeps the
    // earlier symbol on a tie: with labels at 4, 0 and 0, the first one at 0 is named.
    const SymbolEntry* first = nullptr;
    for (const SymbolEntry& label : object->symbols)
      if (label.kind == SymbolKind::Location && (label.flags & symbol_flag::kLabel) != 0 &&
          label.section == symbol->section &&
          (first == nullptr || label.value < first->value))
        first = &label;
    if (first == nullptr) return Err{std::move(removed)};
    return Err{diag_with_help_str(std::move(removed),
                                  fmt::format("pin it with `KEEP {}`", strtab_get_string(*object, first->name)))};
  }
  const std::string name = strtab_get_string(*object, symbol->name);
  return Err{diag_with_help_str(
      diag_error_at(test_position, AsmError::make(AsmErrorKind::TestNameSwept, test_name, name)),
      fmt::format("pin it with `KEEP {}`", name))};
}

Result<std::vector<LinkedTest>, AsmDiagnostic> link_test_bodies(const LinkSet& link_set,
                                                                const SectionSet& kept_sections,
                                                                std::span<const SectionPlacement> placements,
                                                                std::uint32_t page_size) {
  const std::uint32_t test_address = link_test_address(placements);
  const RegionTable program_regions = build_region_table(link_set, placements);
  // The program's placements with room for one body at the end, so that a body's relocations
  // find its own section placed where the body goes.
  std::vector<SectionPlacement> with_body(placements.begin(), placements.end());
  with_body.emplace_back();

  std::vector<LinkedTest> tests;
  for (std::size_t o = 0; o < link_set.objects.size(); ++o) {
    const LinkedObject& object = link_set.objects[o];
    for (const TestRecord& block : object.tests) {
      LinkedTest test;
      test.name = strtab_get_string(object, block.name);
      test.file = strtab_get_string(object, block.file);
      test.line = block.line;
      const DiagLocation position{test.file, std::int64_t{block.line}, 0};
      if (auto kept = check_block_symbols(link_set, kept_sections, o, block, test.name, position); !kept)
        return Err{std::move(kept).error()};

      const bool has_section = block.section < object.sections.size();
      const std::uint64_t size = has_section ? object.contents[block.section].size() : 0;
      // `size` is 64 bits wide, so the sum cannot wrap. At $FF00 a body of 256 bytes fits and one
      // of 257 does not. The first comparison turns away an empty body at $10000, which the second
      // alone would accept.
      test.body_fits = test_address < kLinkAddressEnd && test_address + size <= kLinkAddressEnd;
      // An address of $10000 becomes 0 in this cast, so `body_address` has to be read together
      // with `body_fits`.
      test.body_address = static_cast<std::uint16_t>(test_address);
      const std::uint16_t at = test.body_fits ? test_address : 0;
      // The last slot is overwritten for each block before it is used. The vector is not resized
      // inside the loop, so this reference stays valid while the context reads the same storage.
      SectionPlacement& body = with_body.back();
      body = SectionPlacement{o, block.section, 0, static_cast<std::uint32_t>(size), 0, at, at, false};

      RelocationContext context(link_set, with_body, page_size);
      // The table built from the program's placements alone is used for every body, so the body in
      // the last slot does not count towards any region.
      context.regions = program_regions;
      auto bytes = relocate(context, body);
      if (!bytes) return Err{std::move(bytes).error()};
      test.body = std::move(*bytes);

      // Shares the context used for the relocation, so an operand naming one of the test's own
      // labels agrees with the addresses written into the body, including when the body was linked
      // at 0.
      auto steps = resolve_steps(context, o, block);
      if (!steps) return Err{std::move(steps).error()};
      test.steps = std::move(*steps);

      if (has_section)
        for (const AnnotationEntry& note : object.annotations[block.section])
          test.annotations.push_back(LinkedTestAnnotation{strtab_get_string(object, note.text),
                                                          strtab_get_string(object, note.file), note.offset,
                                                          note.line});
      tests.push_back(std::move(test));
    }
  }
  return tests;
}

}  // namespace morvane
