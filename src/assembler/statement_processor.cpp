// The statement processor: one statement of a line per turn, dispatched by its first token.
#include "assembler/statement_processor.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "assembler/block_state.hpp"
#include "assembler/collect_body.hpp"
#include "assembler/directive_handler.hpp"
#include "assembler/encode_instruction.hpp"
#include "assembler/macro_call.hpp"
#include "assembler/module_scope.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/script_hooks.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/struct_block.hpp"
#include "assembler/test_collect.hpp"
#include "assembler/virtual_block.hpp"
#include "support/text_util.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

using StatementResult = Result<void, AsmDiagnostic>;

// --- Conditional skipping ----------------------------------------------------------------

bool next_is_directive(Assembler& assembler, DirectiveKind kind) {
  const Token* next = stmt_peek(assembler);
  return next != nullptr && next->is_directive(kind);
}

bool next_is_brace_closer(Assembler& assembler) {
  return stmt_peek_token_is(assembler, Token::punct(Punct::RBrace)) &&
         !assembler.conditional_levels.empty() && assembler.conditional_levels.back().braced;
}

// Consumes one token of a skipped statement; true when the statement was skipped.
bool skip_for_conditionals(Assembler& assembler) {
  if (assembler.conditional_levels.empty()) return false;
  const ConditionalLevel& level = assembler.conditional_levels.back();
  if (cond_level_assembles(level)) return false;
  // A skipped line still lets through what ends the level, and ELSE unless the whole
  // level is skipped with its enclosing code.
  if (next_is_directive(assembler, DirectiveKind::Endif) || next_is_brace_closer(assembler)) return false;
  if (level.state != ConditionalState::SkippedOuter && next_is_directive(assembler, DirectiveKind::Else))
    return false;
  const Token* next = stmt_peek(assembler);
  if (next->is_directive(DirectiveKind::If) || next->is_directive(DirectiveKind::Ifdef) ||
      next->is_directive(DirectiveKind::Ifndef)) {
    // The skipped level's closing brace must still match, so the level keeps its `{`.
    const bool braced = stmt_peek_last(assembler)->is_punct(Punct::LBrace);
    cond_push(assembler, ConditionalState::SkippedOuter, braced);
  }
  (void)stmt_take(assembler);
  return true;
}

// --- Names at the start of a statement -----------------------------------------------------

AsmDiagnostic unknown_name_error(const Assembler& assembler, const std::string& name) {
  const bool colon = !name.empty() && name.back() == ':';
  const std::string bare = colon ? name.substr(0, name.size() - 1) : name;
  AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::UnknownInstruction, bare));
  if (colon) {
    diag.help = fmt::format("`{}` is a label and must start at column 0", bare);
    return diag;
  }
  const std::string lower = utf8_to_lower(name);
  for (std::string_view mnemonic : kMnemonicNames) {
    if (edit_distance(lower, utf8_to_lower(mnemonic)) == 1) {
      diag.help = fmt::format("did you mean `{}`?", mnemonic);
      return diag;
    }
  }
  if (auto macro = macro_suggestion(assembler, lower)) {
    diag.help = fmt::format("did you mean `{}`?", *macro);
    return diag;
  }
  diag.help = fmt::format("move `{}` to column 0 to define a label, or define the macro above this line", name);
  return diag;
}

// A name at the start of a statement.
StatementResult name_statement(Assembler& assembler, const std::string& name, bool& label_flag) {
  if (auto type = struct_resolve_in_scope(assembler.ctx, name))
    return struct_instance_statement(assembler, *type);
  if (auto called = macro_name_statement(assembler, name, label_flag)) return std::move(*called);
  const bool indented = assembler.ctx.session.indented && !asm_in_expansion(assembler);
  if (indented && !(name.size() > 0 && name.front() == '.') &&
      !stmt_peek_token_is(assembler, Token::op(Operator::Assign)))
    return Err{unknown_name_error(assembler, name)};
  auto defined = stmt_define_label(assembler, name);
  if (defined) label_flag = true;
  return defined;
}

StatementResult global_name_statement(Assembler& assembler, const std::string& name) {
  if (auto type = struct_resolve_global(assembler.ctx, name)) return struct_instance_statement(assembler, *type);
  if (macro_table_contains(assembler.macros, name)) return macro_invoke(assembler, name);
  return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                                    fmt::format("unknown macro or STRUCT `@{}` at global scope", name)))};
}

// --- Directives ------------------------------------------------------------------------

bool refused_in_virtual(DirectiveKind kind) {
  switch (kind) {
    case DirectiveKind::Org:
    case DirectiveKind::Bank:
    case DirectiveKind::Page:
    case DirectiveKind::Module:
    case DirectiveKind::Library:
    case DirectiveKind::Vesk: return true;
    default: return false;
  }
}

StatementResult directive_statement(Assembler& assembler, DirectiveKind kind) {
  const std::string_view display = directive_kind_to_string(kind);
  if (kind == DirectiveKind::Target)
    asm_warn_plain(assembler, AsmError::make(AsmErrorKind::Deprecated, display, "!device"));
  if (const auto& block = assembler.ctx.session.virtual_block; block && refused_in_virtual(kind)) {
    AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::NotAllowedInVirtual, display));
    diag.help =
        fmt::format("the block opened at {}:{}. Close it with `!endvirtual` first", block->file, block->line);
    return Err{std::move(diag)};
  }
  const DirectiveHandler handler = directive_handler_for(kind);
  if (handler == nullptr)
    return Err{asm_not_supported_yet(assembler, fmt::format("directive `{}`", display))};
  auto items = handler(assembler);
  if (!items) return Err{std::move(items).error()};
  // A directive that gives no items (EXTERN, GLOBAL, EQU...) makes no chunk: nothing to hand on.
  if (items->empty()) return {};
  return emit_items_here(assembler, std::move(items).value());
}

// --- Instructions -------------------------------------------------------------------------

// The chunk's items of an instruction, taken so that the kept list stays with the assembler.
ChunkItems chunk_items_of(std::vector<DataItem>& items) {
  ChunkItems kept;
  kept.move_from(items);
  return kept;
}

StatementResult instruction_statement(Assembler& assembler, Mnemonic mnemonic) {
  // The kept list is used in place: nothing an encoder calls assembles a further statement.
  std::vector<DataItem>& items = assembler.instruction_items;
  items.clear();
  auto encoded = encode_instruction_into(assembler, mnemonic, items);
  if (!encoded) return Err{std::move(encoded).error()};
  const InstructionFacts& facts = *encoded;
  assembler.ctx.session.tstates += facts.tstates.total_share();
  assembler.flags.is_instruction = true;
  assembler.flags.ends_flow = facts.ends_flow;
  assembler.flags.is_jump = facts.is_jump;
  return emit_items_here(assembler, chunk_items_of(items));
}

// --- Closing brace ------------------------------------------------------------------------

StatementResult closing_brace(Assembler& assembler) {
  if (assembler.macros.recording && assembler.macros.brace_body) return macro_end(assembler.macros, assembler);
  // A braced `!test` body ends here even inside a braced IF: the body recorded its own lines.
  if (assembler.collect.kind == CollectKind::Test && assembler.collect.braced) return test_end(assembler);
  if (!assembler.conditional_levels.empty() && assembler.conditional_levels.back().braced) {
    if (next_is_directive(assembler, DirectiveKind::Else)) return {};
    return cond_end(assembler);
  }
  const SessionState& s = assembler.ctx.session;
  if (s.virtual_block && s.virtual_block->braced) return virtual_end(assembler);
  if (!s.modules.empty() && s.modules.back().braced) return module_end(assembler);
  return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnmatchedCloseBrace))};
}

// A word that holds a control character (a stray NUL, say) is reported at that character,
// which the user cannot see, rather than at the start of the word.
void point_at_control_character(Assembler& assembler, std::string_view word) {
  const auto control = std::find_if(word.begin(), word.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
  if (control == word.end()) return;
  const auto offset = static_cast<std::size_t>(control - word.begin());
  assembler.ctx.session.column += static_cast<std::int64_t>(utf8_char_index(word, offset));
}

StatementResult dispatch(Assembler& assembler, bool& label_flag) {
  if (const Token* next = stmt_peek(assembler); next != nullptr && next->is(TokenKind::Mnemonic)) {
    const Mnemonic mnemonic = next->mnemonic_code();
    (void)stmt_take(assembler);
    return instruction_statement(assembler, mnemonic);
  }
  // A name read in place (a label, most often alone on its line) is taken without a copy: its
  // text stays in the reader's line until the statement reads further parts of the line,
  // which name_statement does not.
  if (const Token* next = stmt_peek(assembler);
      stmt_in_place(assembler) && next != nullptr && next->is(TokenKind::Identifier)) {
    const Token& name = *stmt_take(assembler);
    return name_statement(assembler, name.text, label_flag);
  }
  if (const Token* next = stmt_peek(assembler); next != nullptr && next->is(TokenKind::Directive)) {
    const DirectiveKind kind = next->directive_kind();
    (void)stmt_take(assembler);
    return directive_statement(assembler, kind);
  }
  // The spelling as written is wanted only by the messages about odd words.
  std::string written;
  if (const Token* next = stmt_peek(assembler);
      next != nullptr && (next->is(TokenKind::BangWord) || next->is(TokenKind::Invalid))) {
    if (const LexToken* entry = stmt_peek_entry(assembler)) written = entry->text;
  }
  auto taken = stmt_next_token(assembler);
  if (!taken) return Err{std::move(taken).error()};
  const Token first = std::move(taken).value();
  switch (first.kind) {
    case TokenKind::Identifier: return name_statement(assembler, first.text, label_flag);
    case TokenKind::GlobalRef: return global_name_statement(assembler, first.text);
    case TokenKind::Directive: return directive_statement(assembler, first.directive_kind());
    case TokenKind::BangWord:
      asm_warn_plain(assembler, AsmError::make(AsmErrorKind::UnknownDirective, written.empty() ? first.text : written));
      stmt_discard_rest(assembler);
      return {};
    case TokenKind::Invalid:
      point_at_control_character(assembler, written);
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidLabelCharacter,
                                                        written.empty() ? token_display(first) : written))};
    default:
      if (first.is_punct(Punct::RBrace)) return closing_brace(assembler);
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  }
}

}  // namespace

Result<void, AsmDiagnostic> process_statement(Assembler& assembler) {
  StatementResult result{};
  bool label_flag = false;
  SessionState& s = assembler.ctx.session;
  if (assembler.collect.kind == CollectKind::Vesk) {
    result = vesk_block_line(assembler);
    stmt_discard_rest(assembler);
    return result;
  }
  while (result && stmt_has_tokens(assembler)) {
    s.statement_location = s.location;
    if (assembler.collect.kind != CollectKind::None && assembler.collect.kind != CollectKind::Test) {
      result = collect_body_statement(assembler);
      continue;
    }
    if (skip_for_conditionals(assembler)) continue;

    // A directive word followed by `=` names a constant (`org = 5`).
    const Token* next = stmt_peek(assembler);
    const Token* after = stmt_peek(assembler, 1);
    if (next->is(TokenKind::Directive) && after != nullptr && after->is_op(Operator::Assign)) {
      if (auto spelling = stmt_next_name_or_text(assembler)) {
        result = stmt_define_label(assembler, *spelling);
        if (result) label_flag = true;
        continue;
      }
    }
    result = dispatch(assembler, label_flag);
    if (result) s.indented = false;
  }
  stmt_script_output(assembler);  // what vesk(...) calls printed during the statement
  if (!result) stmt_discard_rest(assembler);
  return result;
}

}  // namespace morvane
