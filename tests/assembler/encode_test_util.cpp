/*
 * Turns one source line into the bytes and facts that the encoder tests compare. Each run makes
 * its own assembler, tokenises the line, takes off the mnemonic, lets encode_instruction choose
 * the form, and then evaluates the returned items in order, appending their bytes. encode_line
 * makes two such runs, one per way of reading the statement, and turns any difference between them
 * into an error.
 */
#include "encode_test_util.hpp"

#include <fmt/format.h>

#include "assembler/encode_instruction.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "lex/token_reader.hpp"

namespace morvane::test {
namespace {

// Keeps only the low bits that fit the width: -1 as a Byte becomes FF, and $12345 as a Word
// becomes 45 23. WordHighFirst would store $1234 as 12 34.
void put(std::vector<std::uint8_t>& out, std::int64_t value, ValueWidth width) {
  const auto v = static_cast<std::uint64_t>(value);
  switch (width) {
    case ValueWidth::Byte:
    case ValueWidth::IndexDisplacement:
      out.push_back(static_cast<std::uint8_t>(v));
      break;
    case ValueWidth::Word:
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      break;
    case ValueWidth::WordHighFirst:
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
      break;
  }
}

// One encoding of the line, its statement copied onto the cursor's stacks or read in place.
EncodedLine encode_once(const std::string& line, EncodeSwitches switches, bool in_place) {
  EncodedLine result;
  Assembler assembler = assembler_new();
  assembler.ctx.session.z80n = switches.z80n;
  assembler.cspect = switches.cspect;
  assembler.ctx.session.pass = 1;
  assembler.ctx.session.line_text = line;

  TokenReader reader = token_reader_new(line + "\n");
  auto tokens = reader.read();
  if (!tokens) {
    result.error = tokens.error();
    return result;
  }
  // The view reads `tokens` where they are, so they must stay alive until the encoder has finished
  // with the cursor.
  if (in_place)
    stmt_begin_view(assembler, *tokens);
  else
    stmt_begin(assembler, *tokens);
  auto mnemonic_token = stmt_next_token(assembler);
  if (!mnemonic_token || !mnemonic_token->is(TokenKind::Mnemonic)) {
    result.error = diag_error_str("the line does not begin with a mnemonic", "test");
    return result;
  }
  const Mnemonic mnemonic = mnemonic_token->mnemonic_code();
  auto encoded = encode_instruction(assembler, mnemonic);
  // Taken before the error check, so a refused line reports them too, and before the items are
  // evaluated on the same assembler, so they describe the encoder's work alone.
  result.warnings = assembler.warnings;
  result.tokens_left = stmt_tokens_left(assembler);
  if (!encoded) {
    result.error = encoded.error();
    return result;
  }
  const InstructionFacts& facts = encoded->facts;
  result.facts = facts;
  result.tstates = facts.tstates.total_share();
  result.is_jump = facts.is_jump;
  for (const DataItem& item : encoded->items) {
    if (const auto* b = std::get_if<item::Byte>(&item)) {
      result.bytes.push_back(b->value);
    } else if (const auto* w = std::get_if<item::Word>(&item)) {
      put(result.bytes, w->value, ValueWidth::Word);
    } else if (const auto* v = std::get_if<item::Value>(&item)) {
      auto value = expr_parse_eval(assembler, v->operand.to_tokens());
      if (!value) {
        result.error = asm_error_at(assembler, value.error());
        return result;
      }
      put(result.bytes, *value, v->width);
    } else if (const auto* r = std::get_if<item::Relative>(&item)) {
      auto target = expr_parse_eval(assembler, r->operand.to_tokens());
      if (!target) {
        result.error = asm_error_at(assembler, target.error());
        return result;
      }
      // The opcode is already in `bytes`, so size + 1 is the address just after the displacement
      // byte. For `jr c,$+10` that is 10 - (1 + 1) = 8. This holds only while the displacement is
      // the instruction's last byte.
      put(result.bytes, *target - static_cast<std::int64_t>(result.bytes.size() + 1), ValueWidth::Byte);
    } else {
      result.error = diag_error_str("an instruction made an unexpected item", "test");
      return result;
    }
  }
  return result;
}

bool same_encoding(const EncodedLine& a, const EncodedLine& b) {
  // is_jump needs no comparison of its own, as it is copied from the facts.
  return a.bytes == b.bytes && a.error == b.error && a.warnings == b.warnings && a.tstates == b.tstates &&
         a.tokens_left == b.tokens_left && a.facts == b.facts;
}

}  // namespace

EncodedLine encode_line(const std::string& line, EncodeSwitches switches) {
  // The statement loop reads instructions in place, replayed statements come copied: both
  // must encode alike.
  EncodedLine copied = encode_once(line, switches, false);
  const EncodedLine in_place = encode_once(line, switches, true);
  // A mismatch replaces whatever error the copied run had, so a test expecting a particular
  // message fails as well.
  if (!same_encoding(copied, in_place))
    copied.error = diag_error_str(fmt::format("`{}` encodes differently when read in place", line), "test");
  return copied;
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:02X}", b);
  }
  return out;
}

}  // namespace morvane::test
