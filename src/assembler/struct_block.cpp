// The closers of ENUM and STRUCT blocks and the member list of a STRUCT definition.
#include "assembler/struct_block.hpp"

#include "assembler/statement_cursor.hpp"

namespace morvane {

// Turns the block held in `assembler.collect` into symbol-table entries. While a STRUCT body is
// read, its members go one by one into the stored definition, and the closer then records the
// offset reached as the size. Both closers first check that their own kind of block is open, and
// reset the collect state only after the closing token was taken, so a failed read leaves the
// block open.
std::uint64_t struct_member_size(const StructMember& member) {
  switch (member.kind) {
    case StructMemberKind::Byte: return 1;
    case StructMemberKind::Word: return 2;
    case StructMemberKind::Block: break;
  }
  return static_cast<std::uint64_t>(member.block_size);
}

Result<void, AsmDiagnostic> enum_end(Assembler& assembler) {
  if (assembler.collect.kind != CollectKind::Enum)
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndeWithoutEnum))};
  auto closer = stmt_next_token(assembler);
  if (!closer) return Err{std::move(closer).error()};
  assembler.collect = CollectState{};
  return {};
}

Result<void, AsmDiagnostic> struct_end(Assembler& assembler) {
  if (assembler.collect.kind != CollectKind::Struct)
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndsWithoutStruct))};
  // The name comes from the collect state, so the key is built before the reset below.
  const std::string key = fold(assembler.ctx, module_qualify_name(assembler.ctx.session, assembler.collect.name));
  // The running offset is kept in the counter; the size is what it reached.
  assembler.ctx.symbols.struct_sizes[key] = assembler.collect.counter;
  auto closer = stmt_next_token(assembler);
  if (!closer) return Err{std::move(closer).error()};
  assembler.collect = CollectState{};
  return {};
}

void struct_add_member(Assembler& assembler, std::string_view struct_name, const std::string& member_name,
                       StructMemberKind kind, std::uint64_t block_size) {
  const auto resolved = struct_resolve_in_scope(assembler.ctx, struct_name);
  if (!resolved) return;
  auto found = assembler.ctx.symbols.struct_definitions.find(*resolved);
  if (found == assembler.ctx.symbols.struct_definitions.end()) return;
  StructDefinition& definition = found->second;
  // Only a block stores its size. BYTE and WORD store 0, since struct_member_size gets 1 or 2 from
  // the kind alone.
  const auto size = kind == StructMemberKind::Block ? static_cast<std::int64_t>(block_size) : std::int64_t{0};
  // A repeated name keeps its place in the list, so the positions in `member_index` stay valid and
  // the instance values keep their order.
  if (auto same = definition.member_index.find(member_name); same != definition.member_index.end()) {
    StructMember& member = definition.members[same->second];
    member.kind = kind;
    member.block_size = size;
    return;
  }
  // The position is the list's length before the push, so the index entry has to be made first:
  // the first member gets 0.
  definition.member_index.emplace(member_name, definition.members.size());
  definition.members.push_back(StructMember{member_name, kind, size});
}

AsmDiagnostic struct_member_size_error(const Assembler& assembler, const std::string& member) {
  AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidStructMemberSize, member));
  diag.help = "a member is `BYTE`, `WORD`, `DS <count>`, a STRUCT type, or a name with a size suffix "
              "(`name.b`, `name.w`)";
  return diag;
}

}  // namespace morvane
