// DB (DEFB, BYTE), DZ, DW (DEFW, WORD) and DH (HEX): data directives that turn their
// arguments into data items.
#include <optional>
#include <string>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "directives/directives.hpp"
#include "lex/zx_char.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// A string element of DB or DZ: its text, and how messages name it.
struct StringElement {
  std::string text;
  std::string shown;
};

std::optional<StringElement> string_element(const Assembler& assembler, const Token& token) {
  if (token.is(TokenKind::Str)) return StringElement{token.text, "\"" + token.text + "\""};
  if (token.is(TokenKind::Identifier))
    if (auto text = ctx_constant_string(assembler.ctx, token.text))
      return StringElement{std::move(*text), token.text};
  return std::nullopt;
}

// The bytes of a string in the Spectrum's character set; a character that has no
// Spectrum code and does not fit a byte keeps its low 8 bits, with a warning.
std::vector<std::uint8_t> string_bytes(Assembler& assembler, std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8_decode(text, pos);
    if (c >= 0x100 && !zx_char_from_unicode(c))
      asm_warn_plain(assembler, AsmError::make(AsmErrorKind::NonAsciiInString, utf8_encode(c)));
    bytes.push_back(static_cast<std::uint8_t>(zx_char_or_same(c) & 0xFF));
  }
  return bytes;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

AsmDiagnostic invalid_expression(const Assembler& assembler) {
  return asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression));
}

}  // namespace

DirectiveResult data_directive(Assembler& assembler, bool zero_terminate) {
  StatementItems items;
  while (const Token* next = stmt_peek(assembler)) {
    const std::int64_t taken = stmt_taken_count(assembler);
    if (auto element = string_element(assembler, *next)) {
      (void)stmt_next_token(assembler);
      // A string stands alone: anything but a comma after it would make it a number.
      if (const Token* after = stmt_peek(assembler); after && !after->is_punct(Punct::Comma)) {
        if (after->is(TokenKind::Operator))
          return Err{
              asm_error_at(assembler, AsmError::make(AsmErrorKind::StringUsedAsNumber, element->shown))};
        return Err{invalid_expression(assembler)};
      }
      for (std::uint8_t byte : string_bytes(assembler, element->text)) items.add(item::Byte{byte});
      if (zero_terminate) items.add(item::Byte{0});
    } else {
      auto operand = stmt_operand_item(assembler, OperandKind::Byte, &range_error_value);
      if (!operand) return Err{std::move(operand).error()};
      items.add(std::move(*operand));
    }
    stmt_accept_comma(assembler);
    // Every round must take something; a token that starts no element ends the line here.
    if (stmt_taken_count(assembler) <= taken) return Err{invalid_expression(assembler)};
  }
  return items.take();
}

DirectiveResult directive_db(Assembler& assembler) { return data_directive(assembler, false); }
DirectiveResult directive_dz(Assembler& assembler) { return data_directive(assembler, true); }

DirectiveResult directive_dw(Assembler& assembler) {
  StatementItems items;
  while (stmt_peek(assembler) != nullptr) {
    const std::int64_t taken = stmt_taken_count(assembler);
    auto operand = stmt_operand_item(assembler, OperandKind::Word, &range_error_word);
    if (!operand) return Err{std::move(operand).error()};
    items.add(std::move(*operand));
    stmt_accept_comma(assembler);
    if (stmt_taken_count(assembler) <= taken) return Err{invalid_expression(assembler)};
  }
  return items.take();
}

DirectiveResult directive_dh(Assembler& assembler) {
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  if (!token->is(TokenKind::Str))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidHexString, ""))};
  const std::string& digits = token->text;
  for (char c : digits)
    if (hex_digit_value(c) < 0)
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidHexString, digits))};

  std::vector<DataItem> items;
  std::size_t at = 0;
  // With an odd count the first digit makes a byte of its own.
  if (digits.size() % 2 == 1)
    items.emplace_back(item::Byte{static_cast<std::uint8_t>(hex_digit_value(digits[at++]))});
  for (; at < digits.size(); at += 2)
    items.emplace_back(item::Byte{
        static_cast<std::uint8_t>(hex_digit_value(digits[at]) << 4 | hex_digit_value(digits[at + 1]))});
  return items;
}

}  // namespace morvane
