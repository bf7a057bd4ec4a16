// The Z80N extension instructions. Their opcodes fill holes of the ED group.
#include "assembler/encode_z80n.hpp"

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"

namespace morvane {
namespace {

// How a Z80N mnemonic reads its operands.
enum class Z80nShape : std::uint8_t {
  None,     // no operand
  Mul,      // de, or d,e
  Mirror,   // none or a
  Nextreg,  // register,value or register,a
  Test,     // n
  Barrel,   // de,b
};

using TS = InstructionTStates;

// A row gives the opcode and count assumed before any operand is read; only the `nextreg
// register,a` form replaces them afterwards.
struct Z80nForm {
  Mnemonic mnemonic;
  Z80nShape shape;
  std::uint8_t opcode;  // the byte after ED
  InstructionTStates tstates;
};

// 21 T-states for a pass that repeats and 16 for the last one; total_share() takes the first
// figure, so the running total grows by 21.
constexpr TS kRepeat = TS::repeating(21, 16);

// The counts here also stand in kEdRows of encode_tstates.cpp, which finds them from the encoded
// bytes. Change an opcode or a count in both tables, or the facts returned here and the `_tstates`
// total will disagree.
constexpr Z80nForm kZ80nForms[] = {
    {Mnemonic::Ldix, Z80nShape::None, 0xA4, TS::fixed(16)},
    {Mnemonic::Ldws, Z80nShape::None, 0xA5, TS::fixed(14)},
    {Mnemonic::Ldirx, Z80nShape::None, 0xB4, kRepeat},
    {Mnemonic::Ldirscale, Z80nShape::None, 0xB6, kRepeat},
    {Mnemonic::Lddx, Z80nShape::None, 0xAC, TS::fixed(16)},
    {Mnemonic::Lddrx, Z80nShape::None, 0xBC, kRepeat},
    {Mnemonic::Ldpirx, Z80nShape::None, 0xB7, kRepeat},
    {Mnemonic::Outinb, Z80nShape::None, 0x90, TS::fixed(16)},
    {Mnemonic::Mul, Z80nShape::Mul, 0x30, TS::fixed(8)},
    {Mnemonic::Swapnib, Z80nShape::None, 0x23, TS::fixed(8)},
    {Mnemonic::Mirror, Z80nShape::Mirror, 0x24, TS::fixed(8)},
    {Mnemonic::Nextreg, Z80nShape::Nextreg, 0x91, TS::fixed(20)},
    {Mnemonic::Pixeldn, Z80nShape::None, 0x93, TS::fixed(8)},
    {Mnemonic::Pixelad, Z80nShape::None, 0x94, TS::fixed(8)},
    {Mnemonic::Setae, Z80nShape::None, 0x95, TS::fixed(8)},
    {Mnemonic::Test, Z80nShape::Test, 0x27, TS::fixed(11)},
    {Mnemonic::Bsla, Z80nShape::Barrel, 0x28, TS::fixed(8)},
    {Mnemonic::Bsra, Z80nShape::Barrel, 0x29, TS::fixed(8)},
    {Mnemonic::Bsrl, Z80nShape::Barrel, 0x2A, TS::fixed(8)},
    {Mnemonic::Bsrf, Z80nShape::Barrel, 0x2B, TS::fixed(8)},
    {Mnemonic::Brlc, Z80nShape::Barrel, 0x2C, TS::fixed(8)},
};

// nextreg register,a: a byte shorter than nextreg register,value, and quicker.
constexpr std::uint8_t kNextregFromA = 0x92;
constexpr TS kNextregFromATStates = TS::fixed(17);

// Stops at the first token that does not match and returns that error; the tokens matched before
// it are not put back here.
Result<void, AsmDiagnostic> expect_tokens(Assembler& assembler, std::initializer_list<Token> tokens) {
  for (const Token& t : tokens) {
    if (auto r = stmt_expect_token(assembler, t); !r) return r;
  }
  return {};
}

}  // namespace

FormResult encode_z80n(Assembler& assembler, ItemList& items, Mnemonic mnemonic) {
  const Z80nForm* form = nullptr;
  for (const Z80nForm& f : kZ80nForms) {
    // The scan has no early exit, so a second row for the same mnemonic would silently win over
    // the first.
    if (f.mnemonic == mnemonic) form = &f;
  }
  if (form == nullptr) return Err{enc_invalid_instruction(assembler)};
  // A lambda, so that each shape chooses when the switch is tested. That order decides which error
  // is reported when the switch is off and the operands are wrong too: `mul` complains about the
  // switch, the barrel shifts about the operand.
  const auto enabled = [&]() -> Result<void, AsmDiagnostic> {
    if (assembler.ctx.session.z80n) return {};
    return Err{enc_error(assembler, AsmErrorKind::Z80nNotEnabled)};
  };

  // The list may already hold items, so the opcode sits at first + 1, not at 1. An index also
  // stays valid when push_back moves the storage, which a pointer or reference would not.
  const std::size_t first = items.size();
  push_bytes(items, {0xED, form->opcode});
  InstructionTStates tstates = form->tstates;
  switch (form->shape) {
    case Z80nShape::None:
      if (auto r = enabled(); !r) return Err{std::move(r).error()};
      break;
    case Z80nShape::Mul:
      if (auto r = enabled(); !r) return Err{std::move(r).error()};
      // Both spellings encode to the same bytes, ED 30. A lone `de` is tried first; anything else
      // must be exactly `d,e`.
      if (stmt_peek_token_is(assembler, Token::reg_pair(RegPair::DE))) {
        (void)stmt_take(assembler);
      } else if (auto r = expect_tokens(
                     assembler, {Token::reg8(Reg8::D), Token::punct(Punct::Comma), Token::reg8(Reg8::E)});
                 !r) {
        return Err{std::move(r).error()};
      }
      break;
    case Z80nShape::Mirror:
      // The optional `a` adds nothing to the encoding, and it is consumed even when the switch
      // test below then fails.
      if (stmt_peek_token_is(assembler, Token::reg8(Reg8::A))) (void)stmt_take(assembler);
      if (auto r = enabled(); !r) return Err{std::move(r).error()};
      break;
    case Z80nShape::Nextreg: {
      if (auto r = enabled(); !r) return Err{std::move(r).error()};
      // The register item is held back until the token after the comma shows which of the two
      // forms this is; it follows the opcode in both.
      auto reg = stmt_operand_item(assembler, ValueWidth::Byte, range_error_byte);
      if (!reg) return Err{std::move(reg).error()};
      if (auto r = stmt_expect_token(assembler, Token::punct(Punct::Comma)); !r)
        return Err{std::move(r).error()};
      if (stmt_peek_token_is(assembler, Token::reg8(Reg8::A))) {
        (void)stmt_take(assembler);
        // The form is known only now, so the opcode already appended is overwritten: ED 91 becomes
        // ED 92, followed by the register item alone, which makes three items instead of four.
        items[first + 1] = item::Byte{kNextregFromA};
        tstates = kNextregFromATStates;
        items.push_back(std::move(reg).value());
        break;
      }
      auto value = stmt_operand_item(assembler, ValueWidth::Byte, range_error_byte);
      if (!value) return Err{std::move(value).error()};
      items.push_back(std::move(reg).value());
      items.push_back(std::move(value).value());
      break;
    }
    case Z80nShape::Test: {
      // The Next's `test` is accepted without the switch.
      auto n = stmt_operand_item(assembler, ValueWidth::Byte, range_error_byte);
      if (!n) return Err{std::move(n).error()};
      items.push_back(std::move(n).value());
      break;
    }
    case Z80nShape::Barrel:
      // Operands come before the switch test here, so `bsla de,c` reports the wrong token whether
      // or not the switch is on.
      if (auto r = expect_tokens(
              assembler, {Token::reg_pair(RegPair::DE), Token::punct(Punct::Comma), Token::reg8(Reg8::B)});
          !r)
        return Err{std::move(r).error()};
      if (auto r = enabled(); !r) return Err{std::move(r).error()};
      break;
  }
  return takes(tstates);
}

}  // namespace morvane
