// Writing data items at the current position: range checks, memory writes and the
// pass-dependent treatment of overlaps, failed expressions and relocations.
#include <array>

#include <fmt/core.h>

#include "context/data_item.hpp"
#include "context/qualified_lookup.hpp"
#include "expr/evaluate_expression.hpp"
#include "support/speed_switch.hpp"

namespace morvane {

namespace {

// Addresses and expression values are arbitrary 64-bit numbers: arithmetic on them wraps.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Internal steps report failure as an optional diagnostic: an empty optional costs
// nothing to make, which matters on the per-byte path. The public functions turn it
// into a Result once.
using Failure = std::optional<AsmDiagnostic>;

Result<void, AsmDiagnostic> to_result(Failure failure) {
  if (failure) return Err{std::move(*failure)};
  // Default-initialised rather than `return {}`, which would zero the whole error
  // storage on every successful byte.
  Result<void, AsmDiagnostic> ok;
  return ok;
}

AsmDiagnostic error_here(const AssemblerContext& context, AsmError error) {
  return ctx_error_at_current(context, std::move(error));
}

// Bytes stored below $0000 would land at the top of memory through the low bits of
// the address while the written range records a negative address: refuse them.
[[gnu::noinline]] AsmDiagnostic below_zero_error(const AssemblerContext& context) {
  const std::int64_t location = context.session.location;
  AsmDiagnostic diag = error_here(context, AsmError::make(AsmErrorKind::ValueOutOfRange, location));
  return diag_with_help(
      std::move(diag),
      fmt::format("addresses lie in $0000..$FFFF, and the location counter is {}", location));
}

inline Failure check_not_below_zero(const AssemblerContext& context) {
  if (context.session.location >= 0) return std::nullopt;
  return below_zero_error(context);
}

[[gnu::noinline]] void warn_past_ffff(const AssemblerContext& context, std::int64_t last,
                                      Diagnostics& warnings) {
  AsmDiagnostic warning = ctx_warn_at_current(context, AsmError(AsmErrorKind::AddressOverflow));
  warnings.push_back(
      diag_with_help(std::move(warning),
                     fmt::format("{} is past $FFFF. Bytes are being written to bank {}",
                                 format_hex_word(static_cast<std::uint64_t>(last)), context.session.bank)));
}

[[gnu::noinline]] AsmDiagnostic past_top_error(const AssemblerContext& context, const MemoryModel& memory,
                                               std::int64_t end) {
  AsmDiagnostic diag = error_here(context, AsmError(AsmErrorKind::CodeSizeLimitExceeded));
  return diag_with_help(
      std::move(diag),
      fmt::format("{} is past {}, the top of memory on `{}`",
                  format_hex_word(static_cast<std::uint64_t>(end)),
                  format_hex_word(static_cast<std::uint64_t>(memory.top - 1)), memory.device));
}

inline Failure range_check(Emitter& emitter, std::int64_t count, AssemblerContext& context,
                           Diagnostics& warnings, std::int64_t pass) {
  const std::int64_t end = wrapping_add(context.session.location, count);
  const std::int64_t last = wrapping_add(end, -1);
  if (count > 0 && last > 0xFFFF && pass == 1) warn_past_ffff(context, last, warnings);
  if (end > emitter.memory.top) return past_top_error(context, emitter.memory, end);
  context.session.location = end;
  return std::nullopt;
}

[[gnu::noinline]] Failure treat_memory_error(Result<void, AsmError> written, Emitter& emitter,
                                             AssemblerContext& context, Diagnostics& warnings,
                                             std::int64_t pass, bool* overlap_reported) {
  AsmError error = std::move(written).error();
  if (error.kind() == AsmErrorKind::CodeSizeLimitExceeded)
    return code_size_limit_error(emitter.memory, context);
  // An overwritten byte stays written. The first pass tells the user once per item and
  // remembers the address; the emit pass stays silent about those, but reports an
  // overwrite that appears only once the code has been placed.
  auto& reported = emitter.memory.reported_overlaps;
  const auto address = static_cast<std::int64_t>(error.uint_value(0));
  bool tell = false;
  if (pass == 1) {
    reported.insert(address);
    tell = true;
  } else {
    tell = reported.insert(address).second;
  }
  if (tell && !(overlap_reported && *overlap_reported)) {
    warnings.push_back(ctx_warn_at_current(context, std::move(error)));
    if (overlap_reported) *overlap_reported = true;
  }
  return std::nullopt;
}

inline Failure treat_memory_result(Result<void, AsmError> written, Emitter& emitter,
                                   AssemblerContext& context, Diagnostics& warnings, std::int64_t pass,
                                   bool* overlap_reported) {
  if (written) return std::nullopt;
  return treat_memory_error(std::move(written), emitter, context, warnings, pass, overlap_reported);
}

// The byte with every check: below zero, past $FFFF, past the top, limits and overwrites.
[[gnu::noinline]] Failure emit_byte_checked(Emitter& emitter, std::uint8_t value, AssemblerContext& context,
                                            Diagnostics& warnings, std::int64_t pass, bool* overlap_reported) {
  if (auto below = check_not_below_zero(context)) return below;
  if (auto fits = range_check(emitter, 1, context, warnings, pass)) return fits;
  return treat_memory_result(mem_emit_byte(emitter.memory, value, context.session.slot_pages), emitter,
                             context, warnings, pass, overlap_reported);
}

// A byte inside the address space and under the top that no check fails is written at
// once; emit_byte_checked has the same effects but builds every result on the way.
[[gnu::always_inline]] inline Failure emit_byte(Emitter& emitter, std::uint8_t value, AssemblerContext& context, Diagnostics& warnings,
                         std::int64_t pass, bool* overlap_reported) {
  const std::int64_t location = context.session.location;
  if (location >= 0 && location <= 0xFFFF && location < emitter.memory.top &&
      mem_emit_byte_quick(emitter.memory, value, context.session.slot_pages)) [[likely]] {
    context.session.location = location + 1;
    return std::nullopt;
  }
  return emit_byte_checked(emitter, value, context, warnings, pass, overlap_reported);
}

Failure emit_word(Emitter& emitter, std::uint16_t value, AssemblerContext& context, Diagnostics& warnings,
                  std::int64_t pass, bool high_first) {
  bool overlap_reported = false;
  const auto low = static_cast<std::uint8_t>(value & 0xFF);
  const auto high = static_cast<std::uint8_t>(value >> 8);
  if (auto first = emit_byte(emitter, high_first ? high : low, context, warnings, pass, &overlap_reported))
    return first;
  return emit_byte(emitter, high_first ? low : high, context, warnings, pass, &overlap_reported);
}

Failure emit_bytes(Emitter& emitter, std::span<const std::uint8_t> bytes, AssemblerContext& context,
                   Diagnostics& warnings, std::int64_t pass) {
  if (!bytes.empty())
    if (auto below = check_not_below_zero(context)) return below;
  if (auto fits = range_check(emitter, static_cast<std::int64_t>(bytes.size()), context, warnings, pass))
    return fits;
  return treat_memory_result(
      mem_emit_bytes(emitter.memory, bytes.data(), bytes.size(), context.session.slot_pages), emitter,
      context, warnings, pass, nullptr);
}

Failure write_value(Emitter& emitter, std::int64_t v, ValueWidth width, AssemblerContext& context,
                    Diagnostics& warnings, std::int64_t pass) {
  switch (width) {
    case ValueWidth::Byte:
      return emit_byte(emitter, static_cast<std::uint8_t>(v & 0xFF), context, warnings, pass, nullptr);
    case ValueWidth::Word:
      return emit_word(emitter, static_cast<std::uint16_t>(v & 0xFFFF), context, warnings, pass, false);
    case ValueWidth::WordHighFirst:
      return emit_word(emitter, static_cast<std::uint16_t>(v & 0xFFFF), context, warnings, pass, true);
    case ValueWidth::IndexDisplacement:
      if (v < -128 || v > 127)
        return error_here(context, AsmError::make(AsmErrorKind::IndexDisplacementOutOfRange, v));
      return emit_byte(emitter, static_cast<std::uint8_t>(v & 0xFF), context, warnings, pass, nullptr);
  }
  return std::nullopt;
}

bool out_of_range(std::int64_t v, ValueWidth width) {
  const auto u = static_cast<std::uint64_t>(v);
  switch (width) {
    case ValueWidth::Byte:
      return u >= 0x100;
    case ValueWidth::Word:
    case ValueWidth::WordHighFirst:
      return u > 0xFFFF;
    case ValueWidth::IndexDisplacement:
      return v < -128 || v > 127;
  }
  return false;
}

// Written at once without range checks: a displacement is then a plain byte.
ValueWidth unchecked(ValueWidth width) {
  return width == ValueWidth::IndexDisplacement ? ValueWidth::Byte : width;
}

// A displacement the emit pass refuses for a relative jump.
bool displacement_out_of_range(std::int64_t d) { return d < -128 || d > 127; }

// Whether a name the first pass read reads the same in the emit pass: the label table gave
// it, and the name looks up one table entry whatever is defined later (a dotted name inside
// a MODULE may find a module label defined further on).
bool name_reads_alike(const AssemblerContext& context, std::string_view name, bool from_label) {
  if (!from_label) return false;
  if (context.session.scope.module_path.empty() || name.empty() || name.front() == '.') return true;
  return name.find('.') == std::string_view::npos;
}

// Whether an EXTERN name the first pass read reads the same in the emit pass, where only an
// object that gathers its relocations in the first pass asks: a name outside every MODULE
// and not local is the EXTERN entry itself (whether a label or constant of that name is
// defined further on is checked once the source is read).
bool extern_reads_alike(const AssemblerContext& context, std::string_view name, const NameRead& read) {
  return read.kind == NameRead::Kind::Extern && context.gathering != nullptr && name_is_own_qualified(context, name);
}

// In the first pass of an object that gathers its relocations, an operand that is an
// expression over EXTERN names (`ext & 0xff`, `ext >> 8`, `ext+3`) reads the same in the
// emit pass, as one EXTERN name does, and its relocation is gathered where it is read.
// MORVANE_SETTLED_EXPRESSIONS=off leaves every such statement to the emit pass.
bool settled_expressions_wanted() {
  static const bool wanted = speed_switch_on(kSettledExpressionsVariable);
  return wanted;
}

// Whether an expression's names are all EXTERN names that read alike (see
// extern_reads_alike) with nothing else in it that depends on where or when it is read:
// besides them only numbers, operators and brackets, and no `$`.
bool extern_expression(const AssemblerContext& context, std::span<const Token> tokens) {
  const SymbolTables& t = context.symbols;
  bool named = false;
  for (const Token& token : tokens) {
    if (token.text.find('$') != std::string::npos) return false;
    switch (token.kind) {
      case TokenKind::Identifier: {
        const std::string_view name = token.text;
        if (!name_is_own_qualified(context, name) || ctx_builtin_symbol(context, name)) return false;
        const std::uint64_t hash = text_hash(name);
        if (!t.externs.contains(name, hash)) return false;
        const std::uint32_t id = t.names.find(name, hash);
        if (id != NameIndex::kNone &&
            (t.labels().find_id(id) != t.labels().end() || t.constants().find_id(id) != t.constants().end()))
          return false;
        named = true;
        break;
      }
      case TokenKind::Number:
      case TokenKind::Operator:
      case TokenKind::Punct:
        break;
      default:
        return false;
    }
  }
  return named;
}

// The operand's value as emit_item_value gives it. In the first pass the emitter also learns
// whether the emit pass must read it again: only a plain number and a name that
// name_reads_alike (or extern_reads_alike) accepts read the same there, as long as no label
// moves in between. `read` learns which table gave a name's value; for a Value item's
// operand (`value_item`) an expression over EXTERN names reads alike too, and `read` says
// so with the kind Extern.
Result<std::int64_t, AsmDiagnostic> item_value(Emitter& emitter, AssemblerContext& context,
                                               const ItemOperand& operand, std::int64_t pass,
                                               NameRead* read = nullptr, bool value_item = false) {
  if (pass != 1 || operand.is_number()) return emit_item_value(context, operand, pass);
  if (!operand.is_name()) {
    // An expression over EXTERN names reads alike where its relocation is gathered: `read`
    // tells note_value_read so.
    if (value_item && read != nullptr && context.gathering != nullptr && emitter.values_settled &&
        settled_expressions_wanted() &&
        extern_expression(context, operand.list()))
      *read = NameRead{NameRead::Kind::Extern};
    else
      emitter.values_settled = false;
    return emit_item_value(context, operand, pass);
  }
  // The first pass writes 0 for a name without a value, most often a label further on.
  NameRead found;
  const std::optional<ExprValue> v = ctx_symbol_operand_quiet(context, operand.name(), &found);
  if (!name_reads_alike(context, operand.name(), found.kind == NameRead::Kind::Label) &&
      !extern_reads_alike(context, operand.name(), found))
    emitter.values_settled = false;
  if (read != nullptr) *read = found;
  return v && v->is_number() ? v->number() : std::int64_t{0};
}

// A gathered record at the end of the list, its target still to be filled (an absolute
// value until then).
GatheredRelocation& new_gathered(RelocationGathering& gathering, std::uint32_t label, bool relative,
                                 std::int64_t location, std::uint64_t code_offset, std::uint8_t flag) {
  GatheredRelocation& gathered = gathering.records.emplace_back();
  gathered.label = label;
  gathered.relative = relative;
  gathered.record.location = location;
  gathered.record.code_offset = code_offset;
  gathered.record.flag = flag;
  return gathered;
}

// In the first pass of an object, the relocation the emit pass would work out for a Value
// item whose operand is one settled name (a label's offset in its section, or an EXTERN
// name), gathered where the value was read; a label's section is filled in once the
// sections are laid out. `location` and `code_offset` are where the item's bytes go. A
// displacement relative to a name, which the emit pass refuses, leaves the statement to it.
void gather_value_relocation(Emitter& emitter, AssemblerContext& context, const ItemOperand& operand,
                             ValueWidth width, const NameRead& read, std::int64_t value, std::int64_t location,
                             std::uint64_t code_offset) {
  if (read.kind == NameRead::Kind::Other || width == ValueWidth::IndexDisplacement) {
    emitter.values_settled = false;
    return;
  }
  const bool label = read.kind == NameRead::Kind::Label;
  RelocationGathering& gathering = *context.gathering;
  gathering.has_extern = gathering.has_extern || !label;
  GatheredRelocation& gathered = new_gathered(gathering, label ? read.id : GatheredRelocation::kNoLabel, false,
                                              location, code_offset, emitter.reloc_flag);
  // Built where it stays: a record moved in whole is a visit of its forms for every move.
  RelocExpr& form = std::get<RelocExpr>(gathered.record.target);
  const auto fill = [&](auto& term) {
    if (!label) {
      term.identity.is_name = true;
      term.identity.name.assign(operand.name());
    }
    term.addend = label ? value : 0;
  };
  if (width == ValueWidth::Byte)
    fill(form.emplace<reloc::Byte>());
  else
    fill(form.emplace<reloc::Word>());
}

// The same for a relative jump to one settled name: to an EXTERN name the linker works the
// displacement out, so it is written unchecked, as the emit pass writes it; to a label the
// record is dropped once the label is found in the jump's own section. Gives whether the
// displacement `d` reads alike: in range, or to an EXTERN name.
bool gather_relative_relocation(Emitter& emitter, AssemblerContext& context, const ItemOperand& operand,
                                const NameRead& read, std::int64_t target, std::int64_t d, std::int64_t location,
                                std::uint64_t code_offset) {
  const bool label = read.kind == NameRead::Kind::Label;
  if (label ? displacement_out_of_range(d) : read.kind != NameRead::Kind::Extern) return false;
  RelocationGathering& gathering = *context.gathering;
  gathering.has_extern = gathering.has_extern || !label;
  GatheredRelocation& gathered = new_gathered(gathering, label ? read.id : GatheredRelocation::kNoLabel, label,
                                              location, code_offset, emitter.reloc_flag);
  PcRelativeReloc& jump = gathered.record.target.emplace<PcRelativeReloc>();
  jump.name.assign(operand.name());
  jump.addend = label ? target : 0;
  return true;
}

// An expression of one EXTERN name and one number (`ext + 3`, `2 + ext`, `ext - 1`, and of a
// byte `ext & 255` and `ext >> 8`) has its relocation read from its three tokens, as the
// relocation form of its tree gives it: the name, which extern_expression found to be its own
// qualified form, with the number as addend. Any other expression, width or operator takes
// the general way. MORVANE_LEAF_EXPRESSION_RELOC=off takes it for every expression.
bool leaf_expressions_wanted() {
  static const bool wanted = speed_switch_on(kLeafExpressionsVariable);
  return wanted;
}

std::optional<RelocExpr> leaf_extern_reloc(std::span<const Token> tokens, ValueWidth width) {
  if (tokens.size() != 3 || tokens[1].kind != TokenKind::Operator) return std::nullopt;
  const bool name_first = tokens[0].kind == TokenKind::Identifier && tokens[2].kind == TokenKind::Number;
  const bool number_first = tokens[0].kind == TokenKind::Number && tokens[2].kind == TokenKind::Identifier;
  if (!name_first && !number_first) return std::nullopt;
  const Token& name = tokens[name_first ? 0 : 2];
  const std::int64_t number = tokens[name_first ? 2 : 0].number;
  const Operator op = tokens[1].op_code();
  const bool byte = width == ValueWidth::Byte;
  const bool word = width == ValueWidth::Word || width == ValueWidth::WordHighFirst;
  if (name_first && byte && op == Operator::BitAnd && number == 255)
    return RelocExpr{reloc::LowByte{RelocIdentity::of_name(name.text), 0}};
  if (name_first && byte && op == Operator::Shr && number == 8)
    return RelocExpr{reloc::HighByte{RelocIdentity::of_name(name.text), 0}};
  std::int64_t addend = 0;
  if (op == Operator::Plus)
    addend = number;
  else if (op == Operator::Minus && name_first)
    addend = static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(number));
  else
    return std::nullopt;
  if (byte) return RelocExpr{reloc::Byte{RelocIdentity::of_name(name.text), addend}};
  if (word) return RelocExpr{reloc::Word{RelocIdentity::of_name(name.text), addend}};
  return std::nullopt;
}

// The same for a Value item whose operand is an expression over EXTERN names: its relocation
// as the emit pass works it out, unless that is a difference (written unchecked) or fails,
// which leave the statement to the emit pass.
void gather_expression_relocation(Emitter& emitter, AssemblerContext& context, const ItemOperand& operand,
                                  ValueWidth width, std::int64_t location, std::uint64_t code_offset) {
  RelocationGathering& gathering = *context.gathering;
  std::optional<RelocExpr> leaf = leaf_expressions_wanted() ? leaf_extern_reloc(operand.list(), width) : std::nullopt;
  if (leaf) {
    ++gathering.leaf_expressions;
  } else {
    auto relocation = item_reloc_expr(operand.list(), width, context, 2, emitter.section);
    if (!relocation || std::holds_alternative<reloc::Difference>(relocation.value())) {
      emitter.values_settled = false;
      return;
    }
    leaf.emplace(std::move(relocation).value());
  }
  gathering.has_extern = true;
  GatheredRelocation& gathered =
      new_gathered(gathering, GatheredRelocation::kNoLabel, false, location, code_offset, emitter.reloc_flag);
  std::get<RelocExpr>(gathered.record.target) = std::move(*leaf);
}

// Whether the first pass gathers the relocation of this operand: an object's, while every
// value of the statement reads alike so far, for an operand that is one name.
bool gathers(const Emitter& emitter, const AssemblerContext& context, const ItemOperand& operand, std::int64_t pass) {
  return pass == 1 && context.gathering != nullptr && emitter.values_settled && operand.is_name();
}

// In the first pass, after a Value item's operand was read: a value out of the item's range
// leaves the statement to the emit pass; otherwise an object gathers the operand's
// relocation. `location` and `code_offset` are where the item's bytes go.
void note_value_read(Emitter& emitter, AssemblerContext& context, const item::Value& value, const NameRead& read,
                     std::int64_t v, std::int64_t pass, std::int64_t location, std::uint64_t code_offset) {
  if (pass != 1) return;
  if (out_of_range(v, value.width)) emitter.values_settled = false;
  if (context.gathering != nullptr && emitter.values_settled && !value.operand.is_name() &&
      !value.operand.is_number() && read.kind == NameRead::Kind::Extern) {
    gather_expression_relocation(emitter, context, value.operand, value.width, location, code_offset);
    return;
  }
  if (gathers(emitter, context, value.operand, pass))
    gather_value_relocation(emitter, context, value.operand, value.width, read, v, location, code_offset);
}

// The same for a relative jump with displacement `d` to `target`.
void note_relative_read(Emitter& emitter, AssemblerContext& context, const item::Relative& relative,
                        const NameRead& read, std::int64_t target, std::int64_t d, std::int64_t pass,
                        std::int64_t location, std::uint64_t code_offset) {
  if (pass != 1) return;
  const bool settled =
      gathers(emitter, context, relative.operand, pass)
          ? gather_relative_relocation(emitter, context, relative.operand, read, target, d, location, code_offset)
          : !displacement_out_of_range(d);
  if (!settled) emitter.values_settled = false;
}

constexpr const char* kRelocShortcutVariable = "MORVANE_RELOC_SHORTCUT";

// An operand that is one plain number needs no relocation: its relocation form would be an
// absolute value, which no record carries, so it is not worked out. MORVANE_RELOC_SHORTCUT=off
// in the environment works it out for every operand.
bool reloc_shortcut_wanted() {
  static const bool wanted = speed_switch_on(kRelocShortcutVariable);
  return wanted;
}

bool carries_no_relocation(const ItemOperand& operand) { return operand.is_number() && reloc_shortcut_wanted(); }

Failure emit_value(Emitter& emitter, const item::Value& value, AssemblerContext& context,
                   Diagnostics& warnings, std::int64_t pass) {
  NameRead read;
  auto v = item_value(emitter, context, value.operand, pass, &read, true);
  if (!v) return std::move(v).error();
  note_value_read(emitter, context, value, read, *v, pass, context.session.location, emitter.memory.code.size());
  if (pass >= 2 && emitter.reloc_mode != 0 && !carries_no_relocation(value.operand)) {
    auto relocation =
        value.operand.with_tokens([&](std::span<const Token> tokens) {
          return item_reloc_expr(tokens, value.width, context, emitter.reloc_mode, emitter.section);
        });
    if (!relocation) return error_here(context, std::move(relocation).error());
    const bool difference = std::holds_alternative<reloc::Difference>(relocation.value());
    emitter_push_relocation(emitter, RelocTarget{std::move(relocation).value()}, context.session.location);
    // A difference is settled by the linker: written as it stands, unchecked.
    if (difference) return write_value(emitter, *v, unchecked(value.width), context, warnings, pass);
  } else if (pass < 2) {
    return write_value(emitter, *v, unchecked(value.width), context, warnings, pass);
  }
  if (value.range != RangeWarning::None && out_of_range(*v, value.width))
    warnings.push_back(ctx_warn_at_current(context, range_warning_error(value.range, *v)));
  return write_value(emitter, *v, value.width, context, warnings, pass);
}

// The relocation of a relative jump in an object whose target the linker places: an EXTERN
// name, or a label of another section. Code outside every section lies in the object's
// first section, so a missing section counts as section 0 here. None for a jump within its
// section.
std::optional<PcRelativeReloc> pc_relative_target(const reloc::Word& word, const EvalContext& context,
                                                  std::optional<std::uint16_t> current,
                                                  std::string_view written) {
  const std::uint16_t here = current.value_or(0);
  if (word.identity.is_name) {
    const std::optional<std::uint16_t> there = context.section_of(word.identity.name);
    if (there && *there == here) return std::nullopt;
    return PcRelativeReloc{word.identity.name, word.addend, std::nullopt};
  }
  const std::uint16_t there = word.identity.section.value_or(0);
  if (there == here) return std::nullopt;
  return PcRelativeReloc{std::string(written), word.addend, there};
}

// The displacement of a relative jump's operand byte at `location` to `target`.
std::int64_t relative_displacement(std::int64_t target, std::int64_t location) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(target) - static_cast<std::uint64_t>(location) - 1);
}

Failure emit_relative(Emitter& emitter, const item::Relative& relative, AssemblerContext& context,
                      Diagnostics& warnings, std::int64_t pass) {
  NameRead read;
  auto target = item_value(emitter, context, relative.operand, pass, &read);
  if (!target) return std::move(target).error();
  const std::int64_t location = context.session.location;
  const std::int64_t d = relative_displacement(*target, location);
  note_relative_read(emitter, context, relative, read, *target, d, pass, location, emitter.memory.code.size());
  bool check = pass > 1;
  if (pass >= 2 && emitter.reloc_mode == 2 && carries_no_relocation(relative.operand)) {
    check = true;
  } else if (pass >= 2 && emitter.reloc_mode == 2) {
    std::string written;  // the target as written, for messages about a jump to a label
    auto relocation = relative.operand.with_tokens([&](std::span<const Token> tokens) {
      for (const Token& token : tokens)
        if (token.is(TokenKind::Identifier) || token.is(TokenKind::GlobalRef)) {
          written = token.text;
          break;
        }
      return item_reloc_expr(tokens, ValueWidth::Word, context, 2, emitter.section);
    });
    if (!relocation) return error_here(context, std::move(relocation).error());
    if (const auto* word = std::get_if<reloc::Word>(&relocation.value())) {
      if (auto far = pc_relative_target(*word, context, emitter.section, written)) {
        // The linker places the target, so only it knows the displacement and checks it.
        emitter_push_relocation(emitter, RelocTarget{std::move(*far)}, location);
        return emit_byte(emitter, static_cast<std::uint8_t>(d & 0xFF), context, warnings, pass, nullptr);
      }
    }
    check = true;
  }
  if (check && displacement_out_of_range(d))
    return error_here(context, AsmError::make(AsmErrorKind::ValueOutOfRange, d));
  return emit_byte(emitter, static_cast<std::uint8_t>(d & 0xFF), context, warnings, pass, nullptr);
}

bool is_lone_name_or_number(const ItemOperand& operand) {
  if (operand.is_name() || operand.is_number()) return true;
  const std::span<const Token> tokens = operand.list();
  return tokens.size() == 1 && (tokens[0].is(TokenKind::Identifier) || tokens[0].is(TokenKind::Number));
}

// Appends the bytes of a value as emit_value writes them when no check can fire; false when
// one could (a value out of its width's range in the emit pass).
bool value_bytes(std::int64_t v, ValueWidth width, std::int64_t pass, std::uint8_t* out, std::size_t& count) {
  if (pass >= 2 && out_of_range(v, width)) return false;
  const auto low = static_cast<std::uint8_t>(v & 0xFF);
  const auto high = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  switch (width) {
    case ValueWidth::Byte:
    case ValueWidth::IndexDisplacement: out[count++] = low; break;
    case ValueWidth::Word:
      out[count++] = low;
      out[count++] = high;
      break;
    case ValueWidth::WordHighFirst:
      out[count++] = high;
      out[count++] = low;
      break;
  }
  return true;
}

// The common instruction list (opcode bytes, in `lead` or as items, with one operand: a word,
// or a value or jump target that is a lone name or number) written as one run, as emit_item would write it
// item by item when every byte takes emit_byte's quick path and no value fails or needs a
// check. Each value is read at the location its item would be written at, since `$`-like
// built-ins read it. Gives false with nothing written and the location as it was when any
// item needs the item-by-item path; that path reads the values again, from the same state,
// and a name noted twice at one place is noted once.
bool emit_items_quick(Emitter& emitter, std::span<const std::uint8_t> lead, std::span<const DataItem> items,
                      AssemblerContext& context, std::int64_t pass) {
  constexpr std::size_t kRoom = 8;
  const std::size_t total = lead.size() + items.size();
  if (total == 0 || total > kRoom / 2 || (pass >= 2 && emitter.reloc_mode != 0)) return false;
  SessionState& session = context.session;
  const std::int64_t start = session.location;
  std::array<std::uint8_t, kRoom> bytes{};
  std::size_t count = 0;
  for (const std::uint8_t byte : lead) bytes[count++] = byte;
  const std::size_t gathered_before = context.gathering != nullptr ? context.gathering->records.size() : 0;
  bool quick = true;
  for (const DataItem& item : items) {
    if (const auto* byte = std::get_if<item::Byte>(&item)) {
      bytes[count++] = byte->value;
    } else if (const auto* word = std::get_if<item::Word>(&item)) {
      bytes[count++] = static_cast<std::uint8_t>(word->value & 0xFF);
      bytes[count++] = static_cast<std::uint8_t>(word->value >> 8);
    } else if (const auto* value = std::get_if<item::Value>(&item);
               value != nullptr && is_lone_name_or_number(value->operand)) {
      session.location = wrapping_add(start, static_cast<std::int64_t>(count));
      NameRead read;
      auto v = item_value(emitter, context, value->operand, pass, &read, true);
      if (v) note_value_read(emitter, context, *value, read, *v, pass, session.location, emitter.memory.code.size() + count);
      quick = v && value_bytes(*v, value->width, pass, bytes.data(), count);
    } else if (const auto* relative = std::get_if<item::Relative>(&item);
               relative != nullptr && is_lone_name_or_number(relative->operand)) {
      const std::int64_t location = wrapping_add(start, static_cast<std::int64_t>(count));
      session.location = location;
      NameRead read;
      auto target = item_value(emitter, context, relative->operand, pass, &read);
      if (target) {
        const std::int64_t d = relative_displacement(*target, location);
        note_relative_read(emitter, context, *relative, read, *target, d, pass, location,
                           emitter.memory.code.size() + count);
        quick = pass <= 1 || !displacement_out_of_range(d);
        bytes[count++] = static_cast<std::uint8_t>(d & 0xFF);
      } else {
        quick = false;
      }
    } else {
      quick = false;
    }
    if (!quick) break;
  }
  session.location = start;
  if (quick && emit_plain_bytes_quick(emitter.memory, std::span<const std::uint8_t>(bytes.data(), count), session))
    return true;
  // The item-by-item path gathers the relocations again.
  if (context.gathering != nullptr) context.gathering->records.resize(gathered_before);
  return false;
}

Failure emit_item(Emitter& emitter, const DataItem& it, AssemblerContext& context, Diagnostics& warnings,
                  std::int64_t pass) {
  return std::visit(
      Overloaded{
          [&](const item::Byte& b) { return emit_byte(emitter, b.value, context, warnings, pass, nullptr); },
          [&](const item::Word& w) { return emit_word(emitter, w.value, context, warnings, pass, false); },
          [&](const item::Fill& f) {
            const std::vector<std::uint8_t> run(f.count, f.value);
            return emit_bytes(emitter, run, context, warnings, pass);
          },
          [&](const item::FillExpr& f) -> Failure {
            auto v = item_value(emitter, context, f.operand, pass);
            if (!v) return std::move(v).error();
            const std::vector<std::uint8_t> run(f.count, static_cast<std::uint8_t>(*v & 0xFF));
            return emit_bytes(emitter, run, context, warnings, pass);
          },
          [&](const item::Value& v) { return emit_value(emitter, v, context, warnings, pass); },
          [&](const item::Relative& r) { return emit_relative(emitter, r, context, warnings, pass); },
          [&](const item::Skip& s) -> Failure {
            if (auto fits = range_check(emitter, s.count, context, warnings, pass)) return fits;
            MemoryModel& memory = emitter.memory;
            memory.emit_address += s.count;
            memory.end = std::max(memory.end, memory.emit_address);
            return std::nullopt;
          },
      },
      it);
}

}  // namespace

AsmError range_warning_error(RangeWarning warning, std::int64_t value) {
  switch (warning) {
    case RangeWarning::None: break;
    case RangeWarning::Truncated8: return AsmError::make(AsmErrorKind::ValueTruncated8, value);
    case RangeWarning::Truncated16: return AsmError::make(AsmErrorKind::ValueTruncated16, value);
    case RangeWarning::OutOfRange: return AsmError::make(AsmErrorKind::ValueOutOfRange, value);
    case RangeWarning::Displacement: return AsmError::make(AsmErrorKind::IndexDisplacementOutOfRange, value);
  }
  return AsmError::make(AsmErrorKind::ValueOutOfRange, value);
}

bool emit_plain_bytes_quick(MemoryModel& memory, std::span<const std::uint8_t> bytes, SessionState& session) {
  const auto count = static_cast<std::int64_t>(bytes.size());
  const std::int64_t location = session.location;
  if (location < 0 || location + count - 1 > 0xFFFF || location + count > memory.top) return false;
  if (!mem_emit_run_quick(memory, bytes, session.slot_pages)) return false;
  session.location = location + count;
  return true;
}

AsmDiagnostic code_size_limit_error(const MemoryModel& memory, const AssemblerContext& context) {
  const std::uint64_t size = mem_measured_size(memory);
  const std::uint64_t excess = size > memory.code_size_limit ? size - memory.code_size_limit : 0;
  AsmDiagnostic diag = error_here(context, AsmError(AsmErrorKind::CodeSizeLimitExceeded));
  return diag_with_help(std::move(diag),
                        fmt::format("{} bytes assembled, {} over the limit of {}, at {} in bank {}", size,
                                    excess, memory.code_size_limit,
                                    format_hex_word(static_cast<std::uint64_t>(context.session.location)),
                                    context.session.bank));
}

Result<void, AsmDiagnostic> emit_range_check(Emitter& emitter, std::int64_t count, AssemblerContext& context,
                                             Diagnostics& warnings, std::int64_t pass) {
  return to_result(range_check(emitter, count, context, warnings, pass));
}

Result<void, AsmDiagnostic> emit_item_byte(Emitter& emitter, std::uint8_t value, AssemblerContext& context,
                                           Diagnostics& warnings, std::int64_t pass) {
  return to_result(emit_byte(emitter, value, context, warnings, pass, nullptr));
}

Result<void, AsmDiagnostic> emit_plain_bytes(Emitter& emitter, std::span<const std::uint8_t> bytes,
                                             AssemblerContext& context, Diagnostics& warnings, std::int64_t pass) {
  if (emit_plain_bytes_quick(emitter.memory, bytes, context.session)) [[likely]]
    return to_result(std::nullopt);
  for (const std::uint8_t value : bytes)
    if (Failure failure = emit_byte(emitter, value, context, warnings, pass, nullptr)) return to_result(std::move(failure));
  return to_result(std::nullopt);
}

Result<void, AsmDiagnostic> emit_item_word(Emitter& emitter, std::uint16_t value, AssemblerContext& context,
                                           Diagnostics& warnings, std::int64_t pass) {
  return to_result(emit_word(emitter, value, context, warnings, pass, false));
}

Result<void, AsmDiagnostic> emit_item_bytes(Emitter& emitter, std::span<const std::uint8_t> bytes,
                                            AssemblerContext& context, Diagnostics& warnings,
                                            std::int64_t pass) {
  return to_result(emit_bytes(emitter, bytes, context, warnings, pass));
}

namespace {

// A lone name's value, the common operand. The first pass writes 0 for a value that fails,
// most often a label further on: the name is then looked up without building the error.
Result<std::int64_t, AsmDiagnostic> name_value(AssemblerContext& context, std::string_view name, std::int64_t pass) {
  if (pass == 1) {
    const std::optional<ExprValue> v = ctx_symbol_operand_quiet(context, name);
    return v && v->is_number() ? v->number() : std::int64_t{0};
  }
  auto value = evaluate_name_number(name, context);
  if (!value) return Err{error_here(context, std::move(value).error())};
  return value.value();
}

}  // namespace

Result<std::int64_t, AsmDiagnostic> emit_item_value(AssemblerContext& context, std::span<const Token> tokens,
                                                    std::int64_t pass) {
  if (tokens.size() == 1 && tokens[0].kind == TokenKind::Identifier) return name_value(context, tokens[0].text, pass);
  // A lone number, the operand of most other instructions, is read without building a tree.
  auto value = evaluate_number_tokens(tokens, context);
  if (!value) {
    if (pass == 1) return std::int64_t{0};
    return Err{error_here(context, std::move(value).error())};
  }
  return value.value();
}

Result<std::int64_t, AsmDiagnostic> emit_item_value(AssemblerContext& context, const ItemOperand& operand,
                                                    std::int64_t pass) {
  if (operand.is_number()) return operand.number();
  // A name is looked up as its one token would be, without making the token.
  if (operand.is_name()) return name_value(context, operand.name(), pass);
  return emit_item_value(context, operand.list(), pass);
}

Result<void, AsmDiagnostic> emit_data_items(Emitter& emitter, std::span<const DataItem> items,
                                            AssemblerContext& context, Diagnostics& warnings,
                                            std::int64_t pass) {
  return emit_data_items(emitter, {}, items, context, warnings, pass);
}

Result<void, AsmDiagnostic> emit_data_items(Emitter& emitter, std::span<const std::uint8_t> lead,
                                            std::span<const DataItem> items, AssemblerContext& context,
                                            Diagnostics& warnings, std::int64_t pass) {
  if (emit_items_quick(emitter, lead, items, context, pass)) return {};
  // A long lead (the bytes of a data table) goes at once when no byte of it needs a check.
  if (lead.size() > 1 && emit_plain_bytes_quick(emitter.memory, lead, context.session)) lead = {};
  for (const std::uint8_t byte : lead)
    if (auto failure = emit_byte(emitter, byte, context, warnings, pass, nullptr)) return Err{std::move(*failure)};
  for (const DataItem& it : items)
    if (auto failure = emit_item(emitter, it, context, warnings, pass)) return Err{std::move(*failure)};
  return {};
}

}  // namespace morvane
