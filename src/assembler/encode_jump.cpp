// Encoders of jp nn, call and the relative jumps jr and djnz: the forms whose target the emit
// pass relocates.
#include "assembler/encode_instruction.hpp"
#include "assembler/encode_operands.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"

namespace morvane {
namespace {

using TS = InstructionTStates;

// The two forms of jp and of call: without a condition, and with one in the cc field.
struct JumpForms {
  std::uint8_t opcode;            // jp nn C3, call nn CD
  std::uint8_t conditional_base;  // jp cc,nn C2 + cc*8, call cc,nn C4 + cc*8
  InstructionFacts facts;
  InstructionFacts conditional_facts;
};

constexpr JumpForms kJp{
    .opcode = 0xC3,
    .conditional_base = 0xC2,
    .facts = {.tstates = TS::fixed(10), .ends_flow = true, .is_jump = true},
    .conditional_facts = {.tstates = TS::fixed(10), .is_jump = true},
};
constexpr JumpForms kCall{
    .opcode = 0xCD,
    .conditional_base = 0xC4,
    .facts = {.tstates = TS::fixed(17), .is_jump = true},
    .conditional_facts = {.tstates = TS::conditional(17, 10), .is_jump = true},
};

}  // namespace

FormResult enc_jump_call(Assembler& assembler, ItemList& items, JumpOp op) {
  const JumpForms& forms = op == JumpOp::Jp ? kJp : kCall;
  std::optional<std::uint8_t> condition;
  const Token* first = stmt_peek(assembler, 0);
  const Token* second = stmt_peek(assembler, 1);
  const bool comma_follows = second != nullptr && second->is_punct(Punct::Comma);
  if (first != nullptr && comma_follows) {
    if (first->is(TokenKind::Identifier))
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidCondition, first->text))};
    if (first->is(TokenKind::Condition)) {
      condition = first->code;
      (void)stmt_take(assembler);
      (void)stmt_take(assembler);
    }
  }
  auto target = stmt_operand_item(assembler, ValueWidth::Word, range_error_word);
  if (!target) {
    if (is_error_of_kind(target.error(), AsmErrorKind::SyntaxError))
      return Err{enc_syntax_error(assembler, "expected an address")};
    return Err{std::move(target).error()};
  }
  push_byte(items, condition ? forms.conditional_base + *condition * 8 : forms.opcode);
  items.push_back(std::move(target).value());
  return condition ? forms.conditional_facts : forms.facts;
}

FormResult enc_relative_jump(Assembler& assembler, ItemList& items, bool djnz) {
  const Token* next = stmt_peek(assembler);
  std::uint8_t opcode = djnz ? 0x10 : 0x18;
  InstructionFacts facts =
      djnz ? InstructionFacts{.tstates = TS::conditional(13, 8), .is_jump = true}
           : InstructionFacts{.tstates = TS::fixed(12), .ends_flow = true, .is_jump = true};
  if (next != nullptr && next->is(TokenKind::Condition)) {
    if (djnz) return Err{enc_invalid_instruction(assembler, "`djnz` takes no condition")};
    if (next->code > 3) {
      // The condition as written, so that the message shows the user's spelling.
      std::string text(kConditionNames[next->code & 7]);
      if (const LexToken* entry = stmt_peek_entry(assembler); entry != nullptr && !entry->text.empty())
        text = entry->text;
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidCondition, text))};
    }
    opcode = static_cast<std::uint8_t>(0x20 + next->code * 8);
    facts = {.tstates = TS::conditional(12, 7), .is_jump = true};
    (void)stmt_take(assembler);
    if (!stmt_accept_comma(assembler))
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  } else {
    // A directive word stands for a name here as in every other operand (`page: jr page`).
    const bool target_start =
        next != nullptr && (next->is(TokenKind::Identifier) || next->is(TokenKind::GlobalRef) ||
                            next->is(TokenKind::Number) || next->is_op(Operator::Dollar) ||
                            token_is_directive_name(assembler, next));
    if (!target_start) return Err{enc_syntax_error(assembler)};
  }
  auto target = relative_target_item(assembler);
  if (!target) return Err{std::move(target).error()};
  push_byte(items, opcode);
  items.push_back(std::move(target).value());
  return facts;
}

}  // namespace morvane
