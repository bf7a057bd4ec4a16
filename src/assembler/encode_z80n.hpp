// Encoder of the Z80N extension instructions of the ZX Spectrum Next (mnemonics ldix to brlc).
// Operates on one Assembler on its own thread.
#pragma once

#include "assembler/encode_operands.hpp"
#include "lex/names.hpp"

namespace morvane {

// The instruction for a mnemonic from ldix to brlc; all but `test` need the z80n switch.
FormResult encode_z80n(Assembler& assembler, ItemList& items, Mnemonic mnemonic);

}  // namespace morvane
