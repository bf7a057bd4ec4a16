// The relocation records of an object's settled statements, worked out by the first pass
// where it reads each operand's value, so that the emit pass need not write those
// statements again. Plain values of one assembly, on its thread.
#pragma once

#include <cstdint>
#include <vector>

#include "context/memory_model.hpp"

namespace morvane {

// Set to "off", the first pass of an object works out no relocation, and the emit pass
// writes every statement again.
inline constexpr const char* kSettledRelocsVariable = "MORVANE_SETTLED_RELOCS";
// Set to "off", an operand that is an expression over EXTERN names (`ext & 0xff`) leaves its
// statement to the emit pass instead of having its relocation gathered by the first pass.
inline constexpr const char* kSettledExpressionsVariable = "MORVANE_SETTLED_EXPRESSIONS";
// Set to "off", an expression of one EXTERN name and one number has its relocation worked out
// from its tree, as every other expression is, not read from its three tokens.
inline constexpr const char* kLeafExpressionsVariable = "MORVANE_LEAF_EXPRESSION_RELOC";

// One record the first pass made for an operand that is one settled name: a label defined
// already or an EXTERN name.
struct GatheredRelocation {
  static constexpr std::uint32_t kNoLabel = UINT32_MAX;

  std::uint32_t chunk = 0;         // the statement's chunk
  std::uint32_t label = kNoLabel;  // the label's number in the name index; its section is
                                   // known only once the sections are laid out
  bool relative = false;           // a relative jump to that label: no record within its section
  RelocationRecord record;
};

struct RelocationGathering {
  std::vector<GatheredRelocation> records;  // in chunk order
  bool has_extern = false;                  // a record names an EXTERN name
  std::size_t leaf_expressions = 0;         // records read from an expression's three tokens
};

}  // namespace morvane
