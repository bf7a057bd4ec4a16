// Instruction encoders: every mnemonic's operand forms (Z80 documented and undocumented,
// Z80N, the CSpect emulator's break/exit) turned into data items, reading the operands from
// the statement, together with what the chosen form is known to do (see InstructionFacts).
// Operates on one Assembler on its own thread.
#pragma once

#include <cstdint>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/encode_operands.hpp"
#include "assembler/instruction_facts.hpp"
#include "context/data_item.hpp"
#include "lex/names.hpp"

namespace morvane {

// An instruction's items and the facts of its form.
struct EncodedInstruction {
  std::vector<DataItem> items;
  InstructionFacts facts;
};
using EncodeResult = Result<EncodedInstruction, AsmDiagnostic>;

// Encodes one instruction whose mnemonic has been taken; its operands are the next tokens of
// the statement. Tokens after the instruction's forms stay for a further statement.
EncodeResult encode_instruction(Assembler& assembler, Mnemonic mnemonic);
// The same, appending the items to `items` (see ItemList) and returning the facts.
FormResult encode_instruction_into(Assembler& assembler, Mnemonic mnemonic, ItemList& items);
FormResult encode_ld(Assembler& assembler, ItemList& items);

// The opcode fields that tell the members of a family apart, valued as the field is encoded.
// The operation of the 8-bit arithmetic group (bits 3 to 5).
enum class AluOp : std::uint8_t { Add = 0, Adc = 1, Sub = 2, Sbc = 3, And = 4, Xor = 5, Or = 6, Cp = 7 };
// The group of the CB bit instructions (bits 6 and 7).
enum class BitOp : std::uint8_t { Bit = 1, Res = 2, Set = 3 };
// The operation of the CB rotates and shifts (bits 3 to 5).
enum class ShiftOp : std::uint8_t { Rlc = 0, Rrc = 1, Rl = 2, Rr = 3, Sla = 4, Sra = 5, Sll = 6, Srl = 7 };
// Bit 0 of the 8-bit and bit 3 of the 16-bit increments and decrements.
enum class StepOp : std::uint8_t { Inc = 0, Dec = 1 };
// The low bits of the stack instructions: pop bc C1, push bc C5.
enum class StackOp : std::uint8_t { Pop = 1, Push = 5 };
enum class PortOp : std::uint8_t { In, Out };
enum class JumpOp : std::uint8_t { Jp, Call };

// Families of like mnemonics sharing one encoder.
FormResult enc_alu8(Assembler& assembler, ItemList& items, AluOp op);
FormResult enc_add_adc_sbc(Assembler& assembler, ItemList& items, AluOp op);
FormResult enc_bit_res_set(Assembler& assembler, ItemList& items, BitOp op);
FormResult enc_rotate_shift(Assembler& assembler, ItemList& items, ShiftOp op);
FormResult enc_inc_dec(Assembler& assembler, ItemList& items, StepOp op);
FormResult enc_push_pop(Assembler& assembler, ItemList& items, StackOp op);
FormResult enc_in_out(Assembler& assembler, ItemList& items, PortOp op);
// jp nn, jp cc,nn, call nn and call cc,nn.
FormResult enc_jump_call(Assembler& assembler, ItemList& items, JumpOp op);
FormResult enc_relative_jump(Assembler& assembler, ItemList& items, bool djnz);

// The value of an opcode field, to place in an opcode.
template <class Field>
constexpr unsigned opcode_field(Field value) {
  return static_cast<unsigned>(value);
}

}  // namespace morvane
