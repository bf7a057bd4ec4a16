// Taking the text of a `!vesk { ... }` block from the source: whole from one line, or
// line by line until the brace that closes it, with Lua's own rules for strings and
// comments. A block written in a `!test` body is kept for the test instead of running.
#include <fmt/core.h>

#include "assembler/collect_body.hpp"
#include "assembler/script_hooks.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/test_collect.hpp"

namespace morvane {

namespace {

// The byte offset of character `column` (0-based) of a UTF-8 line, or the line's size.
std::size_t byte_offset_of_column(std::string_view line, std::uint64_t column) {
  std::size_t i = 0;
  for (std::uint64_t n = 0; n < column && i < line.size(); ++n) {
    ++i;
    while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

std::string_view without_line_ending(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string trim_right(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
    --end;
  return std::string(text.substr(0, end));
}

// A finished block: kept in the open `!test` body, or run now.
Result<void, AsmDiagnostic> finish_block(Assembler& assembler, std::string text, std::int64_t line_base,
                                         bool in_test_body) {
  if (in_test_body) {
    test_body_add_script(assembler, std::move(text), line_base);
    return {};
  }
  if (text.empty()) return {};
  return asm_run_vesk_script(assembler, text, vesk_block_location(assembler.ctx.session, line_base), line_base);
}

}  // namespace

std::string vesk_block_location(const SessionState& session, std::int64_t line) {
  return fmt::format("the !vesk block at {}:{}", ctx_current_file_name(session), line);
}

Result<void, AsmDiagnostic> vesk_block_start(Assembler& assembler, std::string_view line, std::size_t from,
                                             std::int64_t line_base) {
  line = without_line_ending(line);
  const std::size_t open = from < line.size() ? line.find('{', from) : std::string_view::npos;
  if (open == std::string_view::npos)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, "expected `{` after `!vesk`"))};
  const std::string_view rest = line.substr(open + 1);
  BraceScanState scan;
  const bool in_test_body = assembler.collect.kind == CollectKind::Test && assembler.test_open.has_value();
  stmt_discard_rest(assembler);
  if (auto close = scan_brace_block(rest, scan)) {
    return finish_block(assembler, trim_right(rest.substr(0, *close)), line_base, in_test_body);
  }
  // The block goes on over the following lines; the statement loop hands them to
  // vesk_block_text_line until the closing brace.
  assembler.vesk_collect = VeskCollect{std::string(rest) + "\n", scan, line_base, in_test_body};
  assembler.collect = CollectState{};
  assembler.collect.kind = CollectKind::Vesk;
  return {};
}

Result<void, AsmDiagnostic> vesk_block_text_line(Assembler& assembler, std::string_view line) {
  line = without_line_ending(line);
  VeskCollect& block = assembler.vesk_collect;
  auto close = scan_brace_block(line, block.scan);
  if (!close) {
    block.text.append(line);
    block.text.push_back('\n');
    return {};
  }
  block.text.append(line.substr(0, *close));
  VeskCollect done = std::exchange(assembler.vesk_collect, VeskCollect{});
  assembler.collect = CollectState{};
  if (done.in_test_body && assembler.test_open) {
    // The `!test` body that was being collected goes on after the script block.
    assembler.collect.kind = CollectKind::Test;
    assembler.collect.name = assembler.test_open->name;
    assembler.collect.braced = assembler.test_open->brace;
  }
  return finish_block(assembler, trim_right(done.text), done.line_base, done.in_test_body && assembler.test_open);
}

Result<void, AsmDiagnostic> vesk_block_line(Assembler& assembler) {
  std::string line = assembler.ctx.session.line_text;
  if (asm_in_expansion(assembler)) {
    // An expanded line has no source text of its own: rebuild it from its entries.
    line.clear();
    for (const LexToken& entry : stmt_rest_entries(assembler)) {
      if (!line.empty()) line.push_back(' ');
      line += entry.text;
    }
  }
  stmt_discard_rest(assembler);
  return vesk_block_text_line(assembler, line);
}

std::size_t vesk_line_offset(std::string_view line, std::uint64_t column) { return byte_offset_of_column(line, column); }

}  // namespace morvane
