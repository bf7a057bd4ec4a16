// Helpers shared by the instruction encoders: taking a token so that it can be put back,
// token classes of the encoders' decisions and the small error builders.
// Operates on one Assembler on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/instruction_facts.hpp"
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

// The encoders append an instruction's items to a list that the caller keeps from one
// instruction to the next, so that building them allocates nothing once the list has grown.
// After a failure the list holds whatever was appended before it.
using ItemList = std::vector<DataItem>;
using EncodeStatus = Result<void, AsmDiagnostic>;
// What an encoder returns once it has appended a form's items: the facts of that form.
using FormResult = Result<InstructionFacts, AsmDiagnostic>;

bool enc_next_is_comma(Assembler& assembler);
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

// Whether a diagnostic that came back from an operand reader is of the given kind.
inline bool is_error_of_kind(const AsmDiagnostic& diag, AsmErrorKind kind) {
  return diag.code == asm_error_code(kind);
}

// Appends the index prefix when there is one.
inline void push_prefix(ItemList& items, std::optional<std::uint8_t> prefix) {
  if (prefix) items.push_back(item::Byte{*prefix});
}
inline void push_byte(ItemList& items, unsigned value) { items.push_back(item::Byte{static_cast<std::uint8_t>(value)}); }
inline void push_bytes(ItemList& items, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) items.push_back(item::Byte{b});
}

}  // namespace morvane
