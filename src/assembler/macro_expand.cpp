// Expanding a macro into the replay queue and running the queued lines.
#include <algorithm>

#include <fmt/core.h>

#include "assembler/macro_call.hpp"
#include "assembler/macro_substitute.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"

namespace morvane {

namespace {

// Tokens an argument may hold: the pieces of an expression.
bool argument_token_allowed(const Token& token) {
  switch (token.kind) {
    case TokenKind::Identifier:
    case TokenKind::GlobalRef:
    case TokenKind::Number:
    case TokenKind::Operator:
    case TokenKind::PseudoCall:
    case TokenKind::Group: return true;
    default: return false;
  }
}

bool is_local_label_token(const Token& token) {
  return token.is(TokenKind::Identifier) && !token.text.empty() && token.text.front() == '.';
}

// Local labels a macro body defines, outside its nested REP blocks.
LocalLabelMap macro_local_labels(const std::string& macro, const MacroDefinition& definition, std::uint64_t n) {
  LocalLabelMap locals;
  enum class Rep { None, Block, Braced } in_rep = Rep::None;
  for (const MacroLine& line : definition.body) {
    if (line.entries.empty()) continue;
    const Token& first = line.entries.front().token;
    // Inside a REP block, lines are only watched for the closing token that the opening form calls
    // for, so labels defined there add no entry.
    if (in_rep != Rep::None) {
      const bool closes = in_rep == Rep::Braced
                              ? first.is_punct(Punct::RBrace)
                              : first.is_directive(DirectiveKind::Endr) || first.is_directive(DirectiveKind::End);
      if (closes) in_rep = Rep::None;
      continue;
    }
    if (first.is_directive(DirectiveKind::Rep)) {
      const bool has_comma = std::any_of(line.entries.begin(), line.entries.end(),
                                         [](const LexToken& e) { return e.token.is_punct(Punct::Comma); });
      // A REP line with a comma opens no block here, so the line after it is read as ordinary
      // body. Otherwise a final `{` selects the braced form, and anything else waits for ENDR or
      // END.
      if (!has_comma)
        in_rep = line.entries.back().token.is_punct(Punct::LBrace) ? Rep::Braced : Rep::Block;
      continue;
    }
    if (!is_local_label_token(first)) continue;
    // Colons are dropped first so that `.loop:` and `.loop` share one entry; a repeated label
    // keeps the name it got first.
    const std::string name = without_trailing_colons(first.text);
    if (!locals.count(name)) locals.emplace(name, macro_local_name(macro, name, n));
  }
  return locals;
}

// A diagnostic made at the statement being expanded now points at the body line that
// failed, with a note at the statement where it was assembled.
void rehome(AsmDiagnostic& diag, const MacroLinePosition& body, const DiagLocation& here, std::int64_t column) {
  // Only a diagnostic still placed at the calling statement is moved. One at another file or line,
  // such as an inner expansion has already rehomed, keeps its place.
  if (diag.file != here.file || diag.line != here.line) return;
  if (body.file == here.file && body.line == here.line) return;
  diag.file = body.file;
  diag.line = body.line;
  diag.source_line = body.text;
  diag.column = static_cast<std::uint64_t>(std::max<std::int64_t>(0, column));
  diag.caret_width = 0;
  diag_set_span_from_backticks_in_place(diag);
  for (const DiagNote& note : diag.notes)
    if (note.text == kAssembledHereNote) return;
  diag = diag_add_assembled_here_note(std::move(diag), here);
}

}  // namespace

// Every check comes before the counter moves and the frame is pushed, so a refused call leaves no
// lines queued and uses up no expansion number.
MacroResult macro_expand(MacroTable& table, Assembler& assembler, const std::string& name,
                         const std::vector<LexToken>& args) {
  if (table.expansions.size() >= kMacroNestingLimit) {
    AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::MacroNestingLimit, name));
    diag.help = "a macro that invokes itself never ends";
    return Err{std::move(diag)};
  }
  auto found = table.definitions.find(name);
  if (found == table.definitions.end())
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::UnknownInstruction, name))};
  MacroDefinition& definition = found->second;

  // Split at the commas; no tokens at all are no arguments.
  std::vector<std::vector<LexToken>> split;
  if (!args.empty()) {
    // The first argument exists as soon as there is one token, and each comma opens another:
    // `1,,2` gives three arguments with the middle one empty, and a lone comma gives two.
    split.emplace_back();
    for (const LexToken& arg : args) {
      if (arg.token.is_punct(Punct::Comma)) {
        split.emplace_back();
      } else {
        split.back().push_back(arg);
      }
    }
  }
  if (split.size() != definition.params.size())
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::MacroArgumentCount, name,
                                                      definition.params.size(), split.size()))};
  std::map<std::string, std::vector<LexToken>> arg_entries;
  MacroArgBinding binding;
  for (std::size_t i = 0; i < split.size(); ++i) {
    // Indexing creates the entry even for an empty argument, so the parameter is bound to no
    // tokens rather than left unbound.
    std::vector<Token>& tokens = binding[definition.params[i]];
    for (const LexToken& arg : split[i]) {
      if (!argument_token_allowed(arg.token)) {
        // The column is moved to the offending token first, because the diagnostic is made from
        // the session's current position.
        assembler.ctx.session.column = static_cast<std::int64_t>(arg.column);
        return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression))};
      }
      tokens.push_back(arg.token);
    }
    arg_entries[definition.params[i]] = split[i];
  }

  const std::uint64_t n = definition.expansion_counter++;
  const LocalLabelMap locals = macro_local_labels(name, definition, n);
  ExpansionFrame frame;
  frame.lines.reserve(definition.body.size());
  for (const MacroLine& line : definition.body) {
    MacroLine expanded;
    expanded.position = line.position;
    expanded.entries = macro_param_substitute_entries(line.entries, arg_entries, binding, locals);
    frame.lines.push_back(std::move(expanded));
  }
  table.expansions.push_back(std::move(frame));
  table.expansion_pending = true;
  return {};
}

std::optional<MacroLine> macro_next_line(MacroTable& table) {
  if (table.expansions.empty()) return std::nullopt;
  ExpansionFrame& frame = table.expansions.back();
  if (frame.next >= frame.lines.size()) {
    macro_drop_frame(table);
    return std::nullopt;
  }
  // The line is moved out and returned by value, so it outlives the frame and stays valid while a
  // nested call pushes frames of its own.
  MacroLine line = std::move(frame.lines[frame.next++]);
  table.expansion_line = line.position;
  return line;
}

void macro_drop_frame(MacroTable& table) {
  if (!table.expansions.empty()) table.expansions.pop_back();
  table.expansion_pending = !table.expansions.empty();
}

MacroResult macro_replay_frame(Assembler& assembler) {
  MacroTable& table = assembler.macros;
  SessionState& s = assembler.ctx.session;
  // Taken before the loop, since each replayed line resets the column; rehome and the chunk check
  // below compare against this place.
  const DiagLocation here{ctx_current_file_name(s), ctx_current_line(s), static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.column))};
  const std::optional<MacroLinePosition> outer_line = table.expansion_line;
  // While an expanded line is processed, the line text is the body line the tokens and
  // their columns come from.
  const std::string outer_text = s.line_text;
  // The frame to replay is already on the stack, so this depth includes it. A nested call goes to
  // depth + 1, and its own replay brings the count back before the loop tests it again.
  const std::size_t depth = table.expansions.size();
  ++table.expansion_depth;
  MacroResult result{};
  while (table.expansions.size() == depth) {
    std::optional<MacroLine> line = macro_next_line(table);
    if (!line) break;
    ctx_set_line_text(assembler.ctx, line->position.text);
    stmt_begin(assembler, line->entries);
    s.column = 0;
    s.indented = false;
    // The two counts mark where this line's own warnings and chunks begin, so that earlier ones
    // are not moved.
    const std::size_t warnings_before = assembler.warnings.size();
    const std::size_t chunks_before = assembler.chunks.size();
    result = process_statement(assembler);
    // Later passes report at a chunk's source: the body line, assembled at this statement.
    ChunkSourceStore& store = assembler.chunk_sources;
    for (std::size_t i = chunks_before; i < assembler.chunks.size(); ++i) {
      if (!assembler.chunks[i].has_source()) continue;
      const std::uint32_t index = assembler.chunks[i].source;
      KeptSource& source = store.sources[index];
      if (store.shown_file(source) != here.file || static_cast<std::int64_t>(store.shown_line(source)) != here.line)
        continue;
      // The place is edited as a copy and stored under its own id, so other sources that use the
      // old place are unaffected.
      SourcePlace place = store.places[source.place];
      place.file = store.file_id(store.last_body_file, line->position.file);
      place.line_offset = static_cast<std::uint64_t>(std::max<std::int64_t>(0, line->position.line)) - source.read_line;
      source.place = store.place_id(store.last_body_place, place);
      store.set_line_text(source, index, line->position.text);
    }
    for (std::size_t i = warnings_before; i < assembler.warnings.size(); ++i)
      rehome(assembler.warnings[i], line->position, here, static_cast<std::int64_t>(assembler.warnings[i].column));
    if (!result) {
      AsmDiagnostic diag = std::move(result).error();
      rehome(diag, line->position, here, s.column);
      // An error ends the expansion: its frame goes with the lines it still holds.
      if (table.expansions.size() == depth) macro_drop_frame(table);
      result = Err{std::move(diag)};
      break;
    }
  }
  // The error path breaks out instead of returning, so the depth, line position and line text are
  // restored either way.
  --table.expansion_depth;
  table.expansion_line = outer_line;
  ctx_set_line_text(assembler.ctx, outer_text);
  // The last body line's tokens must not be left for the caller to read as part of the call.
  stmt_begin_tokens(assembler, {});
  return result;
}

}  // namespace morvane
