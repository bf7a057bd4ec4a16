// REP bodies: collecting the lines of a block REP and expanding it at its closer.
#include <fmt/core.h>

#include "assembler/collect_body.hpp"
#include "assembler/macro_call.hpp"
#include "assembler/rep_expand.hpp"
#include "assembler/statement_cursor.hpp"

namespace morvane {

namespace {

// A closing brace ends the block only if a brace opened it; otherwise it is treated as a body
// line.
bool is_rep_closer(const Assembler& assembler, const Token& token) {
  return token.is_directive(DirectiveKind::Endr) || token.is_directive(DirectiveKind::End) ||
         (assembler.collect.braced && token.is_punct(Punct::RBrace));
}

// Prefers the word as it was written; the token's display form stands in when no text was kept.
std::string written_text(const LexToken* entry, const Token& token) {
  return entry != nullptr && !entry->text.empty() ? entry->text : token_display(token);
}

}  // namespace

// Called for each statement while a REP block is collected: it either stores the line or, at a
// closer, expands the block. An empty line is skipped and not stored.
Result<void, AsmDiagnostic> rep_body_statement(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr) return {};
  if (is_rep_closer(assembler, *next)) {
    // Kept as text now, because `next` belongs to the statement that is consumed below.
    const std::string closer =
        next->is(TokenKind::Directive) ? std::string(directive_kind_to_string(next->directive_kind())) : "`}`";
    (void)stmt_next_token(assembler);
    // Words after the closer are not silently dropped: they are reported once the block
    // has been assembled.
    std::optional<std::pair<std::string, std::int64_t>> trailing;
    if (const Token* extra = stmt_peek(assembler)) {
      const LexToken* entry = stmt_peek_entry(assembler);
      trailing.emplace(written_text(entry, *extra),
                       entry != nullptr ? static_cast<std::int64_t>(entry->column) : assembler.ctx.session.column);
    }
    stmt_discard_rest(assembler);
    // A negative count becomes 0, which expands to nothing.
    const std::uint64_t count = static_cast<std::uint64_t>(std::max<std::int64_t>(0, assembler.collect.counter));
    // Collecting must end before the expansion runs; otherwise the replayed lines would be
    // collected again. The count is read first because this wipes it.
    assembler.collect = CollectState{};
    std::vector<MacroLine> lines = std::move(assembler.macros.rep_body);
    assembler.macros.rep_body.clear();
    // Every closed block takes a new serial, even with a count of 0, so local labels of two blocks
    // never share one.
    const std::uint64_t serial = assembler.macros.rep_counter++;
    // An error inside the expansion takes precedence over words after the closer.
    if (auto expanded = rep_expand(assembler, lines, count, serial); !expanded) return expanded;
    if (trailing) {
      // The expansion ran other statements, so the column of the extra word is put back for the
      // error.
      assembler.ctx.session.column = trailing->second;
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                                        fmt::format("unexpected `{}` after {}", trailing->first, closer)))};
    }
    return {};
  }
  const SessionState& s = assembler.ctx.session;
  MacroLine line;
  line.position.text = s.line_text;
  line.position.file = ctx_current_file_name(s);
  line.position.line = ctx_current_line(s);
  // Inside a macro expansion the line was written in the macro's body.
  if (asm_in_expansion(assembler) && assembler.macros.expansion_line) line.position = *assembler.macros.expansion_line;
  line.entries = stmt_take_rest_entries(assembler);
  // A line that fails the check is not added to the body.
  if (auto checked = rep_check_repeatable(assembler, line.entries); !checked) return checked;
  rep_body_push_line(assembler, std::move(line));
  return {};
}

}  // namespace morvane
