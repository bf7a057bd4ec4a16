// Closing a `!virtual` block: by `!endvirtual` or by the `}` of a block opened with a
// brace. Works on one Assembler on its own thread.
#pragma once

#include "assembler/assembler.hpp"

namespace morvane {

// Binds a label waiting for an address to the block's own location, closes the block and
// moves the location counter back to the emission address. "`!endvirtual` without
// `!virtual`" (1143) when no block is open.
Result<void, AsmDiagnostic> virtual_end(Assembler& assembler);

}  // namespace morvane
