// Operands of statements and the data items they become: taking an operand from the
// statement, evaluating it now or keeping it for the emit pass, range functions, and
// handing a statement's items to a code chunk. Operates on one Assembler on its thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assembler/assembler.hpp"
#include "context/data_item.hpp"

namespace morvane {

// Range functions: the warning (or, for displacements, the error) of an out-of-range value.
// Items keep only these, as their RangeWarning.
AsmError range_error_byte(std::int64_t value);          // "value {} truncated to 8 bits (${:02X})"
AsmError range_error_word(std::int64_t value);          // "value {} truncated to 16 bits (${:04X})"
AsmError range_error_value(std::int64_t value);         // "value {} out of range"
AsmError range_error_displacement(std::int64_t value);  // "index displacement {} out of range -128..127"

struct TakenOperand {
  bool needs_later = false;  // some name in it has no value yet
  std::vector<Token> tokens;  // source order
};

// Takes the next operand (up to a token that does not continue an expression); never fails.
TakenOperand stmt_take_operand(Assembler& assembler);
// The same over a given token list in source order; the tokens it does not take stay.
TakenOperand take_operand_from(Assembler& assembler, std::vector<Token>& tokens);
bool token_names_undefined(const Assembler& assembler, const Token& token);
std::string first_undefined_name(const Assembler& assembler, std::span<const Token> tokens);
// The name a directive word stands for when used as a symbol, for the statement's next
// token; resolve_directive_name takes the word's line entry (or none) explicitly.
std::optional<std::string> token_resolve_name(Assembler& assembler, DirectiveKind kind);
// True when the token is a directive word that stands for a name here (`page: jr page`),
// read as a name by every operand that takes a label.
bool token_is_directive_name(Assembler& assembler, const Token* token);
std::optional<std::string> resolve_directive_name(const Assembler& assembler, DirectiveKind kind,
                                                  const LexToken* entry);

// Parses, notes symbol uses and evaluates; a text result is an error here.
Result<std::int64_t, AsmError> expr_parse_eval(Assembler& assembler, std::span<const Token> tokens);
// The same, allowing a text result.
Result<ExprValue, AsmError> expr_parse_eval_value(Assembler& assembler, std::span<const Token> tokens);
// The next operand's tokens (source order); "syntax error" when the statement has none.
Result<std::vector<Token>, AsmDiagnostic> expect_operand_tokens(Assembler& assembler);
// Evaluates the next operand now: none when there is none; "undefined symbol `{}`" for a
// name not yet defined.
Result<std::optional<std::int64_t>, AsmDiagnostic> stmt_eval_operand(Assembler& assembler);

bool expr_tokens_need_deferral(const Assembler& assembler, std::span<const Token> tokens);
bool name_needs_deferral(const Assembler& assembler, const std::string& name);

// The next operand of `tokens` (source order; consumed up to the operand's end) as an item.
Result<DataItem, AsmDiagnostic> stmt_expr_item(Assembler& assembler, std::vector<Token>& tokens, OperandKind kind,
                                               RangeFunction range);
// The next operand of the statement as an item; later tokens stay in the statement.
Result<DataItem, AsmDiagnostic> stmt_operand_item(Assembler& assembler, OperandKind kind, RangeFunction range);
// A given token list (source order) as an item.
Result<DataItem, AsmDiagnostic> operand_tokens_item(Assembler& assembler, std::vector<Token> tokens,
                                                    OperandKind kind, RangeFunction range);
// The displacement of an Indexed operand (its list begins with the number 0) as a Value
// item of width IndexDisplacement.
Result<DataItem, AsmDiagnostic> index_displacement_item(Assembler& assembler, std::vector<Token> tokens);
Result<DataItem, AsmDiagnostic> index_displacement_item(Assembler& assembler, const Token& indexed);
// DD for ix, its halves and (ix+d); FD for iy likewise; none for every other token.
std::optional<std::uint8_t> index_prefix(const Token& token);
// An LD operand: the next token, or the parenthesised address that folding left open
// as a Group ("expected an operand inside `()`", "unclosed `(`").
Result<Token, AsmDiagnostic> read_ld_operand(Assembler& assembler);
// The same without a copy: the statement's own token (see stmt_take), or `group` holding the
// parenthesised address.
Result<const Token*, AsmDiagnostic> read_ld_operand(Assembler& assembler, Token& group);
// The next operand as a Relative item (jr, djnz), always settled in the emit pass.
Result<DataItem, AsmDiagnostic> relative_target_item(Assembler& assembler);
Result<void, AsmDiagnostic> report_operand_range(OperandKind kind, RangeFunction range, Assembler& assembler,
                                                 std::int64_t value);

// Writes the statement's items at the current location and keeps them in a new chunk.
Result<void, AsmDiagnostic> emit_items_here(Assembler& assembler, ChunkItems items);
// Gives labels still pending an item-less chunk of their own.
void chunk_close(Assembler& assembler);
// A chunk that records the current position state (addresses, mapping, section, flags),
// without labels or an index. Its setting is kept in the chunk sources.
CodeChunk chunk_position_record(Assembler& assembler);
// True when the tokens are one parenthesised expression as a whole: `(...)` whose opening
// parenthesis closes at the last token, or a group the reader already folded.
bool whole_parenthesised(const std::vector<Token>& tokens);

}  // namespace morvane
