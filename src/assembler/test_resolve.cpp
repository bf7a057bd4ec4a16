/*
 * Turns recorded steps into plain numbers when the output is not an object file.
 * test_prepare_runnable goes through the blocks, warns about swept names, and sends set-up steps
 * and then assertions through deferred_item_checks, which installs the block's scope and resolves
 * them in order. The expressions end in resolve_step_value, where an evaluation failure is an
 * error but an out-of-range result only a warning. Spans are also checked against file size and
 * memory limits. `assembler.tests` is replaced only when all blocks succeeded.
 */
#include "assembler/test_resolve.hpp"

#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "support/input_file.hpp"

namespace morvane {

namespace {

constexpr std::int64_t kPhysicalMemorySize = 2 * 1024 * 1024;
// One below the 64-bit maximum, so the maximum itself is reported as out of range.
constexpr std::int64_t kCountMax = std::numeric_limits<std::int64_t>::max() - 1;

DiagLocation location_of(const StepPosition& position) {
  // The location's column is unsigned, so a negative one is raised to 0 before the cast.
  return DiagLocation{position.file, position.line, static_cast<std::uint64_t>(std::max<std::int64_t>(position.column, 0))};
}

// The warning of a value outside its range, or none.
std::optional<AsmError> range_warning(StepRange range, std::int64_t v) {
  switch (range) {
    case StepRange::RegisterValue:
      if (v == std::numeric_limits<std::int64_t>::max()) return AsmError::make(AsmErrorKind::ValueOutOfRange, v);
      return std::nullopt;
    case StepRange::Address:
      // 0x12345 is reported together with its low 16 bits, 0x2345, and -1 together with 0xFFFF.
      // The masked number appears only in the warning.
      if (v < 0 || v > 0xFFFF)
        return AsmError::make(AsmErrorKind::AddressTruncated, static_cast<std::uint64_t>(v),
                              static_cast<std::uint64_t>(v) & 0xFFFF);
      return std::nullopt;
    case StepRange::Byte:
      if (v < 0 || v > 0xFF) return AsmError::make(AsmErrorKind::ValueTruncated8, v);
      return std::nullopt;
    case StepRange::Count:
      if (v < 0 || v > kCountMax) return AsmError::make(AsmErrorKind::ValueOutOfRange, v);
      return std::nullopt;
    case StepRange::Checksum:
      // The range is that of an unsigned 32-bit number: 0xFFFFFFFF passes and 0x100000000 warns.
      if (v < 0 || v > 0xFFFFFFFFLL) return AsmError::make(AsmErrorKind::ValueOutOfRange, v);
      return std::nullopt;
  }
  return std::nullopt;
}

// Restores the scope names when a resolution ends, however it ends.
class ScopeGuard {
 public:
  // The old names are copied in the initializer list, before the body installs the new ones.
  ScopeGuard(AssemblerContext& ctx, const ScopeNames& scope) : ctx_(ctx), saved_(ctx.session.scope) {
    ctx_set_scope(ctx_, scope);
  }
  ~ScopeGuard() { ctx_set_scope(ctx_, saved_); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  AssemblerContext& ctx_;
  ScopeNames saved_;
};

std::string hex_padded(std::int64_t value, int width) {
  // "0x" and upper-case digits, the whole text padded with zeros to `width` characters.
  std::string digits = fmt::format("{:X}", static_cast<std::uint64_t>(value));
  // 0x4000 with width 8 gets 8 - 2 - 4 = 2 zeros, giving 0x004000; with width 6 it needs none. A
  // text longer than `width` is kept whole.
  const int pad = width - 2 - static_cast<int>(digits.size());
  return "0x" + std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, '0') + digits;
}

Result<ResolvedStep, AsmDiagnostic> resolve_step(Assembler& assembler, const TestStep& step) {
  ResolvedStep out{step.kind, {}, step.position};
  const StepPosition& at = step.position;
  // The address form serves memory steps and others alike; this decides whether its value is
  // checked as a byte or as a register value.
  const bool memory_kind = step.kind == TestStepKind::InitMem || step.kind == TestStepKind::AssertMem;
  if (const auto* reg = std::get_if<step::Reg8>(&step.form)) {
    auto value = resolve_step_value(assembler, reg->value, StepRange::RegisterValue, at);
    if (!value) return Err{std::move(value).error()};
    out.form = resolved::Reg8{reg->code, *value};
  } else if (const auto* pair = std::get_if<step::RegPair>(&step.form)) {
    auto value = resolve_step_value(assembler, pair->value, StepRange::RegisterValue, at);
    if (!value) return Err{std::move(value).error()};
    out.form = resolved::RegPair{pair->code, *value};
  } else if (const auto* address = std::get_if<step::Address>(&step.form)) {
    auto where = resolve_step_value(assembler, address->address, StepRange::Address, at);
    if (!where) return Err{std::move(where).error()};
    auto value = resolve_step_value(assembler, address->value, memory_kind ? StepRange::Byte : StepRange::RegisterValue, at);
    if (!value) return Err{std::move(value).error()};
    out.form = resolved::Address{*where, *value};
  } else if (const auto* count = std::get_if<step::Count>(&step.form)) {
    auto value = resolve_step_value(assembler, count->count, StepRange::Count, at);
    if (!value) return Err{std::move(value).error()};
    out.form = resolved::Count{*value};
  } else if (const auto* span = std::get_if<step::Span>(&step.form)) {
    // The span's own fields are resolved before the expected value, so an error in the span is the
    // one reported when both fail.
    auto resolved_span = resolve_test_span(assembler, span->span, at);
    if (!resolved_span) return Err{std::move(resolved_span).error()};
    auto expected = resolve_optional_step_value(assembler, span->value, StepRange::Checksum, at);
    if (!expected) return Err{std::move(expected).error()};
    out.form = resolved::Span{std::move(resolved_span).value(), *expected};
  }
  return out;
}

}  // namespace

AsmDiagnostic diag_error_at_position(const StepPosition& position, const AsmError& error) {
  AsmDiagnostic diag = diag_error_at(location_of(position), error);
  // The recorded text is attached because the step's line is no longer the current statement when
  // it is resolved.
  diag.source_line = position.text;
  return diag;
}

Result<std::int64_t, AsmDiagnostic> resolve_step_value(Assembler& assembler, std::span<const Token> tokens,
                                                       StepRange range, const StepPosition& position) {
  auto value = expr_parse_eval(assembler, tokens);
  if (!value) return Err{diag_error_at_position(position, std::move(value).error())};
  // A warning does not stop the step, and the value is returned as evaluated: a byte of 0x1FF
  // warns and is still 0x1FF afterwards.
  if (std::optional<AsmError> warning = range_warning(range, *value)) {
    AsmDiagnostic diag = diag_from_asm_error(Severity::Warning, asm_error_code(*warning), location_of(position), *warning);
    diag.source_line = position.text;
    assembler.warnings.push_back(std::move(diag));
  }
  return *value;
}

Result<std::optional<std::int64_t>, AsmDiagnostic> resolve_optional_step_value(
    Assembler& assembler, const std::optional<std::vector<Token>>& tokens, StepRange range,
    const StepPosition& position) {
  // An absent expression succeeds with an empty optional, which callers can tell apart from a
  // written 0.
  if (!tokens) return std::optional<std::int64_t>{};
  auto value = resolve_step_value(assembler, *tokens, range, position);
  if (!value) return Err{std::move(value).error()};
  return std::optional<std::int64_t>{*value};
}

Result<ResolvedSpan, AsmDiagnostic> resolve_test_span(Assembler& assembler, const TestSpan& span,
                                                      const StepPosition& position) {
  ResolvedSpan out;
  // Holds references into `span` and `out`, so assigning `field.value` in the loop fills `out`
  // directly.
  struct Field {
    const std::optional<std::vector<Token>>& tokens;
    StepRange range;
    std::optional<std::int64_t>& value;
  };
  // The order of this table is the order in which warnings are added, and it decides which field
  // is reported when several fail.
  const Field fields[] = {{span.addr, StepRange::Address, out.addr},
                          {span.phys, StepRange::Count, out.phys},
                          {span.length, StepRange::Count, out.length},
                          {span.fill, StepRange::Byte, out.fill},
                          {span.file_offset, StepRange::Count, out.file_offset}};
  for (const Field& field : fields) {
    auto value = resolve_optional_step_value(assembler, field.tokens, field.range, position);
    if (!value) return Err{std::move(value).error()};
    field.value = *value;
  }
  out.file = span.file;

  if (out.file) {
    const auto file = InputFile::open(*out.file);
    if (!file)
      return Err{diag_error_at_position(
          position, AsmError::make(AsmErrorKind::FileNotFound, fmt::format("{}: {}", *out.file, file.error().reason)))};
    const auto size = static_cast<std::int64_t>(file->size());
    // A missing or negative offset means the start of the file.
    const std::int64_t offset = out.file_offset.value_or(0) > 0 ? *out.file_offset : 0;
    std::int64_t length = 0;
    if (out.length)
      length = *out.length > 0 ? *out.length : 0;
    else
      length = offset < size ? size - offset : 0;
    // Compared without the sum, which could overflow for counts near the 64-bit limit.
    if (offset > size || length > size - offset)
      return Err{diag_error_at_position(
          position, AsmError::make(AsmErrorKind::SpanPastEndOfFile,
                                   fmt::format("file_offset={}, length={}", offset, length), *out.file,
                                   static_cast<std::uint64_t>(size)))};
    // Stored back so that the limits below see the length taken from the file: a file of 100 bytes
    // with offset 40 and no length gives 60.
    out.length = length;
  }
  // 0x10000 bytes fill the whole 16-bit address space, so exactly that many still pass. A span
  // with a physical address is held to the other limit instead.
  if (!out.phys && out.length && *out.length > 0x10000)
    return Err{diag_error_at_position(
        position, AsmError::make(AsmErrorKind::SpanTooLong,
                                 fmt::format("addr={}, length={}", hex_padded(out.addr.value_or(0), 6), *out.length)))};
  if (out.phys) {
    // A missing or negative length counts as 0 for this comparison, while `out.length` itself
    // stays as it was.
    const std::int64_t length = out.length.value_or(0) > 0 ? *out.length : 0;
    if (*out.phys > kPhysicalMemorySize || length > kPhysicalMemorySize - *out.phys)
      return Err{diag_error_at_position(
          position, AsmError::make(AsmErrorKind::SpanOutsidePhysicalMemory,
                                   fmt::format("phys={}, length={}", hex_padded(*out.phys, 8), length),
                                   static_cast<std::uint64_t>(kPhysicalMemorySize)))};
  }
  return out;
}

Result<std::vector<ResolvedStep>, AsmDiagnostic> deferred_item_checks(Assembler& assembler,
                                                                      std::span<const TestStep> steps,
                                                                      const ScopeNames& scope_names) {
  // One guard covers the whole list and restores the scope on the early return too.
  ScopeGuard scope(assembler.ctx, scope_names);
  std::vector<ResolvedStep> out;
  out.reserve(steps.size());
  for (const TestStep& step : steps) {
    auto resolved_step = resolve_step(assembler, step);
    if (!resolved_step) return Err{std::move(resolved_step).error()};
    out.push_back(std::move(resolved_step).value());
  }
  return out;
}

namespace {

// Warns about names the body uses that the decide pass swept away.
void warn_swept_names(Assembler& assembler, const TestBlock& block) {
  const auto& swept = assembler.ctx.swept_names;
  if (swept.empty()) return;
  const char* by = assembler.gc_modules && assembler.gc_libraries ? "--gc-modules / --gc-libraries"
                   : assembler.gc_libraries                       ? "--gc-libraries"
                                                                  : "--gc-modules";
  std::vector<std::string> seen;
  for (const LexToken& entry : block.body) {
    // Only identifier tokens are compared, by their recorded text and without qualifying them by
    // scope.
    if (!entry.token.is(TokenKind::Identifier)) continue;
    const std::string& name = entry.token.text;
    // `seen` keeps this to one warning per name and block, however often the body uses the name.
    if (!swept.count(name) || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    AsmError error = AsmError::make(AsmErrorKind::RemovedTestOnlyReference, name, by);
    // The warning points at the line stored for the block, not at the place where the name is
    // used.
    AsmDiagnostic diag = diag_from_asm_error(Severity::Warning, asm_error_code(error),
                                             DiagLocation{block.file, block.line, 0}, error);
    diag.help = fmt::format("pin it with `KEEP {}` or `GLOBAL {}`", name, name);
    assembler.warnings.push_back(std::move(diag));
  }
}

}  // namespace

void test_prepare_runnable(Assembler& assembler) {
  if (assembler.settings.output_kind == OutputKind::Obj) return;  // tests travel in the object file
  std::vector<RunnableTest> runnable;
  runnable.reserve(assembler.test_bodies.size());
  for (const TestBlock& block : assembler.test_bodies) {
    // Runs before the steps are resolved, so these warnings are added even if a step of the same
    // block then fails.
    warn_swept_names(assembler, block);
    auto setup = deferred_item_checks(assembler, block.setup, block.scope_names);
    if (!setup) {
      assembler.errors.push_back(std::move(setup).error());
      return;
    }
    auto assertions = deferred_item_checks(assembler, block.assertions, block.scope_names);
    if (!assertions) {
      assembler.errors.push_back(std::move(assertions).error());
      return;
    }
    runnable.push_back(RunnableTest{block, std::move(setup).value(), std::move(assertions).value()});
  }
  assembler.tests = std::move(runnable);
}

}  // namespace morvane
