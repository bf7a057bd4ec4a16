// The LD instruction. The forms are decided by a fixed order of tests (special registers,
// then memory operands, then registers); the order decides which error a wrong combination
// reports, so it must not change.
#include "assembler/encode_instruction.hpp"
#include "assembler/encode_operands.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"

namespace morvane {
namespace {

constexpr std::string_view kHlWithIndex = "`(hl)` and an index operand cannot both appear in one `ld`";
constexpr std::string_view kIxWithIy = "`ix` and `iy` cannot both appear in one instruction";

bool is_pair(const Token& t, RegPair p) { return t.is_reg_pair(p); }
// `sp` is a register pair token yet counts as special: `memory()` has no case for it, so `ld
// (nn),sp` has to be claimed earlier.
bool is_special(const Token& t) { return t.is(TokenKind::SpecialReg) || is_pair(t, RegPair::SP); }
// `(hl)` is missing here because it arrives as the 8-bit register `Reg8::HLInd`; `ld a,(hl)` is
// therefore encoded by `registers()`.
bool is_memory(const Token& t) {
  return t.is(TokenKind::IndirectReg) || t.is(TokenKind::Indexed) || t.is(TokenKind::Group);
}
bool is_half(const Token& t) { return t.is(TokenKind::IxHalf) || t.is(TokenKind::IyHalf); }
bool is_special_reg(const Token& t, RegPair r) {
  return t.is(TokenKind::SpecialReg) && t.reg_pair_code() == r;
}
bool is_indirect(const Token& t, IndirectReg r) {
  return t.is(TokenKind::IndirectReg) && t.indirect_code() == r;
}
bool is_bc_de_indirect(const Token& t) {
  return is_indirect(t, IndirectReg::BC) || is_indirect(t, IndirectReg::DE);
}

// The operands as read (the statement's own tokens, or groups the caller keeps), with what it
// takes to put the source back in front of the statement.
struct LdOperands {
  const Token* dst = nullptr;
  const Token* src = nullptr;
  // Position just before the source, which lets the operand be handed back and read again as an
  // expression.
  TakeMark src_mark;
  std::optional<std::uint8_t> prefix;
};

// Static because normalised operands keep pointing at it after `normalise` returns.
const Token& hl_pair() {
  static const Token hl = Token::reg_pair(RegPair::HL);
  return hl;
}

// Picks the form from the kinds of the two operands and appends its items in byte order: prefix,
// opcode, then displacement, address or immediate. Operands are held by pointer, so the tokens
// must outlive the encoder.
class LdEncoder {
 public:
  LdEncoder(Assembler& assembler, ItemList& items, const LdOperands& ops)
      : a_(assembler), items_(items), op_(ops) {}

  FormResult run() {
    // Must run before `normalise`: `special()` tells `ld sp,ix` from `ld sp,hl`, and with ix
    // already turned into hl the `F9` would go out without its prefix.
    if (is_special(*op_.dst) || is_special(*op_.src)) return special();
    // The prefix already says which index register; from here ix and iy act as hl.
    normalise(op_.dst);
    normalise(op_.src);
    if (is_memory(*op_.dst) || is_memory(*op_.src)) return memory();
    return registers();
  }

 private:
  // Repoints the encoder's own pointer; the token in the statement keeps its ix or iy.
  static void normalise(const Token*& t) {
    if (is_pair(*t, RegPair::IX) || is_pair(*t, RegPair::IY)) t = &hl_pair();
  }

  FormResult fail_invalid(std::string detail = {}) {
    return Err{enc_invalid_instruction(a_, std::move(detail))};
  }
  FormResult fail_pair() { return Err{enc_error(a_, AsmErrorKind::InvalidRegisterPair)}; }

  // Needed before an immediate is parsed, since the source was already taken to classify it. With
  // `ld a,5+3` the expression parser has to start at the 5. If the take cannot be undone, the
  // token itself is put back with its mark.
  void put_back_src() {
    if (!stmt_undo_take(a_, op_.src_mark)) stmt_put_back_marked(a_, *op_.src, op_.src_mark);
  }

  // The index prefix when the operands have one, and the facts of a form of `tstates`
  // behind it.
  InstructionFacts push_index_prefix(std::uint8_t tstates) {
    // Appends at once, so call it before anything pushes the opcode.
    push_prefix(items_, op_.prefix);
    return takes(tstates, op_.prefix.has_value());
  }

  // opcode bytes, then the address of a Group operand as a word.
  FormResult with_group_word(std::initializer_list<std::uint8_t> opcode, const Token& group,
                             InstructionFacts facts) {
    // The address is built before the opcode is pushed, so a bad address returns without adding
    // the opcode.
    auto nn = operand_tokens_item(a_, group_tokens(group), ValueWidth::Word, range_error_word);
    if (!nn) return Err{std::move(nn).error()};
    push_bytes(items_, opcode);
    items_.push_back(std::move(nn).value());
    return facts;
  }

  // opcode bytes, then the rest of the statement's operand (the source put back) as an item.
  FormResult with_source_item(std::initializer_list<std::uint8_t> opcode, ValueWidth width,
                              RangeFunction range, InstructionFacts facts) {
    put_back_src();
    auto value = stmt_operand_item(a_, width, range);
    if (!value) return Err{std::move(value).error()};
    push_bytes(items_, opcode);
    items_.push_back(std::move(value).value());
    return facts;
  }

  // opcode bytes alone, behind the index prefix when `prefixed`.
  FormResult bytes(std::initializer_list<std::uint8_t> opcode, bool prefixed, std::uint8_t tstates) {
    // Register forms pass `prefixed` as true even without an index register; the prefix is then
    // empty and the opcode stands alone. The `ED` forms pass false.
    const InstructionFacts facts = prefixed ? push_index_prefix(tstates) : takes(tstates);
    push_bytes(items_, opcode);
    return facts;
  }

  FormResult special() {
    const Token& dst = *op_.dst;
    const Token& src = *op_.src;
    if (dst.is(TokenKind::Group) && is_pair(src, RegPair::SP))
      return with_group_word({0xED, 0x73}, dst, takes(20));
    if (src.is_reg8(Reg8::A) && is_special_reg(dst, RegPair::I)) return bytes({0xED, 0x47}, false, 9);
    if (src.is_reg8(Reg8::A) && is_special_reg(dst, RegPair::R)) return bytes({0xED, 0x4F}, false, 9);
    if (dst.is_reg8(Reg8::A) && is_special_reg(src, RegPair::I)) return bytes({0xED, 0x57}, false, 9);
    if (dst.is_reg8(Reg8::A) && is_special_reg(src, RegPair::R)) return bytes({0xED, 0x5F}, false, 9);
    if (is_pair(dst, RegPair::SP)) {
      if (is_pair(src, RegPair::HL)) return bytes({0xF9}, false, 6);
      if (is_pair(src, RegPair::IX) || is_pair(src, RegPair::IY)) return bytes({0xF9}, true, 6);
      // Tested before the immediate case, so a parenthesised source is a load from memory (`ED
      // 7B`) and not the constant of `31`.
      if (src.is(TokenKind::Group)) return with_group_word({0xED, 0x7B}, src, takes(20));
      if (is_value_start(src)) return with_source_item({0x31}, ValueWidth::Word, range_error_word, takes(10));
    }
    return fail_invalid();
  }

  // Branches on the destination first, then on the source. Each destination branch ends in its own
  // return, so a pairing it does not list is rejected there and never tried against a later
  // branch.
  FormResult memory() {
    const Token& dst = *op_.dst;
    const Token& src = *op_.src;
    if (dst.is(TokenKind::Group)) {
      // The prefix is pushed while the arguments are evaluated, before the callee adds the opcode:
      // `ld (nn),ix` gives `DD 22` and the address. Here `hl` also stands for ix and iy.
      if (is_pair(src, RegPair::HL)) return with_group_word({0x22}, dst, push_index_prefix(16));
      // The pair code fills bits 4 and 5: bc (0) gives `ED 43`, de (1) gives `ED 53`.
      if (is_pair(src, RegPair::BC) || is_pair(src, RegPair::DE))
        return with_group_word({0xED, static_cast<std::uint8_t>(0x43 + src.code * 16)}, dst, takes(20));
      if (is_pair(src, RegPair::AF) || is_pair(src, RegPair::AFAlt)) return fail_pair();
      if (src.is_reg8(Reg8::A)) return with_group_word({0x32}, dst, takes(13));
      return fail_invalid();
    }
    if (dst.is(TokenKind::RegPair)) {
      if (is_bc_de_indirect(src)) return fail_pair();
      if (src.is(TokenKind::Group)) {
        if (is_pair(dst, RegPair::HL)) return with_group_word({0x2A}, src, push_index_prefix(16));
        // Same field as in the store, from base `4B`: bc gives `ED 4B`, de gives `ED 5B`.
        if (is_pair(dst, RegPair::BC) || is_pair(dst, RegPair::DE))
          return with_group_word({0xED, static_cast<std::uint8_t>(0x4B + dst.code * 16)}, src, takes(20));
        if (is_pair(dst, RegPair::AF) || is_pair(dst, RegPair::AFAlt)) return fail_pair();
      }
      return fail_invalid();
    }
    if (dst.is(TokenKind::Reg8)) {
      // Only `a` can be loaded through these pairs: `(bc)` gives `0A`, `(de)` gives `1A`.
      if (dst.is_reg8(Reg8::A) && is_bc_de_indirect(src))
        return bytes({static_cast<std::uint8_t>(0x0A + src.code * 16)}, false, 7);
      if (src.is(TokenKind::Indexed)) {
        // `(hl)` has register code 6, which would make the opcode 46 + 6*8 = 76 hex, the encoding
        // of `halt`.
        if (dst.is_reg8(Reg8::HLInd)) return fail_invalid(std::string(kHlWithIndex));
        // The destination sits in bits 3 to 5: for `a` (7) the opcode is 46 + 38 = 7E hex.
        return indexed_form(static_cast<std::uint8_t>(0x46 + dst.code * 8), src, false);
      }
      if (dst.is_reg8(Reg8::A) && src.is(TokenKind::Group)) return with_group_word({0x3A}, src, takes(13));
      return fail_invalid();
    }
    if (is_bc_de_indirect(dst)) {
      if (src.is_reg8(Reg8::A)) return bytes({static_cast<std::uint8_t>(0x02 + dst.code * 16)}, false, 7);
      return fail_invalid();
    }
    if (dst.is(TokenKind::Indexed)) {
      // As in the load, code 6 would turn `70` into `76`, so this is refused before the register
      // case below.
      if (src.is_reg8(Reg8::HLInd)) return fail_invalid(std::string(kHlWithIndex));
      if (is_value_start(src)) return indexed_form(0x36, dst, true);
      if (src.is(TokenKind::Reg8))
        return indexed_form(static_cast<std::uint8_t>(0x70 + src.code), dst, false);
    }
    return fail_invalid();
  }

  // pfx, opcode, d; with `immediate` the source operand follows as a byte. Every one of
  // these forms takes 19 T-states.
  FormResult indexed_form(std::uint8_t opcode, const Token& indexed, bool immediate) {
    // Built ahead of any push, so a bad displacement leaves the items untouched.
    auto d = index_displacement_item(a_, indexed);
    if (!d) return Err{std::move(d).error()};
    push_prefix(items_, op_.prefix);
    push_byte(items_, opcode);
    items_.push_back(std::move(d).value());
    if (immediate) {
      // The immediate comes last in the encoding, after the displacement: `ld (ix+1),5` is `DD 36
      // 01 05`.
      put_back_src();
      auto n = stmt_operand_item(a_, ValueWidth::Byte, range_error_byte);
      if (!n) return Err{std::move(n).error()};
      items_.push_back(std::move(n).value());
    }
    return takes(19);
  }

  FormResult registers() {
    const Token& dst = *op_.dst;
    const Token& src = *op_.src;
    if (dst.is(TokenKind::Reg8) || is_half(dst)) {
      // Behind an index prefix the codes of h and l mean the halves of ix or iy, and that of
      // `(hl)` an indexed operand. `ld ixh,l` would thus encode as `ld ixh,ixl`, so such mixes are
      // refused.
      const auto h_or_l = [](const Token& t) {
        return t.is_reg8(Reg8::H) || t.is_reg8(Reg8::L) || t.is_reg8(Reg8::HLInd);
      };
      // One prefix covers both operands, so a half of ix cannot be paired with a half of iy.
      const bool mixed_halves = is_half(dst) && is_half(src) && dst.kind != src.kind;
      if (mixed_halves || (is_half(dst) && h_or_l(src)) || (is_half(src) && h_or_l(dst)))
        return fail_invalid(std::string(kIxWithIy));
      if (dst.is(TokenKind::Reg8) && src.is(TokenKind::RegPair))
        return fail_invalid("cannot load a 16-bit register into an 8-bit register");
      if (is_half(dst) && src.is(TokenKind::RegPair))
        return fail_invalid("a 16-bit register is not allowed here");
      // The halves share the codes of h and l (4 and 5); the prefix alone sets them apart.
      const unsigned t = dst.code;
      const bool dst_memory = dst.is_reg8(Reg8::HLInd);
      if (src.is(TokenKind::Reg8) || is_half(src)) {
        // The formula below would give 40 + 6*8 + 6 = 76 hex, which is `halt`.
        if (dst_memory && src.is_reg8(Reg8::HLInd))
          return fail_invalid("`ld (hl),(hl)` is not an instruction");
        const bool memory = dst_memory || src.is_reg8(Reg8::HLInd);
        // Destination in bits 3 to 5, source in bits 0 to 2: `ld a,b` is 40 + 7*8 + 0 = 78 hex,
        // and `ld ixh,b` is `DD 60`.
        return bytes({static_cast<std::uint8_t>(0x40 + t * 8 + src.code)}, true, memory ? 7 : 4);
      }
      if (is_value_start(src)) {
        // The prefix has to be in the items before `with_source_item` adds the opcode: `ld ixh,5`
        // becomes `DD 26 05`.
        const InstructionFacts facts = push_index_prefix(dst_memory ? 10 : 7);
        return with_source_item({static_cast<std::uint8_t>(0x06 + t * 8)}, ValueWidth::Byte, range_error_byte,
                                facts);
      }
      return fail_invalid();
    }
    if (dst.is(TokenKind::RegPair)) {
      if (is_pair(dst, RegPair::AF) || is_pair(dst, RegPair::AFAlt)) return fail_pair();
      // Left here are bc, de and hl, the last also for ix and iy, as `sp` went to `special()`. `ld
      // ix,nn` becomes `DD 21` and the word. The source kind is not checked; a source that is no
      // expression fails in the operand parser.
      const InstructionFacts facts = push_index_prefix(10);
      return with_source_item({static_cast<std::uint8_t>(0x01 + dst.code * 16)}, ValueWidth::Word,
                              range_error_word, facts);
    }
    return Err{enc_syntax_error(a_)};
  }

  Assembler& a_;
  ItemList& items_;
  LdOperands op_;
};

}  // namespace

FormResult encode_ld(Assembler& assembler, ItemList& items) {
  // These hold parenthesised operands for the pointers in `ops`, so they must stay alive until
  // `run()` returns.
  Token dst_group;
  Token src_group;
  auto dst = read_ld_operand(assembler, dst_group);
  if (!dst) return Err{std::move(dst).error()};
  if (!stmt_accept_comma(assembler))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  // Taken after the comma and before the source is read; a later mark would not cover the source's
  // first token.
  const TakeMark src_mark = stmt_mark_next(assembler);
  auto src = read_ld_operand(assembler, src_group);
  if (!src) return Err{std::move(src).error()};

  LdOperands ops{dst.value(), src.value(), src_mark, std::nullopt};
  const Token& d = *ops.dst;
  // An indexed destination supplies the prefix, otherwise the source does: in `ld (nn),ix` it
  // comes from the source. This happens before `run()` replaces ix and iy by hl, after which the
  // choice could not be recovered.
  const bool dst_indexes =
      is_half(d) || d.is(TokenKind::Indexed) || is_pair(d, RegPair::IX) || is_pair(d, RegPair::IY);
  ops.prefix = index_prefix(dst_indexes ? *ops.dst : *ops.src);
  return LdEncoder(assembler, items, ops).run();
}

}  // namespace morvane
