// `!static_assert` condition [, "message"]: records the condition for evaluation once the
// code has been placed (see assembler/static_assertion.hpp).
#include <algorithm>

#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/static_assertion.hpp"
#include "assembler/statement_cursor.hpp"
#include "directives/directives.hpp"
#include "support/text_util.hpp"

namespace morvane {

namespace {

// Changes ASCII letters one byte for one byte, so an offset found in the lowered copy is also
// valid in the original line, whose spelling `condition_text` must keep.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The condition as the user wrote it, taken from the source line after the directive word;
// the tokens' texts joined by blanks when the word is not on the line (a generated line).
std::string condition_text(const std::string& line, const std::vector<Token>& tokens, bool has_message) {
  const std::string word = "static_assert";
  const auto at = ascii_lower(line).find(word);
  if (at == std::string::npos) {
    std::string joined;
    for (const Token& token : tokens) {
      if (!joined.empty()) joined += ' ';
      joined += token_display(token);
    }
    return joined;
  }
  const std::string_view rest = std::string_view(line).substr(at + word.size());
  // Without a `;`, `find` gives `npos` and the whole rest of the line is kept.
  if (!has_message) return trim_blanks(rest.substr(0, rest.find(';')));
  // With a message, the text ends at the first `"`. From ` end <= 0x8000, "too big"` this leaves
  // `end <= 0x8000,`, and the loop then strips the comma.
  std::string text = trim_blanks(rest.substr(0, rest.find('"')));
  while (!text.empty() && text.back() == ',') text.pop_back();
  return trim_blanks(text);
}

}  // namespace

// Parses the operands, then stores everything a later evaluation needs: tokens, scopes, line text
// and place in the output. An error return comes before anything is stored, so a malformed
// statement leaves no record.
DirectiveResult directive_static_assert(Assembler& assembler) {
  // Failures are reported at the directive word.
  const CurrentPosition position = ctx_position(assembler.ctx);
  TakenOperand condition = stmt_take_operand(assembler);
  if (condition.tokens.empty())
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                                      "expected an expression after `!static_assert`"))};
  std::optional<std::string> message;
  if (stmt_accept_comma(assembler)) {
    auto token = stmt_next_token(assembler);
    if (!token) return Err{std::move(token).error()};
    if (token->kind != TokenKind::Str)
      return Err{asm_error_at(
          assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                    fmt::format("expected a quoted message after `!static_assert`'s comma, found `{}`",
                                                format_display_string(*token))))};
    message = token->text;
  }

  const SessionState& session = assembler.ctx.session;
  StaticAssertion record;
  // Must run before the next line, which moves the tokens out of `condition`; the fallback for
  // generated lines still reads them.
  record.expression_text = condition_text(session.line_text, condition.tokens, message.has_value());
  record.tokens = std::move(condition.tokens);
  record.message = std::move(message);
  // Copied because the session's scope moves on before the condition is evaluated.
  record.scopes = session.scope;
  record.line_text = session.line_text;
  if (session.virtual_block) record.key.virtual_block = session.virtual_block->block_number;
  record.key.section = assembler.emitter.section;
  record.key.in_module = !session.scope.module_path.empty();
  // The number of chunks so far, which is also the index the next chunk appended would have.
  record.chunk_index = assembler.chunks.size();
  record.location = session.statement_location;
  // Walks back from the newest chunk to the first with the same key, skipping chunks of other
  // sections or blocks. `previous_end` is the address just after it: a chunk at 0x8000 holding 3
  // bytes gives 0x8003. If none matches, both fields keep their defaults.
  for (auto chunk = assembler.chunks.rbegin(); chunk != assembler.chunks.rend(); ++chunk) {
    if (!deferred_key_eq(record.key, assembler.chunk_sources, *chunk)) continue;
    record.previous_chunk = chunk->index;
    record.previous_end = static_cast<std::int64_t>(chunk->pc + data_items_size(chunk->items));
    break;
  }
  record.file = position.file;
  record.line = position.line;
  // A negative column becomes 0; cast straight to unsigned, it would turn into a huge number.
  record.column = static_cast<std::uint64_t>(std::max<std::int64_t>(position.column, 0));
  assembler.static_asserts.push_back(std::move(record));
  stmt_discard_rest(assembler);
  return std::vector<DataItem>{};
}

}  // namespace morvane
