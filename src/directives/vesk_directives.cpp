#include "directives/vesk_directives.hpp"

#include "assembler/include_file.hpp"
#include "assembler/script_hooks.hpp"
#include "assembler/statement_cursor.hpp"

namespace morvane {

namespace {

// `!vesk "name.vesk"`: the file found as INCLUDE finds files, run with the name as
// written as its origin.
DirectiveResult vesk_file(Assembler& assembler, const std::string& name) {
  auto path = resolve_source_file(assembler, name);
  if (!path) return Err{std::move(path).error()};
  auto text = read_source_text(assembler.documents, *path);
  if (!text) return Err{std::move(text).error()};
  stmt_reject_trailing_tokens(assembler);
  if (auto ran = vesk_run_script_file(assembler, include_display_path(*path), name, *text); !ran)
    return Err{std::move(ran).error()};
  return std::vector<DataItem>{};
}

// The source line the block is read from, and where the directive word starts in it.
// A line of a macro expansion has no source text of its own; it is rebuilt from its entries.
std::pair<std::string, std::size_t> block_line(Assembler& assembler) {
  const SessionState& s = assembler.ctx.session;
  if (!asm_in_expansion(assembler))
    return {s.line_text, vesk_line_offset(s.line_text, static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.column)))};
  std::string line = "!vesk";
  for (const LexToken& entry : stmt_rest_entries(assembler)) line += " " + entry.text;
  return {line, 0};
}

}  // namespace

DirectiveResult directive_vesk(Assembler& assembler) {
  const std::int64_t line = ctx_current_line(assembler.ctx.session);
  assembler.script_block_origin = static_cast<std::uint64_t>(std::max<std::int64_t>(0, line));
  const Token* next = stmt_peek(assembler);
  if (next != nullptr && next->is(TokenKind::Str) && vesk_names_script_file(next->text)) {
    const std::string name = next->text;
    (void)stmt_next_token(assembler);
    return vesk_file(assembler, name);
  }
  const auto [text, from] = block_line(assembler);
  if (auto started = vesk_block_start(assembler, text, from, line); !started) return Err{std::move(started).error()};
  return std::vector<DataItem>{};
}

}  // namespace morvane
