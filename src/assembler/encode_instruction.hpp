// Instruction encoders: every mnemonic's operand forms (Z80 documented and undocumented,
// Z80N, the CSpect emulator's break/exit) turned into data items, reading the operands from
// the statement; and the T-state total of what was assembled.
// Operates on one Assembler on its own thread.
#pragma once

#include <cstdint>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/encode_operands.hpp"
#include "assembler/encode_tstates.hpp"
#include "context/data_item.hpp"
#include "lex/names.hpp"

namespace morvane {

using EncodeResult = Result<std::vector<DataItem>, AsmDiagnostic>;

// Encodes one instruction whose mnemonic has been taken; its operands are the next tokens of
// the statement. Tokens after the instruction's forms stay for a further statement. Sets
// `flags.is_jump` for jp nn, call, jr and djnz.
EncodeResult encode_instruction(Assembler& assembler, Mnemonic mnemonic);
// The same, appending the items to `items` (see ItemList).
EncodeStatus encode_instruction_into(Assembler& assembler, Mnemonic mnemonic, ItemList& items);
EncodeStatus encode_ld(Assembler& assembler, ItemList& items);

// Families of like mnemonics sharing one encoder.
EncodeStatus enc_alu8(Assembler& assembler, ItemList& items, std::uint8_t op);
EncodeStatus enc_add_adc_sbc(Assembler& assembler, ItemList& items, std::uint8_t op);
EncodeStatus enc_bit_res_set(Assembler& assembler, ItemList& items, std::uint8_t group);
EncodeStatus enc_rotate_shift(Assembler& assembler, ItemList& items, std::uint8_t op);
EncodeStatus enc_inc_dec(Assembler& assembler, ItemList& items, std::uint8_t op);
EncodeStatus enc_push_pop(Assembler& assembler, ItemList& items, std::uint8_t op);
EncodeStatus enc_in_out(Assembler& assembler, ItemList& items, std::uint8_t dir);
// jp nn / jp cc,nn (a 0, b 3) and call nn / call cc,nn (a 1, b 5).
EncodeStatus enc_jump_call(Assembler& assembler, ItemList& items, std::uint8_t a, std::uint8_t b);
EncodeStatus enc_relative_jump(Assembler& assembler, ItemList& items, bool djnz);

// Adds the instruction's T-states to the session's total (break and exit add nothing).
inline void add_instruction_tstates(Assembler& assembler, Mnemonic mnemonic,
                                    std::span<const DataItem> items) {
  add_instruction_tstates(assembler.ctx, mnemonic, items);
}

}  // namespace morvane
