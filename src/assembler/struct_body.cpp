// ENUM, STRUCT and INTERFACE bodies: every statement declares members or lists names
// until the block's closer.
#include <fmt/core.h>

#include "assembler/collect_body.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/struct_block.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

using BodyResult = Result<void, AsmDiagnostic>;

// The next token as written on the line, for messages that quote it.
std::string next_as_written(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr) return {};
  // The line's own spelling is preferred; the token's display form stands in when there is no
  // entry or its text is empty.
  if (const LexToken* entry = stmt_peek_entry(assembler); entry != nullptr && !entry->text.empty()) return entry->text;
  return token_display(*next);
}

bool next_is_directive(Assembler& assembler, DirectiveKind kind) {
  const Token* next = stmt_peek(assembler);
  return next != nullptr && next->is_directive(kind);
}

// A `}` closes the body only when the block was opened with a brace; otherwise it is read as part
// of a member statement.
bool next_is_brace_closer(Assembler& assembler) {
  return assembler.collect.braced && stmt_peek_token_is(assembler, Token::punct(Punct::RBrace));
}

// Each member becomes a constant such as `S.x`, holding an offset for STRUCT and a value for ENUM.
// Callers define it before they touch the member list or advance the counter, so a refused name
// leaves both as they were for that member.
BodyResult define_member_constant(Assembler& assembler, const std::string& name, std::int64_t value) {
  return ctx_define_from_text(assembler.ctx, name, ExprValue(value));
}

// --- STRUCT -------------------------------------------------------------------------------

std::int64_t offset_plus(std::int64_t offset, std::uint64_t size) {
  // Adds as unsigned, because signed overflow would be undefined; a sum past the range wraps
  // around.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) + size);
}

// `name DS count`: a block of count bytes.
BodyResult add_reserved_member(Assembler& assembler, const std::string& member) {
  auto count = stmt_eval_operand(assembler);
  if (!count) return Err{std::move(count).error()};
  // An operand that yields no value is an error here, as the offset of the next member depends on
  // the count. The `=` of an ENUM member just ignores such an operand.
  if (!*count) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression))};
  const std::int64_t k = **count;
  // Rejecting zero and negative counts also keeps the casts to unsigned below from turning a
  // negative count into a huge size.
  if (k < 1) {
    AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::ValueOutOfRange, k));
    diag.help = fmt::format("`{} DS {}` reserves no bytes. A member is at least one byte", member, k);
    return Err{std::move(diag)};
  }
  CollectState& c = assembler.collect;
  // The constant takes the offset before it is advanced: with the counter at 3, `buf DS 4` in S
  // defines `S.buf` as 3 and leaves the counter at 7.
  if (auto defined = define_member_constant(assembler, fmt::format("{}.{}", c.name, member), c.counter); !defined)
    return defined;
  struct_add_member(assembler, c.name, member, StructMemberKind::Block, static_cast<std::uint64_t>(k));
  c.counter = offset_plus(c.counter, static_cast<std::uint64_t>(k));
  stmt_reject_trailing_tokens(assembler);
  return {};
}

// `name Type`: the members of another STRUCT, copied in under `name.`.
BodyResult add_struct_typed_member(Assembler& assembler, const std::string& member, const std::string& type) {
  CollectState& c = assembler.collect;
  const auto self = struct_resolve_in_scope(assembler.ctx, c.name);
  const auto resolved = struct_resolve_in_scope(assembler.ctx, type);
  // The resolved names are compared, not the written ones, so another spelling that resolves to
  // the enclosing STRUCT is caught too.
  if (self == resolved)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::StructContainsItself, c.name))};
  // A name that does not resolve and one that resolves without a definition both end in the same
  // unknown-type diagnostic.
  const StructDefinition* definition = resolved ? struct_find_definition(assembler.ctx, *resolved) : nullptr;
  if (definition == nullptr) {
    AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::UnknownMemberType, type));
    diag.help = "a STRUCT type must be defined above the member that uses it";
    return Err{std::move(diag)};
  }
  // A copy: adding members to this STRUCT must not disturb the list being read.
  const std::vector<StructMember> inner = definition->members;
  // The member's own name marks the start of the nested part and shares its offset with the first
  // inner member. With the counter at 4 and `pos Point`, where Point holds a byte x and a word y,
  // `S.pos` and `S.pos.x` are 4, `S.pos.y` is 5 and the counter ends at 7.
  if (auto defined = define_member_constant(assembler, fmt::format("{}.{}", c.name, member), c.counter); !defined)
    return defined;
  std::int64_t running = c.counter;
  for (const StructMember& part : inner) {
    // One pass over the list is enough at any depth: the inner STRUCT's own nested members were
    // already flattened into it under dotted names in the same way.
    const std::string name = member + "." + part.name;
    if (auto defined = define_member_constant(assembler, fmt::format("{}.{}", c.name, name), running); !defined) {
      // The parts before the failing one are already in the member list, so the counter has to
      // include them.
      c.counter = running;
      return defined;
    }
    struct_add_member(assembler, c.name, name, part.kind, static_cast<std::uint64_t>(part.block_size));
    running = offset_plus(running, struct_member_size(part));
  }
  c.counter = running;
  return {};
}

// `name BYTE`, `name WORD`, `name.b`, `name.w`: the size word decides.
BodyResult add_sized_member(Assembler& assembler, const std::string& written, const std::string& size_word) {
  CollectState& c = assembler.collect;
  // The suffix is cut off, so `hp.w` declares `hp`. Without a dot `find` gives npos and `substr`
  // keeps the whole name.
  const std::string name = written.substr(0, written.find('.'));
  if (auto defined = define_member_constant(assembler, fmt::format("{}.{}", c.name, name), c.counter); !defined)
    return defined;
  // Lowering the case lets `name.W` and `name.w` mean the same size.
  const std::string word = utf8_to_lower(size_word);
  StructMemberKind kind = StructMemberKind::Byte;
  if (word == "b" || word == "db" || word == "defb" || word == "byte") {
    kind = StructMemberKind::Byte;
  } else if (word == "w" || word == "dw" || word == "defw" || word == "word") {
    kind = StructMemberKind::Word;
  } else {
    return Err{struct_member_size_error(assembler, written)};
  }
  struct_add_member(assembler, c.name, name, kind, 0);
  c.counter = offset_plus(c.counter, kind == StructMemberKind::Byte ? 1 : 2);
  return {};
}

// Takes the member's name, then lets the next token choose the form. A DB, DW or DS directive or a
// type name wins over a size suffix in the name: `x.w` followed by a DB directive declares `x` as
// one byte. Only when none of these follows does the suffix decide.
BodyResult struct_member_statement(Assembler& assembler) {
  if (next_is_directive(assembler, DirectiveKind::Ends) || next_is_directive(assembler, DirectiveKind::End) ||
      next_is_brace_closer(assembler))
    return struct_end(assembler);
  // The text is taken before the name is read, because a peek afterwards would show the token
  // behind it.
  const std::string shown = next_as_written(assembler);
  const auto member = stmt_next_name_or_text(assembler);
  if (!member) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidStructMemberName, shown))};

  const Token* type = stmt_peek(assembler);
  std::string size_word;
  if (type != nullptr && type->is_directive(DirectiveKind::Db)) {
    (void)stmt_next_token(assembler);
    size_word = "b";
  } else if (type != nullptr && type->is_directive(DirectiveKind::Dw)) {
    (void)stmt_next_token(assembler);
    size_word = "w";
  } else if (type != nullptr && type->is_directive(DirectiveKind::Ds)) {
    (void)stmt_next_token(assembler);
    return add_reserved_member(assembler, *member);
  } else if (type != nullptr && type->is(TokenKind::Identifier)) {
    // Copied before the token is taken, since `type` points at that very token.
    const std::string type_name = type->text;
    (void)stmt_next_token(assembler);
    return add_struct_typed_member(assembler, *member, type_name);
  } else if (const auto dot = member->find('.');
             dot != std::string::npos && member->find('.', dot + 1) == std::string::npos) {
    // Only a name with exactly one dot is split here, so `hp.w` gives `w`, while `a.b.c` falls
    // through to the branches below.
    size_word = member->substr(dot + 1);
  } else if (type != nullptr) {
    // This word matches no size, so add_sized_member reports the size error for whatever
    // unexpected token follows the name.
    size_word = "invalid";
  } else {
    return Err{struct_member_size_error(assembler, *member)};
  }
  return add_sized_member(assembler, *member, size_word);
}

// --- ENUM ---------------------------------------------------------------------------------

BodyResult enum_member_statement(Assembler& assembler) {
  if (next_is_directive(assembler, DirectiveKind::Ende) || next_is_directive(assembler, DirectiveKind::End))
    return enum_end(assembler);
  const std::string shown = next_as_written(assembler);
  const auto member = stmt_next_name_or_text(assembler);
  if (!member) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidEnumMemberName, shown))};
  if (stmt_peek_token_is(assembler, Token::op(Operator::Assign))) {
    (void)stmt_next_token(assembler);
    auto value = stmt_eval_operand(assembler);
    if (!value) return Err{std::move(value).error()};
    // The new value is set before the constant is defined, so it holds for this member and the
    // later ones count on from it. With a counter of 1 and a step of 1, the members `a`, `b = 5`,
    // `c` get 1, 5 and 6.
    if (*value) assembler.collect.counter = **value;
  }
  CollectState& c = assembler.collect;
  if (auto defined = define_member_constant(assembler, fmt::format("{}.{}", c.name, *member), c.counter); !defined)
    return defined;
  // The running value wraps around like the 64-bit register it is.
  c.counter = static_cast<std::int64_t>(static_cast<std::uint64_t>(c.counter) + static_cast<std::uint64_t>(c.step));
  stmt_reject_trailing_tokens(assembler);
  return {};
}

}  // namespace

Result<void, AsmDiagnostic> enum_body_statement(Assembler& assembler) { return enum_member_statement(assembler); }

Result<void, AsmDiagnostic> struct_body_statement(Assembler& assembler) {
  auto result = struct_member_statement(assembler);
  // One failing member spoils the STRUCT: its instances then make no data and no
  // further errors.
  if (!result && assembler.collect.kind == CollectKind::Struct) {
    // The set holds resolved names, the form in which struct_instance looks them up. A closer that
    // succeeded has already reset the collect state, so the kind test above passes only while the
    // STRUCT is still open.
    if (auto resolved = struct_resolve_in_scope(assembler.ctx, assembler.collect.name))
      assembler.ctx.symbols.failed_structs.insert(*resolved);
  }
  return result;
}

// --- INTERFACE ----------------------------------------------------------------------------

Result<void, AsmDiagnostic> interface_body_statement(Assembler& assembler) {
  if (next_is_directive(assembler, DirectiveKind::EndInterface) || next_is_directive(assembler, DirectiveKind::End) ||
      next_is_brace_closer(assembler)) {
    (void)stmt_next_token(assembler);
    assembler.collect = CollectState{};
    return {};
  }
  // This reference points into the collect state. It stays valid because the branch that resets
  // that state has already returned.
  const std::string& library = assembler.collect.name;
  SymbolTables& symbols = assembler.ctx.symbols;
  while (const Token* next = stmt_peek(assembler)) {
    // Commas are simply skipped, so names may also be separated by blanks alone, and doubled or
    // trailing commas do no harm.
    if (next->is_punct(Punct::Comma)) {
      (void)stmt_next_token(assembler);
      continue;
    }
    if (!next->is(TokenKind::Identifier)) {
      AsmDiagnostic diag = asm_error_at(
          assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                    fmt::format("expected a name in INTERFACE, found `{}`", token_display(*next))));
      diag.help = "close the INTERFACE with ENDINTERFACE before this line";
      return Err{std::move(diag)};
    }
    // The full name is built before the token is taken, since `next` points at it.
    const std::string listed = fmt::format("{}.{}", library, next->text);
    (void)stmt_next_token(assembler);
    if (auto entry = symbols.interfaces.find(library); entry != symbols.interfaces.end())
      entry->second.names.push_back(listed);
    // The position is recorded even when the library has no interface entry. A name listed twice
    // is pushed twice above, but keeps only its last position here.
    symbols.interface_positions[listed] = ctx_position_with_text(assembler.ctx);
  }
  return {};
}

}  // namespace morvane
