/*
 * Opens and closes a block whose code is assembled for one address while its bytes stay in the
 * running output. Opening refuses a nested block or an active relocation path, reads the address
 * and the optional page, then stores a VirtualBlock in the session and moves the location counter.
 * The block is stored after the operands have passed, so a refused operand leaves no block open.
 * Closing is handed to virtual_end.
 */
#include "directives/virtual_directives.hpp"

#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/virtual_block.hpp"
#include "context/device.hpp"
#include "directives/directives.hpp"

namespace morvane {

namespace {

// The operand comes back in two layers: a failed evaluation passes its own error on, while an
// operand that is simply absent becomes InvalidExpression.
Result<std::int64_t, AsmDiagnostic> required_operand(Assembler& assembler) {
  auto value = stmt_eval_operand(assembler);
  if (!value) return Err{std::move(value).error()};
  if (!*value) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression))};
  return **value;
}

}  // namespace

DirectiveResult directive_virtual(Assembler& assembler) {
  SessionState& s = assembler.ctx.session;
  if (s.virtual_block) {
    AsmDiagnostic diag = asm_error_at(assembler, AsmError(AsmErrorKind::NestedVirtual));
    diag.help = "close the outer block before opening another";
    return Err{std::move(diag)};
  }
  if (!assembler.reloc_path.empty()) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::VirtualWithReloc))};
  // The brace is taken before the operands, so it is not left over for the address or page
  // expression.
  const bool brace = take_trailing_brace(assembler);

  auto address_value = required_operand(assembler);
  if (!address_value) return Err{std::move(address_value).error()};
  // The mask keeps the low 16 bits: 0x18000 becomes 0x8000 and -1 becomes 0xFFFF.
  const std::int64_t address = org_range_warning(asm_device_target(assembler), *address_value) & 0xFFFF;

  BankEntry target;  // no page argument
  if (stmt_accept_comma(assembler)) {
    const SelectedDevice& device = assembler.settings.device;
    const Device kind = device.kind();
    if (kind == Device::Zx16 || kind == Device::Zx48 || kind == Device::Generic)
      return Err{asm_error_at(assembler,
                              AsmError::make(AsmErrorKind::NotSupportedOnDevice, "virtual", device.name()))};
    // zx128 and an unknown device go on with their 16K banks counted as pages.
    if (kind != Device::ZxNext)
      asm_warn(assembler, AsmError::make(AsmErrorKind::DeviceHasNoPages, device.name()), "use `bank`");
    if (stmt_peek_token_is(assembler, Token::question())) {
      (void)stmt_next_token(assembler);
      target.kind = BankKind::Runtime;  // any page
    } else {
      auto page_value = required_operand(assembler);
      if (!page_value) return Err{std::move(page_value).error()};
      const std::int64_t count = device.geometry().page_count;
      // The check runs on the 64-bit value, before the cast to uint16_t below; otherwise 65536
      // would wrap to page 0.
      if (*page_value < 0 || *page_value >= count) {
        AsmDiagnostic diag = asm_error_at(
            assembler, AsmError::make(AsmErrorKind::InvalidValue, fmt::format("page {}", *page_value)));
        diag.help = fmt::format("`{}` has {} pages, 0..{}", device.name(), count, count - 1);
        return Err{std::move(diag)};
      }
      target = BankEntry{BankKind::Page, static_cast<std::uint16_t>(*page_value)};
    }
  }

  // A label written alone on the line before takes the address before the move.
  ctx_bind_pending_label(assembler.ctx);
  // Raised before it is copied, so the block's number counts the block itself. The error returns
  // above use up no number.
  ++s.virtual_count;
  VirtualBlock block;
  block.file = ctx_current_file_name(s);
  block.line = ctx_current_line(s);
  block.address = address;
  block.target = target;
  block.block_number = s.virtual_count;
  block.braced = brace;
  s.virtual_block = std::move(block);
  // Only the location counter moves: the bytes go on where the output was going.
  s.location = address;
  stmt_reject_trailing_tokens(assembler);
  return std::vector<DataItem>{};
}

DirectiveResult directive_endvirtual(Assembler& assembler) {
  // An error from virtual_end is passed on; on success the empty list adds no data.
  if (auto ended = virtual_end(assembler); !ended) return Err{std::move(ended).error()};
  return std::vector<DataItem>{};
}

}  // namespace morvane
