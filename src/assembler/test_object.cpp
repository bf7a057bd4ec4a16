/*
 * Prepares `!test` blocks for an object file. test_bodies_into_sections replays the recorded
 * bodies into sections of their own, filling `test_sections`; test_prepare_object pairs those
 * sections by index with `test_bodies` and turns the steps into operands. object_step_address
 * keeps one movable symbol plus an offset and hands other expressions to object_step_constant,
 * which accepts only values free of such a symbol. Both stages borrow the session's scope names
 * and put them back. test_body_reference_check rejects relocations that leave the test sections by
 * a relative jump or name them by address.
 */
#include "assembler/test_object.hpp"

#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/script_hooks.hpp"
#include "assembler/section_open.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/statement_processor.hpp"
#include "assembler/test_resolve.hpp"
#include "context/reloc_expr.hpp"
#include "expr/parse_expression.hpp"
#include "support/input_file.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

constexpr std::int64_t kPhysicalMemorySize = 2 * 1024 * 1024;

bool object_build(const Assembler& assembler) { return assembler.settings.output_kind == OutputKind::Obj; }

// The section a label was placed in, looked up by its name exactly as the tables hold it.
std::optional<std::uint16_t> section_of_exactly(const Assembler& assembler, std::string_view name) {
  const auto sections = assembler.ctx.symbols.sections();
  const auto it = sections.find(name);
  if (it == sections.end()) return std::nullopt;
  return it->second;
}

bool is_test_section(const Assembler& assembler, std::optional<std::uint16_t> section) {
  // An index past the section table counts as not being a test section, so the flags are read only
  // for a section that exists.
  return section && *section < assembler.sections.size() &&
         (assembler.sections[*section].flags & kSectionTest) != 0;
}

// Sets the scope names for a resolution and puts the old ones back however it ends.
class ScopeSwap {
 public:
  // `saved_` copies the names before the constructor body replaces them, so the old scope survives
  // the swap.
  ScopeSwap(AssemblerContext& ctx, const ScopeNames& scope) : ctx_(ctx), saved_(ctx.session.scope) {
    ctx_set_scope(ctx_, scope);
  }
  ~ScopeSwap() { ctx_set_scope(ctx_, saved_); }
  ScopeSwap(const ScopeSwap&) = delete;
  ScopeSwap& operator=(const ScopeSwap&) = delete;

 private:
  AssemblerContext& ctx_;
  ScopeNames saved_;
};

std::string tokens_text(std::span<const Token> tokens) {
  std::string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) text += ' ';
    token_display_to(tokens[i], text);
  }
  return text;
}

AsmDiagnostic cannot_relocate(std::span<const Token> tokens, const StepPosition& position) {
  return diag_error_at_position(position, AsmError::make(AsmErrorKind::CannotRelocate, tokens_text(tokens)));
}

// A label of the form (qualified name, value) as the linear form of an expression reads it.
struct LabelNode {
  std::string name;
  std::int64_t value = 0;
};

// The first label of `section` that an expression adds (not subtracts), walking it from the
// left: the symbol that a value relative to that section is written against.
std::optional<LabelNode> first_added_label(const Expr& expr, EvalContext& context, std::uint16_t section,
                                           bool negated) {
  if (const auto* b = expr.as<ExprBinary>()) {
    // Only sums and differences are searched; a label under another binary operator cannot serve
    // as the base.
    if (b->op != Operator::Plus && b->op != Operator::Minus) return std::nullopt;
    if (auto left = first_added_label(*b->left, context, section, negated)) return left;
    // In `10 - (b - c)` the outer minus negates its right side, so `b` is skipped, and the inner
    // minus flips the sign back, so `c` is the label found.
    return first_added_label(*b->right, context, section, b->op == Operator::Minus ? !negated : negated);
  }
  if (const auto* u = expr.as<ExprUnary>()) {
    if (u->op == Operator::Not) return std::nullopt;
    return first_added_label(*u->operand, context, section, u->op == Operator::Minus ? !negated : negated);
  }
  if (negated) return std::nullopt;
  std::string qualified;
  std::optional<std::int64_t> value;
  if (const auto* s = expr.as<ExprSymbol>()) {
    if (context.is_extern(s->name)) return std::nullopt;
    qualified = context.qualify_name(s->name);
    value = context.label_value(s->name);
  } else if (const auto* g = expr.as<ExprGlobalSymbol>()) {
    if (context.is_extern(g->name)) return std::nullopt;
    // A global name is not qualified by the current scope, only brought to upper case when names
    // are case-insensitive, because the exact lookup takes the name as given.
    qualified = context.case_insensitive() ? utf8_to_upper(g->name) : g->name;
    value = context.label_value_exact(qualified);
  } else {
    return std::nullopt;
  }
  // A label without a section counts as lying in section 0, the same default object_step_address
  // uses for the identity it searches for.
  if (!value || context.section_of(qualified).value_or(0) != section) return std::nullopt;
  return LabelNode{std::move(qualified), *value};
}

// Assembles one statement of a body: its recorded position, then the statement itself.
// False when it failed (its diagnostics are in the error list).
bool assemble_body_statement(Assembler& assembler, const std::vector<LexToken>& entries,
                             const StepPosition& position) {
  // Done even for a blank line, so the session's position keeps following the recorded lines.
  session_reset(assembler.ctx, PositionRecord{position.file, position.text, position.line});
  if (entries.empty()) return true;
  // Comparing the count at the end also catches errors that were put in the list while the call
  // itself returned success.
  const std::size_t errors_before = assembler.errors.size();
  stmt_begin(assembler, entries);
  SessionState& s = assembler.ctx.session;
  s.column = 0;
  s.indented = entries.front().column > 0;
  s.statement_location = s.location;
  ++assembler.statement_count;
  auto processed = process_statement(assembler);
  // Dropped before the result is looked at, so leftover tokens are discarded on failure too.
  stmt_discard_rest(assembler);
  if (!processed) assembler.errors.push_back(std::move(processed).error());
  return assembler.errors.size() == errors_before;
}

// Replays a body statement by statement, running its script blocks where they were written.
// After a failure the positions are still walked, but nothing more is assembled or run.
bool assemble_body(Assembler& assembler, const TestBlock& block) {
  bool failed = false;
  // These cursors live outside the lambdas so that they keep their place from one statement to the
  // next.
  std::size_t next_script = 0;
  std::size_t next_position = 0;
  std::vector<LexToken> pending;
  const auto next_statement_position = [&]() -> StepPosition {
    if (next_position < block.positions.size()) return block.positions[next_position++];
    // With no recorded position left, the statement is placed at the line of the block itself.
    return StepPosition{block.file, "", block.line, 0};
  };
  const auto run_scripts = [&](std::size_t entry) {
    if (failed) return;
    if (auto ran = test_body_run_scripts(assembler, block, entry, next_script); !ran) {
      assembler.errors.push_back(std::move(ran).error());
      failed = true;
    }
  };
  const auto assemble_pending = [&]() {
    const StepPosition position = next_statement_position();
    if (failed) {
      session_reset(assembler.ctx, PositionRecord{position.file, position.text, position.line});
    } else if (!assemble_body_statement(assembler, pending, position)) {
      failed = true;
    }
    pending.clear();
  };
  for (std::size_t index = 0; index < block.body.size(); ++index) {
    // Scripts run before the entry at their index is looked at. With the entries `nop`, end of
    // line, `ret`, end of line, a script at index 2 runs after `nop` was assembled and before
    // `ret` is collected.
    run_scripts(index);
    const LexToken& entry = block.body[index];
    if (entry.token.is(TokenKind::Eol)) {
      assemble_pending();
    } else {
      pending.push_back(entry);
    }
  }
  // A script written after the last body line has the index `body.size()`, which the loop does not
  // reach.
  run_scripts(block.body.size());
  // Covers a body whose last entry is not an end of line.
  if (!pending.empty()) assemble_pending();
  return !failed;
}

Result<StepOperand, AsmDiagnostic> optional_constant(Assembler& assembler,
                                                     const std::optional<std::vector<Token>>& tokens,
                                                     const StepPosition& position) {
  // A missing expression counts as 0, which for a file offset means the start of the file.
  if (!tokens) return StepOperand{std::int64_t{0}};
  return object_step_constant(assembler, *tokens, position);
}

std::string hex_padded(std::int64_t value, int width) {
  std::string digits = fmt::format("{:X}", static_cast<std::uint64_t>(value));
  // For 0x1F and width 8 the two digits leave 8 - 2 - 2 = 4 zeros, giving 0x00001F. A negative
  // value prints as its 64-bit pattern of 16 digits, and the padding is then held at zero.
  const int pad = width - 2 - static_cast<int>(digits.size());
  return "0x" + std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, '0') + digits;
}

// The bytes of a span's file: from its offset, its length or the rest of the file.
Result<std::vector<std::uint8_t>, AsmDiagnostic> span_file_bytes(const std::string& path,
                                                                 std::int64_t offset_asked,
                                                                 std::optional<std::int64_t> length_asked,
                                                                 const StepPosition& position) {
  auto file = InputFile::open(path);
  if (!file)
    return Err{diag_error_at_position(
        position,
        AsmError::make(AsmErrorKind::FileNotFound, fmt::format("{}: {}", path, file.error().reason)))};
  const auto size = static_cast<std::int64_t>(file->size());
  // A negative offset counts as 0, and a negative length below likewise gives an empty span.
  const std::int64_t offset = std::max<std::int64_t>(offset_asked, 0);
  std::int64_t length = 0;
  if (length_asked)
    length = std::max<std::int64_t>(*length_asked, 0);
  else
    length = offset < size ? size - offset : 0;
  // The offset is tested first so that `size - offset` is not negative when the length is compared
  // with it, and no sum is formed that could overflow. With size 100 and offset 90, a length of 10
  // passes and 11 is refused.
  if (offset > size || length > size - offset)
    return Err{diag_error_at_position(
        position, AsmError::make(AsmErrorKind::SpanPastEndOfFile,
                                 fmt::format("file_offset={}, length={}", offset, length), path,
                                 static_cast<std::uint64_t>(size)))};
  // A span reaches at most the 2 MiB of physical memory, so the bytes kept are bounded.
  if (length > kPhysicalMemorySize)
    return Err{diag_error_at_position(
        position, AsmError::make(AsmErrorKind::SpanOutsidePhysicalMemory,
                                 fmt::format("phys={}, length={}", hex_padded(0, 8), length),
                                 static_cast<std::uint64_t>(kPhysicalMemorySize)))};
  // The allocation comes after both checks, so its size is bounded by the file and by the 2 MiB
  // limit.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  std::size_t done = 0;
  // A read may deliver fewer bytes than asked, so the loop goes on at `done`. A read of zero bytes
  // is turned into an error, since the loop would otherwise make no progress.
  while (done < bytes.size()) {
    auto read =
        file->read_at(static_cast<std::uint64_t>(offset) + done, bytes.data() + done, bytes.size() - done);
    if (!read || *read == 0)
      return Err{diag_error_at_position(
          position, AsmError::make(AsmErrorKind::FileNotFound,
                                   fmt::format("{}: {}", path,
                                               read ? "the file became shorter" : read.error().reason)))};
    done += *read;
  }
  return bytes;
}

}  // namespace

Result<StepOperand, AsmDiagnostic> object_step_constant(Assembler& assembler, std::span<const Token> tokens,
                                                        const StepPosition& position) {
  // The expression is parsed and reduced to a linear form only to see whether a movable symbol
  // remains; the number itself comes from expr_parse_eval.
  auto parsed = parse_expression(tokens);
  if (!parsed) return Err{cannot_relocate(tokens, position)};
  auto form = linear_form(parsed.value(), assembler.ctx, true, std::nullopt);
  if (!form) return Err{cannot_relocate(tokens, position)};
  auto single = single_symbol_of(*form, true);
  // Labels that cancel out, as in `end - start` within one section, leave coefficient 0 and are
  // accepted. A lone label leaves 1 and is refused, because the link can still move it.
  if (!single || single->coefficient != 0) return Err{cannot_relocate(tokens, position)};
  auto value = expr_parse_eval(assembler, tokens);
  if (!value) return Err{diag_error_at_position(position, std::move(value).error())};
  return StepOperand{*value};
}

Result<StepOperand, AsmDiagnostic> object_step_address(Assembler& assembler, std::span<const Token> tokens,
                                                       const StepPosition& position) {
  auto parsed = parse_expression(tokens);
  // The fallback parses the tokens again and reports the failure, so no separate parse error is
  // built here.
  if (!parsed) return object_step_constant(assembler, tokens, position);
  auto form = linear_form(parsed.value(), assembler.ctx, true, std::nullopt);
  std::optional<SingleSymbol> single;
  if (form) single = single_symbol_of(*form, true);
  // Only a symbol taken exactly once can stay symbolic: `label + 2` qualifies, while `label +
  // label` goes to the constant path.
  if (!single || single->coefficient != 1 || !single->identity)
    return object_step_constant(assembler, tokens, position);
  std::string name;
  std::int64_t offset = 0;
  // A symbol identified by name brings its addend along. Otherwise the form is only relative to a
  // section, and a label of that section has to be found to write the value against.
  if (single->identity->is_name) {
    name = single->identity->name;
    offset = single->addend;
  } else {
    const std::uint16_t section = single->identity->section.value_or(0);
    auto label = first_added_label(parsed.value(), assembler.ctx, section, false);
    if (!label) return object_step_constant(assembler, tokens, position);
    name = std::move(label->name);
    // With a label at 0x4010 and `label + 2` evaluating to 0x4012, the offset is 2. Subtracting as
    // unsigned wraps where signed arithmetic would overflow.
    offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(form->value()) -
                                       static_cast<std::uint64_t>(label->value));
  }
  // Tested after the name is settled, so it catches labels of test bodies from both branches.
  if (is_test_section(assembler, section_of_exactly(assembler, name)))
    return Err{diag_error_at_position(position, AsmError::make(AsmErrorKind::TestLabelByAddress, name))};
  return StepOperand{StepSymbol{std::move(name), static_cast<std::int32_t>(offset)}};
}

Result<std::vector<StepOperand>, AsmDiagnostic> object_step_span(
    Assembler& assembler, const TestSpan& span, const std::optional<std::vector<Token>>& fill,
    const StepPosition& position) {
  // Operands are told apart by their place in this list, so a missing address, length or content
  // is pushed as 0 rather than left out.
  std::vector<StepOperand> out;
  // Set only for a physical span; it also tells the limit checks below which of the two rules
  // applies.
  std::optional<std::int64_t> phys;
  if (span.addr) {
    auto where = object_step_address(assembler, *span.addr, position);
    if (!where) return Err{std::move(where).error()};
    out.push_back(std::move(*where));
  } else if (span.phys) {
    auto where = object_step_constant(assembler, *span.phys, position);
    if (!where) return Err{std::move(where).error()};
    phys = std::get<std::int64_t>(*where);
    // The narrowing comes before the range check further down. That check looks at the full value
    // and refuses negative ones and those above 2 MiB, so an altered address is not returned.
    out.push_back(StepPhysical{static_cast<std::uint32_t>(*phys)});
  } else {
    out.push_back(std::int64_t{0});
  }

  std::optional<std::int64_t> length;
  if (span.length) {
    auto count = object_step_constant(assembler, *span.length, position);
    if (!count) return Err{std::move(count).error()};
    length = std::max<std::int64_t>(std::get<std::int64_t>(*count), 0);
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  if (span.file) {
    auto offset = optional_constant(assembler, span.file_offset, position);
    if (!offset) return Err{std::move(offset).error()};
    auto taken = span_file_bytes(*span.file, std::get<std::int64_t>(*offset), length, position);
    if (!taken) return Err{std::move(taken).error()};
    // The file settles the length. A span written without one gets the rest of the file, and the
    // limits below then apply to the bytes really read.
    length = static_cast<std::int64_t>(taken->size());
    bytes = std::move(*taken);
  }
  // The limits the test runner holds a span to, so that a linked test can be run.
  if (!phys && length && *length > 0x10000)
    return Err{diag_error_at_position(
        position, AsmError::make(AsmErrorKind::SpanTooLong,
                                 fmt::format("addr={}, length={}", hex_padded(0, 6), *length)))};
  // A negative `phys` is refused first, so the subtraction cannot overflow. At 0x1FFFF0 there are
  // 16 bytes left up to 0x200000: a length of 16 passes and 17 is refused.
  if (phys && (*phys < 0 || *phys > kPhysicalMemorySize || length.value_or(0) > kPhysicalMemorySize - *phys))
    return Err{diag_error_at_position(
        position, AsmError::make(AsmErrorKind::SpanOutsidePhysicalMemory,
                                 fmt::format("phys={}, length={}", hex_padded(*phys, 8), length.value_or(0)),
                                 static_cast<std::uint64_t>(kPhysicalMemorySize)))};
  out.push_back(length.value_or(0));

  if (bytes) {
    // File bytes take precedence; a fill expression given as well is not even resolved.
    out.push_back(std::move(*bytes));
  } else if (fill) {
    // The fill may name a label, so it goes through the address path and can stay symbolic until
    // the link.
    auto what = object_step_address(assembler, *fill, position);
    if (!what) return Err{std::move(what).error()};
    out.push_back(std::move(*what));
  } else {
    out.push_back(std::int64_t{0});
  }
  return out;
}

Result<ObjectTestStep, AsmDiagnostic> test_step_resolve(Assembler& assembler, const TestStep& step) {
  ObjectTestStep out{step.kind, {}};
  const StepPosition& at = step.position;
  const auto add = [&](Result<StepOperand, AsmDiagnostic> operand) -> bool {
    if (!operand) return false;
    out.operands.push_back(std::move(*operand));
    return true;
  };
  std::optional<AsmDiagnostic> failure;
  const auto value = [&](std::span<const Token> tokens) {
    auto operand = object_step_address(assembler, tokens, at);
    // The lambda can only return a bool, so the error is set aside here and returned after the
    // branches.
    if (!operand) failure = std::move(operand).error();
    return add(std::move(operand));
  };
  if (const auto* reg = std::get_if<step::Reg8>(&step.form)) {
    // The register travels as its text, followed by the value as the second operand.
    out.operands.push_back(reg8_to_string(reg->code));
    value(reg->value);
  } else if (const auto* pair = std::get_if<step::RegPair>(&step.form)) {
    out.operands.push_back(reg16_to_string(static_cast<std::uint8_t>(pair->code)));
    value(pair->value);
  } else if (const auto* address = std::get_if<step::Address>(&step.form)) {
    // The value is resolved only when the address succeeded, so `failure` keeps the first error.
    if (value(address->address)) value(address->value);
  } else if (const auto* count = std::get_if<step::Count>(&step.form)) {
    auto operand = object_step_constant(assembler, count->count, at);
    if (!operand) failure = std::move(operand).error();
    add(std::move(operand));
  } else if (const auto* span = std::get_if<step::Span>(&step.form)) {
    // A value given with the step replaces the fill written inside the span.
    auto operands = object_step_span(assembler, span->span, span->value ? span->value : span->span.fill, at);
    if (!operands) return Err{std::move(operands).error()};
    out.operands = std::move(*operands);
  }
  if (failure) return Err{std::move(*failure)};
  return out;
}

void test_bodies_into_sections(Assembler& assembler) {
  // Leaves before anything is changed, so without bodies a pending label stays pending.
  if (!object_build(assembler) || assembler.test_bodies.empty()) return;
  // The program's last label ends where the program does, not inside a body.
  ctx_bind_pending_label(assembler.ctx);
  // Works on a copy, so `block` stays valid whatever the replayed statements do to `test_bodies`.
  const std::vector<TestBlock> blocks = assembler.test_bodies;
  SessionState& s = assembler.ctx.session;
  const ScopeNames saved_scope = s.scope;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TestBlock& block = blocks[i];
    SectionRecord record;
    record.name = fmt::format("__test_{}", i);
    record.flags = kSectionCode | kSectionTest;
    section_open(assembler, std::move(record));
    // Recorded before the body is assembled, so a failing body has its index too and entry i keeps
    // belonging to body i.
    assembler.test_sections.push_back(static_cast<std::uint16_t>(assembler.sections.size() - 1));
    // A body starts as the test runner starts it: in its modules, under no label.
    ctx_set_scope(assembler.ctx, ScopeNames{});
    // The modules are entered in the order recorded at the `!test` line, after the scope was
    // cleared.
    for (const std::string& name : block.module_path) module_stack_push(s, name, false);
    const bool assembled = assemble_body(assembler, block);
    // Pops as many modules as were pushed, also after a failure, so the stack is balanced before
    // the loop is left.
    for (std::size_t n = 0; n < block.module_path.size(); ++n) module_stack_pop(s);
    if (!assembled) break;
  }
  ctx_set_scope(assembler.ctx, saved_scope);
}

void test_prepare_object(Assembler& assembler) {
  if (!object_build(assembler)) return;
  std::vector<ObjectTest> prepared;
  // There are fewer sections than bodies when assembling stopped early; the surplus bodies have no
  // section to point to and are left out.
  const std::size_t count = std::min(assembler.test_bodies.size(), assembler.test_sections.size());
  prepared.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const TestBlock& block = assembler.test_bodies[i];
    // Steps are resolved under the names that were in scope at the `!test` line, and the
    // destructor restores the previous ones on the early return as well.
    ScopeSwap scope(assembler.ctx, block.scope_names);
    // The line is clamped to 32 bits: a negative one becomes 0 and one that is too large becomes
    // the maximum.
    ObjectTest test{block.name,
                    block.file,
                    static_cast<std::uint32_t>(std::clamp<std::int64_t>(block.line, 0, UINT32_MAX)),
                    assembler.test_sections[i],
                    {}};
    for (const auto* list : {&block.setup, &block.assertions}) {
      for (const TestStep& step : *list) {
        auto resolved = test_step_resolve(assembler, step);
        if (!resolved) {
          assembler.errors.push_back(std::move(resolved).error());
          // Tests finished so far are kept; the one being built is dropped together with its
          // resolved steps.
          assembler.object_tests = std::move(prepared);
          return;
        }
        test.steps.push_back(std::move(*resolved));
      }
    }
    prepared.push_back(std::move(test));
  }
  assembler.object_tests = std::move(prepared);
}

Result<void, AsmDiagnostic> test_body_reference_check(const Assembler& assembler, std::size_t first) {
  const auto& relocations = assembler.emitter.relocations;
  const auto error = [&](AsmErrorKind kind, std::string name) {
    return Err{ctx_error_at_current(assembler.ctx, AsmError::make(kind, std::move(name)))};
  };
  // This loop finishes before the next one starts, so a bad jump is reported ahead of an address
  // error even if the latter was recorded earlier.
  for (std::size_t i = first; i < relocations.size(); ++i) {
    const auto* jump = std::get_if<PcRelativeReloc>(&relocations[i].target);
    if (!jump) continue;
    // A jump that carries no section is looked up by name. A name found in no section gives no
    // target, which also counts as leaving the bodies.
    const std::optional<std::uint16_t> target =
        jump->section ? jump->section : section_of_exactly(assembler, jump->name);
    if (!is_test_section(assembler, target))
      return error(AsmErrorKind::RelativeJumpOutOfTest, jump->name.empty() ? "$" : jump->name);
  }
  // A name lies in a body when its label does; a value relative to a section (a label or `$`)
  // names the body when that section is a body's.
  const auto names_body = [&](const RelocIdentity& identity) -> std::optional<std::string> {
    if (identity.is_name) {
      if (is_test_section(assembler, section_of_exactly(assembler, identity.name))) return identity.name;
      return std::nullopt;
    }
    // Code outside every section lies in the object's first section.
    if (is_test_section(assembler, identity.section.value_or(0))) return std::string("$");
    return std::nullopt;
  };
  for (std::size_t i = first; i < relocations.size(); ++i) {
    const auto* expr = std::get_if<RelocExpr>(&relocations[i].target);
    if (!expr) continue;
    std::optional<std::string> named;
    if (const auto* word = std::get_if<reloc::Word>(expr))
      named = names_body(word->identity);
    else if (const auto* low = std::get_if<reloc::LowByte>(expr))
      named = names_body(low->identity);
    else if (const auto* high = std::get_if<reloc::HighByte>(expr))
      named = names_body(high->identity);
    else if (const auto* byte = std::get_if<reloc::Byte>(expr))
      named = names_body(byte->identity);
    else if (const auto* diff = std::get_if<reloc::Difference>(expr)) {
      // One side inside a body is enough to refuse a difference, and `plus` is the side reported
      // when both are.
      named = names_body(diff->plus);
      if (!named) named = names_body(diff->minus);
    }
    if (named) return error(AsmErrorKind::TestLabelByAddress, std::move(*named));
  }
  return {};
}

}  // namespace morvane
