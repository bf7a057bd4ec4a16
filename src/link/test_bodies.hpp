// The `!test` bodies of a link: each test's code linked on its own at one address above the
// program, its step operands resolved against the placed program, and the check that a test
// names nothing the section sweep removed. A test body may refer to its own labels: they
// resolve at the test address plus their offset. Plain values and pure functions; safe from
// any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "link/relocate.hpp"
#include "link/section_sweep.hpp"

namespace morvane {

// One operand of a step once linked: a number (a symbol operand becomes its address plus its
// offset), a text, a physical address, or a byte string.
using ResolvedOperand = std::variant<std::int64_t, std::string, TestPhysical, ByteVector>;

struct LinkedTestStep {
  TestStepKind kind = TestStepKind::InitReg;
  std::vector<ResolvedOperand> operands;
  friend bool operator==(const LinkedTestStep&, const LinkedTestStep&) = default;
};

// An annotation of a test's section, with its texts taken from the object.
struct LinkedTestAnnotation {
  std::string text;
  std::string file;
  std::uint32_t offset = 0;  // in the test's section
  std::uint32_t line = 0;
  friend bool operator==(const LinkedTestAnnotation&, const LinkedTestAnnotation&) = default;
};

struct LinkedTest {
  std::string name;
  std::string file;
  std::uint32_t line = 0;
  ByteVector body;  // the test section's bytes relocated at `body_address` (or at 0, see body_fits)
  std::uint16_t body_address = 0;
  // The body ends at or below $10000 at `body_address`; when it would not, it was linked at 0.
  bool body_fits = false;
  std::vector<LinkedTestStep> steps;
  std::vector<LinkedTestAnnotation> annotations;
  friend bool operator==(const LinkedTest&, const LinkedTest&) = default;
};

// Where every test body of a link goes: the highest run end of the placements rounded up to
// a multiple of 256; 0 when no placement has a run address. $10000 when the program runs up
// to the top of the map, which leaves no room for any body there.
std::uint32_t link_test_address(std::span<const SectionPlacement> placements);

// Nothing when the symbol (or, for an Undefined one, its Global definition) is a constant,
// lies in a `test` section or in a kept section, or cannot be found; otherwise the Error
// "test `{}` names `{}`, which `--gc-sections` removed" at the test's file and line, with
// the help "pin it with `KEEP {}`" (a section's own symbol is named by its section, the help
// by the section's first label; without the help when the section has none).
Result<void, AsmDiagnostic> check_test_symbol_kept(const LinkSet& link_set, const SectionSet& kept_sections,
                                                   std::size_t object_index, std::uint32_t symbol_index,
                                                   std::string_view test_name,
                                                   const DiagLocation& test_position);

// Every test block of the link, in object order and then record order. The first failing
// check, relocation or operand is the link's error.
Result<std::vector<LinkedTest>, AsmDiagnostic> link_test_bodies(const LinkSet& link_set,
                                                                const SectionSet& kept_sections,
                                                                std::span<const SectionPlacement> placements,
                                                                std::uint32_t page_size);

}  // namespace morvane
