// The instruction switch and the encoders of the arithmetic, bit, rotate, increment,
// stack, exchange, port, return, interrupt and emulator instructions.
#include "assembler/encode_instruction.hpp"

#include <array>

#include "assembler/constant_readers.hpp"
#include "assembler/encode_operands.hpp"
#include "assembler/encode_z80n.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "context/operand_form_check.hpp"

namespace morvane {
namespace {

using TS = InstructionTStates;

// Instructions without operands: one or two bytes each, and their facts.
struct FixedForm {
  Mnemonic mnemonic;
  // How many of `bytes` count; 0 marks an empty entry in the table by code, so a real form needs 1
  // or 2.
  std::uint8_t length;
  // For a one-byte form the second byte is zero filler, which the `length` bound keeps out of the
  // output.
  std::array<std::uint8_t, 2> bytes;
  InstructionFacts facts;
};

// ldi, cpi, ini, outi and their decrementing forms; then the repeating forms, ldir and the like.
constexpr InstructionFacts kBlockStep = takes(16);
// 21 T-states for a round that repeats, 16 for the last one, which falls through.
constexpr InstructionFacts kBlockRepeat = takes(TS::repeating(21, 16));
// `reti` and `retn` leave for the interrupted code, so what follows them is not reached from here.
constexpr InstructionFacts kReturnFromInterrupt{.tstates = TS::fixed(14), .ends_flow = true};

// The order of rows does not matter, because the table by code is built from them. A mnemonic
// listed twice would keep its later row.
constexpr FixedForm kFixedForms[] = {
    {Mnemonic::Nop, 1, {0x00}, takes(4)},
    {Mnemonic::Ccf, 1, {0x3F}, takes(4)},
    {Mnemonic::Cpd, 2, {0xED, 0xA9}, kBlockStep},
    {Mnemonic::Cpdr, 2, {0xED, 0xB9}, kBlockRepeat},
    {Mnemonic::Cpi, 2, {0xED, 0xA1}, kBlockStep},
    {Mnemonic::Cpir, 2, {0xED, 0xB1}, kBlockRepeat},
    {Mnemonic::Cpl, 1, {0x2F}, takes(4)},
    {Mnemonic::Daa, 1, {0x27}, takes(4)},
    {Mnemonic::Di, 1, {0xF3}, takes(4)},
    {Mnemonic::Ei, 1, {0xFB}, takes(4)},
    {Mnemonic::Exx, 1, {0xD9}, takes(4)},
    {Mnemonic::Scf, 1, {0x37}, takes(4)},
    {Mnemonic::Ind, 2, {0xED, 0xAA}, kBlockStep},
    {Mnemonic::Indr, 2, {0xED, 0xBA}, kBlockRepeat},
    {Mnemonic::Ini, 2, {0xED, 0xA2}, kBlockStep},
    {Mnemonic::Inir, 2, {0xED, 0xB2}, kBlockRepeat},
    {Mnemonic::Ldd, 2, {0xED, 0xA8}, kBlockStep},
    {Mnemonic::Lddr, 2, {0xED, 0xB8}, kBlockRepeat},
    {Mnemonic::Ldi, 2, {0xED, 0xA0}, kBlockStep},
    {Mnemonic::Ldir, 2, {0xED, 0xB0}, kBlockRepeat},
    {Mnemonic::Neg, 2, {0xED, 0x44}, takes(8)},
    {Mnemonic::Otdr, 2, {0xED, 0xBB}, kBlockRepeat},
    {Mnemonic::Halt, 1, {0x76}, takes(4)},
    {Mnemonic::Otir, 2, {0xED, 0xB3}, kBlockRepeat},
    {Mnemonic::Outd, 2, {0xED, 0xAB}, kBlockStep},
    {Mnemonic::Outi, 2, {0xED, 0xA3}, kBlockStep},
    {Mnemonic::Reti, 2, {0xED, 0x4D}, kReturnFromInterrupt},
    {Mnemonic::Retn, 2, {0xED, 0x45}, kReturnFromInterrupt},
    {Mnemonic::Rla, 1, {0x17}, takes(4)},
    {Mnemonic::Rlca, 1, {0x07}, takes(4)},
    {Mnemonic::Rld, 2, {0xED, 0x6F}, takes(18)},
    {Mnemonic::Rra, 1, {0x1F}, takes(4)},
    {Mnemonic::Rrca, 1, {0x0F}, takes(4)},
    {Mnemonic::Rrd, 2, {0xED, 0x67}, takes(18)},
};

// The fixed form of each mnemonic by its code (length 0: none), so that every instruction
// finds out whether it has one in a single look.
constexpr std::array<FixedForm, kMnemonicCount> kFixedFormByCode = [] {
  // Value-initialised, so mnemonics without a row keep length 0. This runs at compile time, where
  // a mnemonic code past the end of the table would fail to compile.
  std::array<FixedForm, kMnemonicCount> table{};
  for (const FixedForm& form : kFixedForms) table[static_cast<std::size_t>(form.mnemonic)] = form;
  return table;
}();

// Returns a pointer into the static table, or nullptr when the mnemonic takes operands. The bound
// is tested before the entry is read, so a code outside the table also gives nullptr.
const FixedForm* find_fixed_form(Mnemonic mnemonic) {
  const auto code = static_cast<std::size_t>(mnemonic);
  if (code >= kFixedFormByCode.size() || kFixedFormByCode[code].length == 0) return nullptr;
  return &kFixedFormByCode[code];
}

bool is_reg_pair(const Token& t, RegPair pair) { return t.is_reg_pair(pair); }
bool is_half(const Token& t) { return t.is(TokenKind::IxHalf) || t.is(TokenKind::IyHalf); }

Result<DataItem, AsmDiagnostic> displacement_of(Assembler& assembler, const Token& indexed) {
  return index_displacement_item(assembler, indexed);
}

// pfx, CB, d, opcode: the indexed bit, rotate and shift forms.
EncodeStatus indexed_cb(Assembler& assembler, ItemList& items, const Token& indexed, std::uint8_t opcode) {
  // The displacement is worked out before anything is pushed, so a failure leaves `items` as it
  // was. In the output it stands third, ahead of the opcode: `set 1,(ix+2)` becomes DD CB 02 CE.
  auto d = displacement_of(assembler, indexed);
  if (!d) return Err{std::move(d).error()};
  push_prefix(items, index_prefix(indexed));
  push_byte(items, 0xCB);
  items.push_back(std::move(d).value());
  push_byte(items, opcode);
  return {};
}

// The next token without a copy (see stmt_take); "unexpected end of line" when none is left.
Result<const Token*, AsmDiagnostic> take_token(Assembler& assembler) {
  // The pointer is to a token kept elsewhere, not to a copy. Callers such as enc_ex still read
  // their first token after taking a second, so taking a token must leave earlier ones in place.
  if (const Token* token = stmt_take(assembler)) return token;
  return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnexpectedEndOfLine))};
}

// The register after `(ix+d),` in the undocumented copying forms; nothing when it is not one.
std::optional<std::uint8_t> copy_register(const Token& token) {
  if (token.is(TokenKind::Reg8)) return token.code;
  return std::nullopt;
}

// Both operands and the comma are taken before any form is tested, so whichever pair of operands
// fails to match ends in the same register pair error.
FormResult enc_ex(Assembler& assembler, ItemList& items) {
  auto first = take_token(assembler);
  if (!first) return Err{std::move(first).error()};
  if (auto comma = stmt_expect_token(assembler, Token::punct(Punct::Comma)); !comma)
    return Err{std::move(comma).error()};
  auto second = take_token(assembler);
  if (!second) return Err{std::move(second).error()};
  const Token& a = **first;
  const Token& b = **second;
  if (a.kind == TokenKind::IndirectReg && a.indirect_code() == IndirectReg::SP &&
      (is_reg_pair(b, RegPair::HL) || is_reg_pair(b, RegPair::IX) || is_reg_pair(b, RegPair::IY))) {
    // HL has no prefix, IX and IY have one, and the three share opcode E3. The same optional value
    // then decides whether the prefix time is added to the 19 T-states.
    const auto prefix = index_prefix(b);
    push_prefix(items, prefix);
    push_byte(items, 0xE3);
    return takes(19, prefix.has_value());
  }
  // The order is fixed here: AF first, then the alternate AF. The DE and HL exchange below accepts
  // both orders.
  if (is_reg_pair(a, RegPair::AF) && is_reg_pair(b, RegPair::AFAlt)) {
    push_byte(items, 0x08);
    return takes(4);
  }
  if ((is_reg_pair(a, RegPair::DE) && is_reg_pair(b, RegPair::HL)) ||
      (is_reg_pair(a, RegPair::HL) && is_reg_pair(b, RegPair::DE))) {
    push_byte(items, 0xEB);
    return takes(4);
  }
  return Err{enc_error(assembler, AsmErrorKind::InvalidRegisterPair)};
}

// Peeks first, because a plain `ret` may be the end of the line, where there is nothing to take. A
// token that is not a condition is left for the caller.
FormResult enc_ret(Assembler& assembler, ItemList& items) {
  const Token* next = stmt_peek(assembler);
  if (next != nullptr && next->is(TokenKind::Condition)) {
    // The code is copied before the token is taken. It fills bits 3 to 5 of the opcode: `ret c`
    // has condition 3, so C0 + 3 * 8 = D8.
    const std::uint8_t cc = next->code;
    (void)stmt_take(assembler);
    push_byte(items, 0xC0 + cc * 8);
    // 11 T-states when the return is made, 5 when it is not. A conditional return does not end the
    // flow, since the next instruction runs when the condition fails.
    return takes(InstructionTStates::conditional(11, 5));
  }
  push_byte(items, 0xC9);
  return InstructionFacts{.tstates = InstructionTStates::fixed(10), .ends_flow = true};
}

// Sorts out the jumps through a register by looking at the next token without taking it.
// Everything else, including a missing operand, goes to enc_jump_call with the line untouched, so
// that function reads the operand or reports its absence.
FormResult enc_jp(Assembler& assembler, ItemList& items) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr) return enc_jump_call(assembler, items, JumpOp::Jp);
  // The jumps through a register: no target to relocate, and nothing after them runs.
  constexpr auto through_register = [](std::uint8_t tstates) {
    return InstructionFacts{.tstates = InstructionTStates::fixed(tstates), .ends_flow = true};
  };
  if (next->is_reg8(Reg8::HLInd)) {
    (void)stmt_take(assembler);
    push_byte(items, 0xE9);
    return through_register(4);
  }
  if (next->is(TokenKind::IndirectReg) && next->indirect_code() == IndirectReg::C) {
    (void)stmt_take(assembler);
    // The option is tested after the form is recognised, so the user is told that Z80N is off and
    // not that the operand is wrong.
    if (!assembler.ctx.session.z80n) return Err{enc_error(assembler, AsmErrorKind::Z80nNotEnabled)};
    push_bytes(items, {0xED, 0x98});
    return through_register(13);
  }
  if (next->is(TokenKind::Indexed)) {
    // The peek above already found a token, so the result can be unwrapped without a test.
    Token indexed = std::move(stmt_next_token(assembler)).value();
    // The displacement must be exactly one token, the number 0. `jp (ix+5)` is refused because the
    // instruction jumps to the address held in IX and has no displacement byte to carry the 5.
    if (indexed.list.size() != 1 || !(indexed.list[0] == Token::num(0)))
      return Err{enc_invalid_instruction(assembler, "`jp` takes `(ix)` or `(iy)` with no displacement")};
    push_prefix(items, index_prefix(indexed));
    push_byte(items, 0xE9);
    return through_register(4 + kIndexPrefixTStates);
  }
  return enc_jump_call(assembler, items, JumpOp::Jp);
}

// IM and RST read their operand now: the byte depends on its value.
FormResult enc_im(Assembler& assembler, ItemList& items) {
  auto value = stmt_eval_u8(assembler);
  if (!value) return Err{std::move(value).error()};
  // A negative value turns into a very large unsigned one, so the single test against 2 refuses it
  // as well. The diagnostic casts it back and shows the signed number.
  const auto low = static_cast<std::uint32_t>(*value);
  static constexpr std::uint8_t kModes[] = {0x46, 0x56, 0x5E};
  if (low > 2)
    return Err{asm_error_at(assembler,
                            AsmError::make(AsmErrorKind::ValueOutOfRange, static_cast<std::int32_t>(low)))};
  // The mode bytes are not evenly spaced in steps of one, hence the table: `im 1` gives ED 56. The
  // range test above keeps the index within its three entries.
  push_bytes(items, {0xED, kModes[low]});
  return takes(8);
}

// The operand is the restart address itself, not its number from 0 to 7.
FormResult enc_rst(Assembler& assembler, ItemList& items) {
  auto value = stmt_eval_u8(assembler);
  if (!value) return Err{std::move(value).error()};
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  // The address is added straight into the opcode, so it must be a multiple of 8 from 0 to 38 hex;
  // other values would spill into bits that select different instructions. `rst $10` gives C7 + 10
  // = D7 hex.
  if (low < 0 || low > 0x38 || low % 8 != 0)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ValueOutOfRange, low))};
  push_byte(items, 0xC7 + low);
  return takes(11);
}

// Decides between the register form, which enc_push_pop shares with `pop`, and the Z80N `push nn`,
// which takes a value.
FormResult enc_push(Assembler& assembler, ItemList& items) {
  // The first token is taken and put back, so that an error points at it.
  auto first = enc_take(assembler);
  if (!first) return Err{std::move(first).error()};
  // Read before the token is put back; afterwards just this flag is needed. Both branches read the
  // operand again from its first token.
  const bool pair = first->token->is(TokenKind::RegPair);
  enc_put_back(assembler, first.value());
  if (pair) return enc_push_pop(assembler, items, StackOp::Push);
  if (!assembler.ctx.session.z80n) return Err{enc_error(assembler, AsmErrorKind::Z80nNotEnabled)};
  // High byte first, unlike the word operand of the Z80N `add` forms below, which uses
  // ValueWidth::Word.
  auto value = stmt_operand_item(assembler, ValueWidth::WordHighFirst, range_error_word);
  if (!value) return Err{std::move(value).error()};
  push_bytes(items, {0xED, 0x8A});
  items.push_back(std::move(value).value());
  return takes(23);
}

// Serves both emulator instructions, which differ in the first byte alone. They need the emulator
// option, and without it the statement is an error and no bytes are pushed.
FormResult enc_emulator(Assembler& assembler, ItemList& items, Mnemonic mnemonic) {
  if (!assembler.cspect) return Err{enc_error(assembler, AsmErrorKind::CspectNotEnabled)};
  const std::uint8_t prefix = mnemonic == Mnemonic::Break ? 0xFD : 0xDD;
  push_bytes(items, {prefix, 0x00});
  // The emulator acts on these itself; they add nothing to the program's time.
  return takes(0);
}

}  // namespace

// Encodes the accumulator operations with one operand: a register, an index half, an indexed
// address or a value. The operation's field sits in bits 3 to 5 of the opcode in all four.
// enc_add_adc_sbc also ends here once it has dealt with a leading `a,`.
FormResult enc_alu8(Assembler& assembler, ItemList& items, AluOp op) {
  auto taken = enc_take(assembler);
  if (!taken) return Err{std::move(taken).error()};
  const Token& t = *taken->token;
  if (t.is(TokenKind::Reg8)) {
    // `xor d` has field 5 and register code 2: 80 + 5 * 8 + 2 = AA hex. `(hl)` arrives as a Reg8
    // token too, with code 6, and takes 7 T-states for its memory read.
    push_byte(items, 0x80 + opcode_field(op) * 8 + t.code);
    return takes(t.is_reg8(Reg8::HLInd) ? 7 : 4);
  }
  // Index halves use the register codes of h and l; the prefix is what turns them into halves of
  // IX or IY, at the price of its extra T-states.
  if (is_half(t)) {
    push_prefix(items, index_prefix(t));
    push_byte(items, 0x80 + opcode_field(op) * 8 + t.code);
    return takes(4, true);
  }
  if (t.is(TokenKind::Indexed)) {
    // Worked out first, so a bad displacement returns before any byte is pushed.
    auto d = displacement_of(assembler, t);
    if (!d) return Err{std::move(d).error()};
    push_prefix(items, index_prefix(t));
    // 86 hex is the `(hl)` opcode, 80 + 6. With the prefix in front it addresses memory through
    // the index register, and the displacement follows the opcode. The 19 T-states already include
    // the prefix, so takes gets no prefix flag.
    push_byte(items, 0x86 + opcode_field(op) * 8);
    items.push_back(std::move(d).value());
    return takes(19);
  }
  // The token may be the start of a longer expression, so it goes back and the operand is read as
  // a whole.
  enc_put_back(assembler, taken.value());
  auto n = stmt_operand_item(assembler, ValueWidth::Byte, range_error_byte);
  if (!n) return Err{std::move(n).error()};
  // The immediate opcodes have the same spacing as the register ones: `sub 5` has field 2, giving
  // C6 + 2 * 8 = D6, then 05.
  push_byte(items, 0xC6 + opcode_field(op) * 8);
  items.push_back(std::move(n).value());
  return takes(7);
}

// The operation decides every encoding below: add, adc or sbc.
FormResult enc_add_adc_sbc(Assembler& assembler, ItemList& items, AluOp op) {
  auto first_taken = enc_take(assembler);
  if (!first_taken) return Err{std::move(first_taken).error()};
  // Without a comma the accumulator is implied: `add b` means `add a,b`. The token goes back
  // because enc_alu8 reads the operand itself.
  if (!enc_next_is_comma(assembler)) {
    enc_put_back(assembler, first_taken.value());
    return enc_alu8(assembler, items, op);
  }
  (void)stmt_take(assembler);  // the comma
  // A name spelled like a directive (`add hl,page`) is a name here as in any other operand;
  // what it stands for is read off the line, so it is asked before the word is taken.
  const Token* peeked = stmt_peek(assembler);
  // Must be asked while the word is still on the line. The answer is used much further down, to
  // accept such a word as the start of a value.
  const bool second_is_name =
      (peeked != nullptr && peeked->is(TokenKind::Identifier)) || token_is_directive_name(assembler, peeked);
  auto second_taken = enc_take(assembler);
  if (!second_taken) return Err{std::move(second_taken).error()};
  const Token& first = *first_taken->token;
  const Token& second = *second_taken->token;
  const bool is_add = op == AluOp::Add;

  if (first.is(TokenKind::Reg8)) {
    // Among the 8-bit registers, the accumulator is the one possible destination.
    if (!first.is_reg8(Reg8::A)) return Err{enc_invalid_instruction(assembler)};
    // The second token goes back for enc_alu8, but `a` and the comma stay taken, so `add a,b`
    // reaches it looking just like `add b`.
    enc_put_back(assembler, second_taken.value());
    return enc_alu8(assembler, items, op);
  }
  if (!first.is(TokenKind::RegPair)) return Err{enc_invalid_instruction(assembler)};
  const RegPair p1 = first.reg_pair_code();

  if (second.is(TokenKind::RegPair)) {
    if (p1 != RegPair::HL && p1 != RegPair::IX && p1 != RegPair::IY)
      return Err{enc_invalid_instruction(assembler)};
    // Gives the two-bit field of the source pair, or the error for a combination that cannot be
    // encoded. The destination is passed along because it matters: `add ix,ix` exists, `add ix,hl`
    // does not.
    auto pair_field = operand_form_check(second.reg_pair_code(), p1);
    if (!pair_field) return Err{asm_error_at(assembler, std::move(pair_field).error())};
    const unsigned c = *pair_field;
    if (p1 != RegPair::HL) {
      // `adc` and `sbc` exist for HL alone, so an index destination is refused for them.
      if (!is_add) return Err{enc_invalid_instruction(assembler)};
      push_prefix(items, index_prefix(first));
      // The source pair goes in bits 4 and 5: `add ix,sp` has field 3, giving DD 39. The prefix
      // comes from the destination, the first token.
      push_byte(items, 0x09 + c * 16);
      return takes(11, true);
    }
    if (is_add) {
      push_byte(items, 0x09 + c * 16);
      return takes(11);
    }
    push_byte(items, 0xED);
    // `sbc hl,de` has field 1, so 42 + 10 = 52 hex, after the ED prefix.
    push_byte(items, (op == AluOp::Adc ? 0x4A : 0x42) + c * 16);
    return takes(15);
  }

  // A pair and something else: only the Z80N additions of `add` remain.
  if (!is_add) return Err{enc_invalid_instruction(assembler)};
  const bool z80n = assembler.ctx.session.z80n;
  if (second.is(TokenKind::Reg8)) {
    // `add hl,a` is a real instruction on the Z80N, so here the message is about the option. `add
    // hl,b` exists on neither processor and gets the plain error below, whatever the setting.
    if (!z80n && second.is_reg8(Reg8::A)) return Err{enc_error(assembler, AsmErrorKind::Z80nNotEnabled)};
    if (!z80n || !second.is_reg8(Reg8::A)) return Err{enc_invalid_instruction(assembler)};
    static constexpr std::uint8_t kAddA[] = {0x33, 0x32, 0x31};  // bc, de, hl
    // Must come before the table is indexed: it has three entries, and the code of any other pair
    // would read outside it.
    if (p1 != RegPair::BC && p1 != RegPair::DE && p1 != RegPair::HL)
      return Err{enc_invalid_instruction(assembler)};
    push_bytes(items, {0xED, kAddA[static_cast<unsigned>(p1)]});
    return takes(8);
  }
  // Refuses tokens that cannot begin an expression, before the option is looked at. A directive
  // name would not pass is_value_start as a name, hence the flag saved earlier.
  if (!second_is_name && !is_value_start(second, false)) return Err{enc_invalid_instruction(assembler)};
  if (!z80n) {
    // A name or a number is plainly meant as `add hl,nn`, so the message points at the option.
    // Other value starts get the general error.
    if (second_is_name || second.is(TokenKind::Number))
      return Err{enc_error(assembler, AsmErrorKind::Z80nNotEnabled)};
    return Err{enc_invalid_instruction(assembler)};
  }
  if (p1 != RegPair::BC && p1 != RegPair::DE && p1 != RegPair::HL)
    return Err{enc_invalid_instruction(assembler)};
  // Back on the line, so that an expression such as `table+2` is read from its first token.
  enc_put_back(assembler, second_taken.value());
  auto nn = stmt_operand_item(assembler, ValueWidth::Word, range_error_word);
  if (!nn) return Err{std::move(nn).error()};
  push_byte(items, 0xED);
  // The opcodes run downwards as the pair code rises: bc gives 36, de 35 and hl 34 hex.
  push_byte(items, 0x36 - static_cast<unsigned>(p1));
  items.push_back(std::move(nn).value());
  return takes(16);
}

// Encodes `bit`, `res` and `set`. The bit number is needed now because it becomes part of the
// opcode, so an expression that cannot be worked out yet is an error here and not an item to
// settle later.
FormResult enc_bit_res_set(Assembler& assembler, ItemList& items, BitOp op) {
  auto bit = stmt_eval_u8(assembler);
  if (!bit) {
    // An undefined name keeps its own diagnostic, which tells the user more. Other failures to
    // read the number are reported as a missing register.
    if (is_error_of_kind(bit.error(), AsmErrorKind::UndefinedSymbol)) return Err{std::move(bit).error()};
    return Err{enc_error(assembler, AsmErrorKind::ExpectedReg8)};
  }
  // A negative bit number would corrupt the opcode as surely as one above 7.
  if (*bit < 0 || *bit > 7)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::BitNumberOutOfRange, *bit))};
  if (!enc_next_is_comma(assembler)) return Err{enc_error(assembler, AsmErrorKind::ExpectedComma)};
  (void)stmt_take(assembler);
  auto operand = take_token(assembler);
  if (!operand) return Err{std::move(operand).error()};
  // The operation goes in bits 6 and 7, the bit number in bits 3 to 5, and the low three bits stay
  // free for the register. `set 3,b` gives 3 * 64 + 3 * 8 = D8 hex, after CB.
  const unsigned m = opcode_field(op) * 64 + static_cast<unsigned>(*bit) * 8;
  // `bit` only reads its operand; `res` and `set` write it back.
  const bool reads_only = op == BitOp::Bit;
  const Token& t = **operand;
  if (t.is(TokenKind::Reg8)) {
    push_bytes(items, {0xCB, static_cast<std::uint8_t>(m + t.code)});
    if (!t.is_reg8(Reg8::HLInd)) return takes(8);
    return takes(reads_only ? 12 : 15);
  }
  if (!t.is(TokenKind::Indexed)) return Err{enc_error(assembler, AsmErrorKind::ExpectedReg8)};
  // 6 is the register code of the plain memory form. A third operand replaces it, and the result
  // is then also copied to that register: `set 1,(ix+2),b` ends in C8 where the form without a
  // copy ends in CE.
  unsigned r = 6;
  if (enc_next_is_comma(assembler)) {
    (void)stmt_take(assembler);
    auto copy = take_token(assembler);
    if (!copy) return Err{std::move(copy).error()};
    const auto reg = copy_register(**copy);
    if (!reg) return Err{enc_error(assembler, AsmErrorKind::ExpectedReg8)};
    r = *reg;
  }
  if (auto done = indexed_cb(assembler, items, t, static_cast<std::uint8_t>(m + r)); !done)
    return Err{std::move(done).error()};
  return takes(reads_only ? 20 : 23);
}

// The same shape as enc_bit_res_set without a bit number: the operation's field takes bits 3 to 5
// and bits 6 and 7 are zero.
FormResult enc_rotate_shift(Assembler& assembler, ItemList& items, ShiftOp op) {
  auto operand = take_token(assembler);
  if (!operand) return Err{std::move(operand).error()};
  const Token& t = **operand;
  if (t.is(TokenKind::Reg8)) {
    // `rr c` has field 3 and register code 1: 3 * 8 + 1 = 19 hex, after CB.
    push_bytes(items, {0xCB, static_cast<std::uint8_t>(opcode_field(op) * 8 + t.code)});
    return takes(t.is_reg8(Reg8::HLInd) ? 15 : 8);
  }
  if (!t.is(TokenKind::Indexed)) return Err{enc_syntax_error(assembler)};
  unsigned r = 6;
  // The comma is optional here, so it is peeked at: without it the result goes to memory alone.
  // Once it is taken, a register must follow.
  if (enc_next_is_comma(assembler)) {
    (void)stmt_take(assembler);
    auto copy = take_token(assembler);
    if (!copy) return Err{std::move(copy).error()};
    const auto reg = copy_register(**copy);
    if (!reg) return Err{enc_syntax_error(assembler)};
    r = *reg;
  }
  if (auto done = indexed_cb(assembler, items, t, static_cast<std::uint8_t>(opcode_field(op) * 8 + r)); !done)
    return Err{std::move(done).error()};
  return takes(23);
}

// Steps an 8-bit register, an index half, an indexed address or a pair. For 8-bit operands the
// operation is added in the lowest bits; for pairs it is bit 3.
FormResult enc_inc_dec(Assembler& assembler, ItemList& items, StepOp op) {
  auto operand = take_token(assembler);
  if (!operand) return Err{std::move(operand).error()};
  const Token& t = **operand;
  if (t.is(TokenKind::Reg8)) {
    // Here the register sits in bits 3 to 5: `dec c` gives 04 + 1 + 1 * 8 = 0D hex.
    push_byte(items, 0x04 + opcode_field(op) + t.code * 8);
    return takes(t.is_reg8(Reg8::HLInd) ? 11 : 4);
  }
  if (is_half(t)) {
    push_prefix(items, index_prefix(t));
    push_byte(items, 0x04 + opcode_field(op) + t.code * 8);
    return takes(4, true);
  }
  if (t.is(TokenKind::Indexed)) {
    auto d = displacement_of(assembler, t);
    if (!d) return Err{std::move(d).error()};
    push_prefix(items, index_prefix(t));
    // 34 hex is `inc (hl)`, 04 + 6 * 8. Adding the operation turns it into `dec`, 35.
    push_byte(items, 0x34 + opcode_field(op));
    items.push_back(std::move(d).value());
    return takes(23);
  }
  if (!t.is(TokenKind::RegPair)) return Err{enc_syntax_error(assembler)};
  const RegPair p = t.reg_pair_code();
  // Handled before the range test below because these pairs have no field of their own: they use
  // the HL opcode, 23 or 2B hex, behind a prefix.
  if (p == RegPair::IX || p == RegPair::IY) {
    push_prefix(items, index_prefix(t));
    push_byte(items, 0x23 + opcode_field(op) * 8);
    return takes(6, true);
  }
  // Relies on bc, de, hl and sp having the pair codes 0 to 3 in RegPair. A higher code, such as
  // that of af, would spill out of the two-bit field.
  if (p > RegPair::SP) return Err{enc_error(assembler, AsmErrorKind::InvalidRegisterPair)};
  // `dec sp` gives 03 + 8 + 3 * 16 = 3B hex.
  push_byte(items, 0x03 + opcode_field(op) * 8 + static_cast<unsigned>(p) * 16);
  return takes(6);
}

// Takes register pairs and nothing else. A value after `push` has already been sent another way by
// enc_push.
FormResult enc_push_pop(Assembler& assembler, ItemList& items, StackOp op) {
  auto operand = take_token(assembler);
  if (!operand) return Err{std::move(operand).error()};
  const Token& t = **operand;
  if (!t.is(TokenKind::RegPair)) return Err{enc_invalid_instruction(assembler)};
  // Chosen by a switch and not from the pair code, because af takes the place here that sp has in
  // the other pair instructions. `sp` falls to the default case and is refused.
  std::uint8_t row = 0;  // the high bits of the opcode, by pair
  switch (t.reg_pair_code()) {
    case RegPair::BC:
      row = 0xC0;
      break;
    case RegPair::DE:
      row = 0xD0;
      break;
    case RegPair::HL:
    case RegPair::IX:
    case RegPair::IY:
      row = 0xE0;
      break;
    case RegPair::AF:
      row = 0xF0;
      break;
    default:
      return Err{enc_error(assembler, AsmErrorKind::InvalidRegisterPair)};
  }
  const auto prefix = index_prefix(t);
  push_prefix(items, prefix);
  // The operation gives the low digit: `push de` is D5, `pop af` is F1.
  push_byte(items, row + opcode_field(op));
  return takes(op == StackOp::Push ? 11 : 10, prefix.has_value());
}

// The operands are named by position, not by role: for `in` the port is the second, for `out` the
// first. The token kinds tell `(c)`, an IndirectReg, from a port number in parentheses, a Group.
FormResult enc_in_out(Assembler& assembler, ItemList& items, PortOp op) {
  const bool is_in = op == PortOp::In;
  auto first_taken = take_token(assembler);
  if (!first_taken) return Err{std::move(first_taken).error()};
  const Token& first = *first_taken.value();
  const bool first_is_c = first.is(TokenKind::IndirectReg) && first.indirect_code() == IndirectReg::C;
  // The forms that address the port by (c) are ED forms of 12 T-states.
  const auto port_c = [&](std::uint8_t opcode) -> FormResult {
    push_bytes(items, {0xED, opcode});
    return takes(12);
  };
  // The forms with `(c)` alone: `in (c)` sets the flags and stores no value, `out (c)` has the
  // same bytes as `out (c),0`. They must be tested before a comma is demanded.
  if (first_is_c && !enc_next_is_comma(assembler)) return port_c(is_in ? 0x70 : 0x71);
  if (auto comma = stmt_expect_token(assembler, Token::punct(Punct::Comma)); !comma)
    return Err{std::move(comma).error()};
  auto second_taken = take_token(assembler);
  if (!second_taken) return Err{std::move(second_taken).error()};
  const Token& second = *second_taken.value();
  const bool second_is_c = second.is(TokenKind::IndirectReg) && second.indirect_code() == IndirectReg::C;

  // `(hl)` is also a Reg8 token, with code 6. Let through, `in (hl),(c)` would quietly become ED
  // 70, the form that stores nothing.
  const auto plain_reg8 = [](const Token& t) { return t.is(TokenKind::Reg8) && !t.is_reg8(Reg8::HLInd); };
  const auto port_n = [&](std::uint8_t opcode, const Token& group) -> FormResult {
    // Reads the port from the tokens inside the parentheses, which were taken from the line as one
    // Group token. The item is made before the opcode is pushed, so an error leaves the list
    // alone.
    auto n = operand_tokens_item(assembler, group_tokens(group), ValueWidth::Byte, range_error_byte);
    if (!n) return Err{std::move(n).error()};
    push_byte(items, opcode);
    items.push_back(std::move(n).value());
    return takes(11);
  };

  if (is_in) {
    // `in e,(c)` has register code 3: 40 + 3 * 8 = 58 hex. The matching `out (c),e` below is one
    // higher, 59.
    if (plain_reg8(first) && second_is_c) return port_c(static_cast<std::uint8_t>(0x40 + first.code * 8));
    // `f` is not an 8-bit register to the lexer, so it arrives as a name and is compared by its
    // text, in either case.
    if (first.is(TokenKind::Identifier) && second_is_c && (first.text == "f" || first.text == "F"))
      return port_c(0x70);
    // With a port number the accumulator is the sole register allowed, in both directions.
    if (first.is_reg8(Reg8::A) && second.is(TokenKind::Group)) return port_n(0xDB, second);
  } else {
    if (first_is_c && plain_reg8(second)) return port_c(static_cast<std::uint8_t>(0x41 + second.code * 8));
    if (first_is_c && second == Token::num(0)) return port_c(0x71);
    if (first.is(TokenKind::Group) && second.is_reg8(Reg8::A)) return port_n(0xD3, first);
  }
  return Err{enc_syntax_error(assembler)};
}

// Appends the bytes and operand items of one instruction to `items` and returns its time and flow
// facts. Operand tokens are read from the line as the encoders need them. On an error the list may
// hold part of an instruction, so its contents are not to be used.
FormResult encode_instruction_into(Assembler& assembler, Mnemonic mnemonic, ItemList& items) {
  // Tried first and settled without reading a token; what is left on the line stays for the
  // caller.
  if (const FixedForm* form = find_fixed_form(mnemonic)) {
    for (std::uint8_t i = 0; i < form->length; ++i) push_byte(items, form->bytes[i]);
    return form->facts;
  }
  switch (mnemonic) {
    case Mnemonic::Add:
      return enc_add_adc_sbc(assembler, items, AluOp::Add);
    case Mnemonic::Adc:
      return enc_add_adc_sbc(assembler, items, AluOp::Adc);
    case Mnemonic::Sbc:
      return enc_add_adc_sbc(assembler, items, AluOp::Sbc);
    case Mnemonic::Sub:
      return enc_alu8(assembler, items, AluOp::Sub);
    case Mnemonic::And:
      return enc_alu8(assembler, items, AluOp::And);
    case Mnemonic::Xor:
      return enc_alu8(assembler, items, AluOp::Xor);
    case Mnemonic::Or:
      return enc_alu8(assembler, items, AluOp::Or);
    case Mnemonic::Cp:
      return enc_alu8(assembler, items, AluOp::Cp);
    case Mnemonic::Bit:
      return enc_bit_res_set(assembler, items, BitOp::Bit);
    case Mnemonic::Res:
      return enc_bit_res_set(assembler, items, BitOp::Res);
    case Mnemonic::Set:
      return enc_bit_res_set(assembler, items, BitOp::Set);
    case Mnemonic::Rlc:
      return enc_rotate_shift(assembler, items, ShiftOp::Rlc);
    case Mnemonic::Rrc:
      return enc_rotate_shift(assembler, items, ShiftOp::Rrc);
    case Mnemonic::Rl:
      return enc_rotate_shift(assembler, items, ShiftOp::Rl);
    case Mnemonic::Rr:
      return enc_rotate_shift(assembler, items, ShiftOp::Rr);
    case Mnemonic::Sla:
      return enc_rotate_shift(assembler, items, ShiftOp::Sla);
    case Mnemonic::Sra:
      return enc_rotate_shift(assembler, items, ShiftOp::Sra);
    case Mnemonic::Sll:
      return enc_rotate_shift(assembler, items, ShiftOp::Sll);
    case Mnemonic::Srl:
      return enc_rotate_shift(assembler, items, ShiftOp::Srl);
    case Mnemonic::Inc:
      return enc_inc_dec(assembler, items, StepOp::Inc);
    case Mnemonic::Dec:
      return enc_inc_dec(assembler, items, StepOp::Dec);
    case Mnemonic::Pop:
      return enc_push_pop(assembler, items, StackOp::Pop);
    case Mnemonic::Push:
      return enc_push(assembler, items);
    case Mnemonic::Ex:
      return enc_ex(assembler, items);
    case Mnemonic::In:
      return enc_in_out(assembler, items, PortOp::In);
    case Mnemonic::Out:
      return enc_in_out(assembler, items, PortOp::Out);
    case Mnemonic::Ret:
      return enc_ret(assembler, items);
    case Mnemonic::Jp:
      return enc_jp(assembler, items);
    case Mnemonic::Call:
      return enc_jump_call(assembler, items, JumpOp::Call);
    case Mnemonic::Jr:
      return enc_relative_jump(assembler, items, false);
    case Mnemonic::Djnz:
      return enc_relative_jump(assembler, items, true);
    case Mnemonic::Im:
      return enc_im(assembler, items);
    case Mnemonic::Rst:
      return enc_rst(assembler, items);
    case Mnemonic::Ld:
      return encode_ld(assembler, items);
    case Mnemonic::Break:
    case Mnemonic::Exit:
      return enc_emulator(assembler, items, mnemonic);
    default:
      // Not an error yet: the Z80N mnemonics have no case of their own and are caught by the range
      // test after the switch.
      break;
  }
  // Depends on the order of the Mnemonic enumeration: what encode_z80n handles must lie between
  // Ldix and Brlc. A mnemonic added inside that range without a case above goes there as well; one
  // added outside it ends in the error below.
  if (static_cast<std::uint8_t>(mnemonic) >= static_cast<std::uint8_t>(Mnemonic::Ldix) &&
      static_cast<std::uint8_t>(mnemonic) <= static_cast<std::uint8_t>(Mnemonic::Brlc))
    return encode_z80n(assembler, items, mnemonic);
  return Err{enc_invalid_instruction(assembler)};
}

// Gives the encoders a fresh list and returns it with the facts. On an error the partly filled
// list is dropped with `encoded`, so the caller sees a whole instruction or a diagnostic.
EncodeResult encode_instruction(Assembler& assembler, Mnemonic mnemonic) {
  EncodedInstruction encoded;
  auto facts = encode_instruction_into(assembler, mnemonic, encoded.items);
  if (!facts) return Err{std::move(facts).error()};
  encoded.facts = *facts;
  return encoded;
}

}  // namespace morvane
