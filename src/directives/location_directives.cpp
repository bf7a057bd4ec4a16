// ORG, ALIGN, DS (BLOCK), RS and LINE: the directives that move or pad the location
// counter or renumber the reported lines.
#include <algorithm>

#include "assembler/constant_readers.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "context/align_padding.hpp"
#include "context/device.hpp"
#include "directives/directives.hpp"

namespace morvane {

namespace {

AsmError block_size_error(std::int64_t value) {
  return AsmError::make(AsmErrorKind::BlockSizeOutOfRange, value);
}

// Whether the next operand of the statement reads `$`, without taking it.
bool next_operand_reads_location(Assembler& assembler) {
  std::vector<Token> source_order = stmt_rest_tokens(assembler);
  const TakenOperand operand = take_operand_from(assembler, source_order);
  return token_list_uses_current_address(operand.tokens);
}

// The optional ", fill" of ALIGN and DS: 0 when absent; a value outside a byte warns
// and keeps its low 8 bits.
Result<std::uint8_t, AsmDiagnostic> optional_fill_byte(Assembler& assembler) {
  if (!stmt_accept_comma(assembler)) return std::uint8_t{0};
  auto fill = stmt_eval_u8(assembler);
  if (!fill) return Err{std::move(fill).error()};
  return static_cast<std::uint8_t>(*fill & 0xFF);
}

// DS and RS read their count the same way: the `$` flag first, then the count.
Result<std::int64_t, AsmDiagnostic> block_count(Assembler& assembler) {
  assembler.flags.reads_location = next_operand_reads_location(assembler);
  return stmt_eval_block_count(assembler);
}

}  // namespace

void origin_at(Assembler& assembler, std::int64_t address) {
  // The first ORG gives the image its origin unless the settings named one.
  if (!assembler.first_org && assembler.origin == 0) {
    assembler.origin = static_cast<std::uint64_t>(address) & 0xFFFF;
    assembler.emitter.memory.origin = static_cast<std::uint16_t>(address & 0xFFFF);
  }
  assembler.org_seen = true;
  assembler.org_in_module = !assembler.ctx.session.modules.empty();
  if (!assembler.first_org) assembler.first_org = static_cast<std::uint64_t>(address);
  // A label written alone on the line before takes the address before the move.
  ctx_bind_pending_label(assembler.ctx);
  assembler.emitter.memory.emit_address = address;
  assembler.ctx.session.location = address;
}

DirectiveResult directive_org(Assembler& assembler) {
  // Sections place their own code; an ORG would fight them.
  if (!assembler.sections.empty())
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::OrgInsideSection))};
  auto value = stmt_eval_operand(assembler);
  if (!value) return Err{std::move(value).error()};
  if (!*value) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression))};
  const std::int64_t address = org_range_warning(asm_device_target(assembler), **value);

  origin_at(assembler, address);
  stmt_reject_trailing_tokens(assembler);
  return std::vector<DataItem>{};
}

DirectiveResult directive_align(Assembler& assembler) {
  auto requested = stmt_eval_int_range(assembler, 1, 32769, &block_size_error);
  if (!requested) return Err{std::move(requested).error()};
  const std::int64_t n = *requested;
  std::int64_t boundary = 1;
  while (boundary < n) boundary <<= 1;
  if (boundary != n) asm_warn_plain(assembler, AsmError::make(AsmErrorKind::AlignNotPowerOfTwo, n, boundary));
  auto fill = optional_fill_byte(assembler);
  if (!fill) return Err{std::move(fill).error()};

  assembler.flags.align = static_cast<std::uint64_t>(boundary);
  const std::int64_t pad = align_padding(assembler.ctx.session.location, boundary);
  // The fill is made even when nothing is padded: its chunk carries the boundary, so
  // the padding can be worked out again when the code moves.
  std::vector<DataItem> items;
  items.emplace_back(item::Fill{static_cast<std::uint32_t>(pad), *fill});
  return items;
}

DirectiveResult directive_ds(Assembler& assembler) {
  auto count = block_count(assembler);
  if (!count) return Err{std::move(count).error()};
  auto fill = optional_fill_byte(assembler);
  if (!fill) return Err{std::move(fill).error()};
  std::vector<DataItem> items;
  items.emplace_back(item::Fill{static_cast<std::uint32_t>(*count), *fill});
  return items;
}

DirectiveResult directive_rs(Assembler& assembler) {
  auto count = block_count(assembler);
  if (!count) return Err{std::move(count).error()};
  std::vector<DataItem> items;
  items.emplace_back(item::Skip{static_cast<std::uint32_t>(*count)});
  return items;
}

DirectiveResult directive_line(Assembler& assembler) {
  auto value = stmt_eval_operand(assembler);
  if (!value) return Err{std::move(value).error()};
  if (!*value) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression))};
  if (auto comma = stmt_expect_token(assembler, Token::punct(Punct::Comma)); !comma)
    return Err{std::move(comma).error()};
  auto name = directive_read_name(assembler);
  if (!name) return Err{std::move(name).error()};

  SessionState& session = assembler.ctx.session;
  // Lines replayed by REP or a macro keep the numbering of their definition.
  const bool in_expansion = asm_in_expansion(assembler);
  if (!in_expansion && !session.line_overrides.empty() && !session.line_numbers.empty()) {
    LineOverride& top = session.line_overrides.back();
    top.file = std::move(*name);
    top.offset = **value - session.line_numbers.back() - 1;
  }
  stmt_reject_trailing_tokens(assembler);
  return std::vector<DataItem>{};
}

}  // namespace morvane
