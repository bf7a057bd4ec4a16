// Opening sections: SECTION and the pass driver's `!test` sections append a record to the
// Assembler's section list, which only grows. Operates on one Assembler on its own thread.
#pragma once

#include <cstdint>

#include "assembler/assembler.hpp"

namespace morvane {

// Flag bits of a section's attributes.
inline constexpr std::uint32_t kSectionCode = 0x001;
inline constexpr std::uint32_t kSectionTest = 0x400;

// Opens a section whose name, region and attributes `record` holds (its addresses are
// set here). When no section is open yet but code chunks exist, the implicit `.text`
// code section is opened first, so the code before the first SECTION has a section.
void section_open(Assembler& assembler, SectionRecord record);

// Ends the last section at the current location and emission address and appends
// `record`, starting there.
void section_push(Assembler& assembler, SectionRecord record);

}  // namespace morvane
