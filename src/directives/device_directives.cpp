// DEVICE (TARGET), FORMAT, BANK and PAGE (SLOT): the machine the program is assembled for,
// the output format, and the mapping of 16K banks and 8K pages into the address space.
#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "context/device.hpp"
#include "directives/directives.hpp"

namespace morvane {

namespace {

constexpr std::int64_t kSlotSize = 8192;

bool device_pages_banks(Device device) { return device == Device::Zx128 || device == Device::ZxNext; }

AsmDiagnostic syntax_error(const Assembler& assembler, std::string detail = {}) {
  return asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, std::move(detail)));
}

// The next operand as a plain number, evaluated now: no operand or a parenthesised one is a
// syntax error.
Result<std::int64_t, AsmDiagnostic> plain_operand(Assembler& assembler) {
  std::vector<Token> source_order = stmt_rest_tokens(assembler);
  const TakenOperand operand = take_operand_from(assembler, source_order);
  if (operand.tokens.empty() || whole_parenthesised(operand.tokens)) return Err{syntax_error(assembler)};
  auto value = stmt_eval_operand(assembler);
  if (!value) return Err{std::move(value).error()};
  if (!*value) return Err{syntax_error(assembler)};
  return **value;
}

// A slot number 0..7; a negative one is out of range like one above 7, so that it can
// never index the slot table.
Result<std::int64_t, AsmDiagnostic> slot_operand(Assembler& assembler) {
  auto slot = plain_operand(assembler);
  if (!slot) return slot;
  if (*slot < 0 || *slot >= 8)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ValueOutOfRange, *slot))};
  return slot;
}

std::uint8_t bank_of_page_number(std::int64_t page) {
  const std::int64_t bank = page >> 1;
  return bank >= 255 ? std::uint8_t{255} : static_cast<std::uint8_t>(bank);
}

// The mapped bank is kept for the NEX file and gets its memory now, even if no byte lands in it.
void note_mapped_bank(Assembler& assembler, std::uint8_t bank) {
  image_header_add_bank(assembler.image_header, bank);
  (void)mem_bank_bytes_mut(assembler.emitter.memory, bank);
}

}  // namespace

Result<void, AsmDiagnostic> refuse_inside_section(const Assembler& assembler, std::string_view word) {
  if (assembler.sections.empty()) return {};
  AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::NotAllowedInSection, word));
  diag.help = fmt::format("close SECTION `{}` first", assembler.sections.back().name);
  return Err{std::move(diag)};
}

Result<std::int64_t, AsmDiagnostic> page_slot_operands(Assembler& assembler) {
  if (!stmt_accept_comma(assembler)) return Err{syntax_error(assembler, "expected `page <n>, <slot>`")};
  return slot_operand(assembler);
}

DirectiveResult directive_device(Assembler& assembler) {
  auto name = directive_read_name(assembler);
  if (!name) return Err{std::move(name).error()};
  select_device(asm_device_target(assembler), *name);
  return std::vector<DataItem>{};
}

DirectiveResult directive_format(Assembler& assembler) {
  // Format names such as `nex` and `sna` are directive words too; their spelling on the
  // line is the name, not the directive's display name.
  std::optional<std::string> written;
  if (const Token* next = stmt_peek(assembler); next != nullptr && next->kind == TokenKind::Directive)
    if (const LexToken* entry = stmt_peek_entry(assembler); entry != nullptr && !entry->text.empty())
      written = entry->text;
  auto name = directive_read_name(assembler);
  if (!name) return Err{std::move(name).error()};
  if (auto chosen = select_output_format(asm_device_target(assembler), written.value_or(*name)); !chosen)
    return Err{std::move(chosen).error()};
  return std::vector<DataItem>{};
}

DirectiveResult directive_bank(Assembler& assembler) {
  if (auto refused = refuse_inside_section(assembler, "BANK"); !refused) return Err{std::move(refused).error()};
  auto n = plain_operand(assembler);
  if (!n) return Err{std::move(n).error()};
  const SelectedDevice& device = assembler.settings.device;
  if (!device_pages_banks(device.kind()))
    return Err{
        asm_error_at(assembler, AsmError::make(AsmErrorKind::NotSupportedOnDevice, "bank", device.name()))};
  const DeviceGeometry& geometry = device.geometry();
  const std::int64_t bank_count = geometry.page_count / (16384 / geometry.page_size);
  if (*n < 0 || *n >= bank_count)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidValue, fmt::format("bank {}", *n)))};

  const auto bank = static_cast<std::uint8_t>(*n);
  SessionState& session = assembler.ctx.session;
  note_mapped_bank(assembler, bank);
  session.bank = bank;
  const auto low_page = static_cast<std::uint16_t>(2 * *n);
  session.slot_pages[6] = low_page;
  session.slot_pages[7] = static_cast<std::uint16_t>(low_page + 1);

  std::int64_t address = 0xC000;
  if (stmt_accept_comma(assembler)) {
    if (device.kind() == Device::Zx128)
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::BankTakesNoSlot, device.name()))};
    auto slot = slot_operand(assembler);
    if (!slot) return Err{std::move(slot).error()};
    const auto first = static_cast<std::size_t>(*slot & 6);
    session.slot_pages[first] = low_page;
    session.slot_pages[first + 1] = static_cast<std::uint16_t>(low_page + 1);
    address = *slot * kSlotSize;
  } else if (device.kind() != Device::Zx128) {
    // On the Next a bank without a slot is only made visible at $C000; code goes on where it was.
    return std::vector<DataItem>{};
  }
  origin_at(assembler, address);
  return std::vector<DataItem>{};
}

DirectiveResult directive_page(Assembler& assembler) {
  if (auto refused = refuse_inside_section(assembler, "PAGE"); !refused) return Err{std::move(refused).error()};
  const SelectedDevice& device = assembler.settings.device;
  if (!device_pages_banks(device.kind()))
    return Err{
        asm_error_at(assembler, AsmError::make(AsmErrorKind::NotSupportedOnDevice, "page", device.name()))};
  if (device.kind() != Device::ZxNext)
    asm_warn(assembler, AsmError::make(AsmErrorKind::DeviceHasNoPages, device.name()), "use `bank`");

  SessionState& session = assembler.ctx.session;
  if (const Token* next = stmt_peek(assembler); next != nullptr && next->kind == TokenKind::Question) {
    (void)stmt_next_token(assembler);
    auto slot = page_slot_operands(assembler);
    if (!slot) return Err{std::move(slot).error()};
    session.unknown_page_slots[static_cast<std::size_t>(*slot)] = true;
    return std::vector<DataItem>{};
  }

  auto n = plain_operand(assembler);
  if (!n) return Err{std::move(n).error()};
  if (*n < 0 || *n >= device.geometry().page_count)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidValue, fmt::format("page {}", *n)))};
  auto slot = page_slot_operands(assembler);
  if (!slot) return Err{std::move(slot).error()};

  session.slot_pages[static_cast<std::size_t>(*slot)] = static_cast<std::uint16_t>(*n);
  note_mapped_bank(assembler, bank_of_page_number(*n));
  origin_at(assembler, *slot * kSlotSize);
  return std::vector<DataItem>{};
}

}  // namespace morvane
