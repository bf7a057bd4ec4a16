// `!assert`, `!debug` and `!watch` keep their line's text for a debugger; MODULE,
// LIBRARY and ENDMODULE leave markers. Nothing here evaluates or emits anything.
#include "directives/sld_directives.hpp"

#include <algorithm>

#include "assembler/statement_cursor.hpp"
#include "context/device.hpp"
#include "lex/names.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The line up to its comment: the first `;` outside quotes. A `'` opens a quotation only
// when another `'` follows on the line, so the shadow register af' opens none.
std::string_view without_comment(std::string_view line) {
  // Holds the quote character that is open, or 0 outside quotes. Only the same character closes
  // it, so in `"it's; on"` neither the `'` nor the `;` ends anything and the text stays whole.
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == ';') return line.substr(0, i);
    if (c == '"') {
      quote = c;
    } else if (c == '\'' && line.find('\'', i + 1) != std::string_view::npos) {
      quote = c;
    }
  }
  return line;
}

// Fills in place, address, page and section for the current statement. `data` and `kind` are left
// for the caller, which must set both before the record is appended.
LineRecord record_here(const Assembler& assembler) {
  const SessionState& s = assembler.ctx.session;
  LineRecord record;
  record.file = ctx_current_file_name(s);
  record.definition_file = record.file;
  record.line = ctx_current_line(s);
  record.definition_line = record.line;
  record.address = s.location;
  record.page = sld_page_of_address(assembler, s.location);
  // The newest section counts as the current one: with three sections the index is 2. With none,
  // the field keeps its default, since the subtraction would wrap.
  if (!assembler.sections.empty()) record.section = static_cast<std::uint16_t>(assembler.sections.size() - 1);
  return record;
}

}  // namespace

std::int64_t sld_page_of_address(const Assembler& assembler, std::int64_t address) {
  const SessionState& s = assembler.ctx.session;
  // Bits 13 to 15 pick one of eight 8K slots: 0xC000 gives 6. The unsigned cast and the mask keep
  // the index within 0 to 7, even for a negative address or one past 0xFFFF.
  const auto slot = static_cast<std::size_t>((static_cast<std::uint64_t>(address) >> 13) & 7);
  if (s.unknown_page_slots[slot]) return -1;
  const DeviceGeometry& geometry = assembler.settings.device.geometry();
  const std::int64_t page = s.slot_pages[slot];
  if (geometry.page_size == 8192) return page;
  // `slot_pages` counts in 8K pages; for other page sizes two of them share one number, so pages
  // 10 and 11 both give 5. Pages from 510 up give 255.
  return page < 510 ? page >> 1 : 255;
}

std::string sld_annotation_text(std::string_view line, std::size_t start, std::string_view display) {
  // A `start` past the end is clamped, as `substr` would throw; the result is then just `display`.
  std::string_view text = without_comment(line.substr(std::min(start, line.size())));
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '!') text.remove_prefix(1);
  // Drops the directive word however it was spelled (ASSERT, !assert, assert).
  std::string_view word = display;
  if (!word.empty() && word.front() == '!') word.remove_prefix(1);
  // The word is dropped by its length in characters, not by comparing letters, so its case doesn't
  // matter. For `!WATCH x`, five characters go and ` x` remains, whose leading blank separates it
  // from `display`.
  const std::size_t drop = utf8_byte_offset(text, utf8_length(word));
  text.remove_prefix(std::min(drop, text.size()));
  return std::string(display) + std::string(text);
}

void sld_annotation_directive(Assembler& assembler, DirectiveKind kind) {
  const std::string display(directive_kind_to_string(kind));
  const SessionState& s = assembler.ctx.session;
  const std::size_t start =
      utf8_byte_offset(s.line_text, static_cast<std::size_t>(std::max<std::int64_t>(0, s.column)));
  std::string text = sld_annotation_text(s.line_text, start, display);
  // The operands are discarded unparsed on both paths below, so a malformed expression raises no
  // error here.
  stmt_discard_rest(assembler);

  if (asm_wants_line_records(assembler)) {
    LineRecord record = record_here(assembler);
    record.data = std::move(text);
    record.kind = SldRecordKind::Annotation;
    assembler.line_records.push_back(std::move(record));
    return;
  }
  if (assembler.sld_ignored_warned) return;
  assembler.sld_ignored_warned = true;
  asm_warn(assembler, AsmError::make(AsmErrorKind::IgnoredWithoutSld, display), "name one with `--sld <file>`");
}

void sld_module_marker(Assembler& assembler, std::string_view marker) {
  // Narrower than the test for annotations: with object output and no SLD path, annotations are
  // recorded but markers are not.
  if (assembler.sld_path.empty()) return;
  LineRecord record = record_here(assembler);
  record.data = ",,," + std::string(marker);
  record.kind = SldRecordKind::Label;
  assembler.line_records.push_back(std::move(record));
}

DirectiveResult directive_assert(Assembler& assembler) {
  sld_annotation_directive(assembler, DirectiveKind::Assert);
  return std::vector<DataItem>{};
}

DirectiveResult directive_debug(Assembler& assembler) {
  sld_annotation_directive(assembler, DirectiveKind::Debug);
  return std::vector<DataItem>{};
}

DirectiveResult directive_watch(Assembler& assembler) {
  sld_annotation_directive(assembler, DirectiveKind::Watch);
  return std::vector<DataItem>{};
}

}  // namespace morvane
