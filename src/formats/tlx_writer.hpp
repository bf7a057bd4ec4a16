// The `tlx` writer: the system's own executable image for a loader on the target machine (a
// header, a table of memory regions, an optional table of words to relocate, the regions'
// bytes), built from a linked image only. Pure function of its input; one write per thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/output_format.hpp"

namespace morvane {

inline constexpr std::size_t kTlxHeaderSize = 17;
inline constexpr std::size_t kTlxRegionEntrySize = 7;
inline constexpr std::uint8_t kTlxFormatVersion = 3;

// Region kinds of the table.
enum class TlxRegionKind : std::uint8_t { ReadOnly = 0, Writable = 1, ZeroFill = 2, Banked = 3 };

// Writes the image of `input.linked_layout`. Every header and table field is checked against
// its width: a value that does not fit is an Error, never cut down.
Result<void, AsmDiagnostic> write_tlx(ByteSink& sink, const FormatInput& input);

}  // namespace morvane
