// Helpers shared by the instruction encoders: taking a token so that it can be put back,
// token classes of the encoders' decisions and the small error builders.
// Operates on one Assembler on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/statement_cursor.hpp"
#include "context/data_item.hpp"

namespace morvane {

// A token taken from the statement, with what it takes to put it back with its line entry.
// The token is the statement's own (see stmt_take): valid until something is put back in its
// place or the statement ends.
struct TakenToken {
  const Token* token = nullptr;
  TakeMark mark;
};

using EncodeResult = Result<std::vector<DataItem>, AsmDiagnostic>;  // also in encode_instruction.hpp

bool enc_next_is_comma(const Assembler& assembler);
// Takes the next token with its line entry; "unexpected end of line" when none is left.
Result<TakenToken, AsmDiagnostic> enc_take(Assembler& assembler);
// Puts a taken token back at the front of the statement. The current column stays where the
// take left it.
void enc_put_back(Assembler& assembler, const TakenToken& taken);

// Kinds that can begin an immediate expression in an encoder's decision. ADD, ADC and SBC
// leave the directive word out.
bool is_value_start(const Token& token, bool directive_words = true);

// The tokens of a Group in source order (the group keeps them last first).
std::vector<Token> group_tokens(const Token& group);

// Diagnostics at the current position.
AsmDiagnostic enc_error(const Assembler& assembler, AsmErrorKind kind);
AsmDiagnostic enc_syntax_error(const Assembler& assembler, std::string detail = {});
AsmDiagnostic enc_invalid_instruction(const Assembler& assembler, std::string detail = {});

// Most instructions have one or two items: room for two at the first avoids a regrowth
// without holding much unused room in every chunk.
inline void reserve_instruction(std::vector<DataItem>& items) {
  if (items.capacity() == 0) items.reserve(2);
}
// Appends the index prefix when there is one.
inline void push_prefix(std::vector<DataItem>& items, std::optional<std::uint8_t> prefix) {
  if (!prefix) return;
  reserve_instruction(items);
  items.push_back(item::Byte{*prefix});
}
inline void push_byte(std::vector<DataItem>& items, unsigned value) {
  reserve_instruction(items);
  items.push_back(item::Byte{static_cast<std::uint8_t>(value)});
}

}  // namespace morvane
