// STRUCT instances: one value per member, a `.member` label per member, one row of data.
#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"
#include "assembler/struct_block.hpp"

namespace morvane {

namespace {

// A block member larger than this cannot be written anywhere in the address space.
constexpr std::uint64_t kMaxInstanceBlock = 65536;

// Reads one operand and turns it into the member's data item. A block takes a single byte value
// that is repeated over its whole length: a `DS 4` member given 7 becomes a Fill of four 7s.
Result<DataItem, AsmDiagnostic> member_value(Assembler& assembler, const StructMember& member) {
  switch (member.kind) {
    case StructMemberKind::Byte: return stmt_operand_item(assembler, OperandKind::Byte, &range_error_value);
    case StructMemberKind::Word: return stmt_operand_item(assembler, OperandKind::Word, &range_error_word);
    case StructMemberKind::Block: break;
  }
  const std::uint64_t size = struct_member_size(member);
  // The size is checked before it is narrowed to 32 bits, which could otherwise cut it to a small
  // count. The limit itself passes: 65536 is accepted, 65537 is not.
  if (size > kMaxInstanceBlock)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::BlockSizeOutOfRange, size))};
  auto fill = stmt_operand_item(assembler, OperandKind::Byte, &range_error_value);
  if (!fill) return fill;
  const auto count = static_cast<std::uint32_t>(size);
  if (const auto* byte = std::get_if<item::Byte>(&fill.value())) return DataItem{item::Fill{count, byte->value}};
  // What is not yet a plain byte keeps its expression and is filled in by count. This relies on a
  // byte operand being either item::Byte or item::Value, as `std::get` throws on anything else.
  auto& value = std::get<item::Value>(fill.value());
  return DataItem{item::FillExpr{std::move(value.operand), count}};
}

// Sizes come from the item's type, count or width, so an operand whose value is still open can be
// measured too. Types not named here count as 0 and would not move the next member's label.
std::uint64_t item_size(const DataItem& item) {
  return std::visit(
      [](const auto& i) -> std::uint64_t {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, item::Byte>) return 1;
        if constexpr (std::is_same_v<T, item::Word>) return 2;
        if constexpr (std::is_same_v<T, item::Fill> || std::is_same_v<T, item::FillExpr> ||
                      std::is_same_v<T, item::Skip>)
          return i.count;
        if constexpr (std::is_same_v<T, item::Value>) return i.width == ValueWidth::Byte ? 1 : 2;
        if constexpr (std::is_same_v<T, item::Relative>) return 1;
        return 0;
      },
      item);
}

}  // namespace

Result<std::vector<DataItem>, AsmDiagnostic> struct_instance(Assembler& assembler, const std::string& qualified) {
  SymbolTables& symbols = assembler.ctx.symbols;
  // Tested before the definition is looked up. The rest of the statement is dropped, so its values
  // cause no follow-up errors.
  if (symbols.failed_structs.count(qualified)) {
    stmt_discard_rest(assembler);
    return std::vector<DataItem>{};
  }
  SessionState& s = assembler.ctx.session;
  const std::int64_t start = s.location;
  // Read once before the loop, so that the labels of one instance are all filed under the same
  // scope.
  const std::string scope = ctx_scope_prefix(assembler.ctx);
  const StructDefinition* definition = struct_find_definition(assembler.ctx, qualified);
  if (definition == nullptr) return std::vector<DataItem>{};
  // A copy, because the loop changes the symbol tables while it walks the members.
  const std::vector<StructMember> members = definition->members;

  std::vector<DataItem> items;
  std::uint64_t written = 0;
  // The member labels are defined at their own addresses; the location goes back to the
  // instance's start whatever happens, since the items are written from there.
  auto fail = [&](AsmDiagnostic diag) -> Result<std::vector<DataItem>, AsmDiagnostic> {
    s.location = start;
    return Err{std::move(diag)};
  };
  for (std::size_t i = 0; i < members.size(); ++i) {
    const StructMember& member = members[i];
    // Each label gets the start plus the bytes of the members before it. An instance at 0x8000
    // with a byte, a word and a 4-byte block has its labels at 0x8000, 0x8001 and 0x8003.
    s.location = static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + written);
    const std::string label = "." + member.name;
    // The label is defined before the value is read, so a member whose value fails still leaves
    // its label behind.
    if (auto defined = define_label(assembler, label); !defined) return fail(std::move(defined).error());
    const std::string member_label = ctx_qualify_name(assembler.ctx, label);
    symbols.struct_instances[scope].push_back(member_label);
    assembler.pending_labels.push_back(member_label);
    auto value = member_value(assembler, member);
    if (!value) return fail(std::move(value).error());
    written += item_size(*value);
    items.push_back(std::move(value).value());
    // A comma is required between two values but not taken after the last one; anything left there
    // goes to the trailing-token check below.
    if (i + 1 < members.size()) {
      if (auto comma = stmt_expect_token(assembler, Token::punct(Punct::Comma)); !comma)
        return fail(std::move(comma).error());
    }
  }
  s.location = start;
  stmt_reject_trailing_tokens(assembler);
  return items;
}

Result<void, AsmDiagnostic> struct_instance_statement(Assembler& assembler, const std::string& qualified) {
  auto items = struct_instance(assembler, qualified);
  if (!items) return Err{std::move(items).error()};
  // The location is back at the instance's start here, so the items begin at the address of the
  // first member's label.
  return emit_items_here(assembler, std::move(items).value());
}

}  // namespace morvane
