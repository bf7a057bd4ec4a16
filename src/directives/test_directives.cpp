/*
 * Turns the directives of a test block into steps stored on the block open in
 * `assembler.test_open`. A step directive first requires an open block, notes its position, parses
 * its operands and hands the finished step to `finish_step`, which files it under setup or
 * assertions. Operands are kept as token lists and are not evaluated here, while a `file=` name is
 * resolved at once. Errors return before `finish_step`, so a failed directive adds no step.
 * `!tests_ready` stands apart: it needs no open block and pushes its label as a format option for
 * object output.
 */
#include "directives/test_directives.hpp"

#include <array>

#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/test_collect.hpp"
#include "assembler/named_args.hpp"
#include "directives/directives.hpp"
#include "objfile/build_option_tags.hpp"

namespace morvane {

namespace {

// The two lists differ in one key: a span takes `fill` where a checksum takes `value`. Each is
// handed to `named_args_parse` as the options of its directive.
constexpr std::array<std::string_view, 6> kSpanOptions = {"addr", "phys", "length", "fill", "file", "file_offset"};
constexpr std::array<std::string_view, 6> kChecksumOptions = {"addr", "phys", "length", "file", "file_offset", "value"};

AsmDiagnostic syntax_error(const Assembler& assembler, std::string detail = {}) {
  return asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, std::move(detail)));
}

// The value of `file=`: one quoted name, looked up like any source file.
Result<std::string, AsmDiagnostic> test_file_key(Assembler& assembler, const std::vector<Token>& value) {
  // Exactly one string token is accepted, so an expression or an unquoted name is an error before
  // any lookup.
  if (value.size() != 1 || !value.front().is(TokenKind::Str))
    return Err{syntax_error(assembler, "expected a quoted file name after `file=`")};
  return resolve_source_file(assembler, value.front().text);
}

// Fails only when both keys are given. Neither being given passes, so a caller that needs one of
// them must check that separately.
Result<void, AsmDiagnostic> span_keys_exclusive(const Assembler& assembler, std::string_view directive, bool first,
                                                bool second, std::string_view first_name,
                                                std::string_view second_name) {
  if (!(first && second)) return {};
  return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::OptionsExclusive, first_name, second_name, directive))};
}

// Reports the first rule broken, in this order: `addr` and `phys` together, neither of them, no
// `length` without a `file`, then the caller's own requirement. `addr` with `file` alone passes,
// while `addr` with `length` still needs `fill` or `value`, whose presence the caller passes as
// `extra_given`.
Result<void, AsmDiagnostic> span_keys_required(const Assembler& assembler, std::string_view directive,
                                               const NamedArgList& given, bool extra_given,
                                               std::string_view extra_requirement) {
  const auto has = [&](std::string_view name) { return named_arg_list_contains(given, name); };
  if (auto both = span_keys_exclusive(assembler, directive, has("addr"), has("phys"), "addr", "phys"); !both)
    return both;
  const auto requires_option = [&](std::string_view what) -> Result<void, AsmDiagnostic> {
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::OptionRequires, directive, what))};
  };
  if (!has("addr") && !has("phys")) return requires_option("`addr` or `phys`");
  if (!has("length") && !has("file")) return requires_option("`length`");
  if (!extra_given) return requires_option(extra_requirement);
  return {};
}

// The span fields of a parsed list, with `file=` looked up.
Result<TestSpan, AsmDiagnostic> span_from_args(Assembler& assembler, const NamedArgList& args) {
  TestSpan span;
  // Copies the tokens, so the span outlives the argument list. A key that was not given yields
  // `nullopt`, which keeps it distinct from a given value.
  const auto take = [&](std::string_view name) -> std::optional<std::vector<Token>> {
    if (const std::vector<Token>* value = named_arg_find(args, name)) return *value;
    return std::nullopt;
  };
  if (const std::vector<Token>* file = named_arg_find(args, "file")) {
    auto path = test_file_key(assembler, *file);
    if (!path) return Err{std::move(path).error()};
    span.file = std::move(path).value();
  }
  span.addr = take("addr");
  span.phys = take("phys");
  span.length = take("length");
  span.fill = take("fill");
  span.file_offset = take("file_offset");
  return span;
}

// Dereferences `test_open` without checking it, so callers must have passed
// `test_require_open_block` first. The step goes to the end of its list, which keeps source order
// within setup and within assertions.
DirectiveResult finish_step(Assembler& assembler, TestStep step, bool setup) {
  TestBlock& block = *assembler.test_open;
  (setup ? block.setup : block.assertions).push_back(std::move(step));
  stmt_discard_rest(assembler);
  return std::vector<DataItem>{};
}

// Reads `register, value`. The register token is taken first but judged last, so a missing comma
// or value is reported ahead of a wrong register.
DirectiveResult register_step(Assembler& assembler, std::string_view directive, TestStepKind kind) {
  if (auto open = test_require_open_block(assembler, directive); !open) return Err{std::move(open).error()};
  // Taken before any operand is read, so the step carries the place of the directive.
  const StepPosition position = ctx_position(assembler.ctx);
  auto reg = stmt_next_token(assembler);
  if (!reg) return Err{std::move(reg).error()};
  if (auto comma = stmt_expect_token(assembler, Token::punct(Punct::Comma)); !comma) return Err{std::move(comma).error()};
  auto value = read_expression_argument(assembler);
  if (!value) return Err{std::move(value).error()};
  TestStep step{kind, {}, position};
  const Token& r = *reg;
  // `HLInd` is a `Reg8` token too, but it is turned down here and ends in the "expected a
  // register" error.
  if (r.is(TokenKind::Reg8) && r.reg8_code() != Reg8::HLInd) {
    step.form = step::Reg8{static_cast<std::uint8_t>(r.reg8_code()), std::move(value).value()};
  } else if (r.is(TokenKind::RegPair) && static_cast<std::uint8_t>(r.reg_pair_code()) <= 6) {
    step.form = step::RegPair{static_cast<std::uint64_t>(r.reg_pair_code()), std::move(value).value()};
  } else {
    return Err{syntax_error(assembler, "expected a register")};
  }
  return finish_step(assembler, std::move(step), kind == TestStepKind::InitReg);
}

// Accepts two forms, told apart by the first operand: named arguments describing a span, or a
// positional `address, value`. The forms can't be mixed, as a named argument after the comma is
// rejected.
DirectiveResult memory_step(Assembler& assembler, std::string_view directive, TestStepKind kind) {
  if (auto open = test_require_open_block(assembler, directive); !open) return Err{std::move(open).error()};
  const StepPosition position = ctx_position(assembler.ctx);
  TestStep step{kind, {}, position};
  if (tokens_next_is_named_arg(assembler)) {
    auto span = parse_test_span(assembler, directive);
    if (!span) return Err{std::move(span).error()};
    // The second member is the expected value, which `directive_assert_checksum` alone fills in.
    step.form = step::Span{std::move(span).value(), std::nullopt};
  } else {
    auto address = read_expression_argument(assembler);
    if (!address) return Err{std::move(address).error()};
    if (auto comma = stmt_expect_token(assembler, Token::punct(Punct::Comma)); !comma)
      return Err{std::move(comma).error()};
    if (auto positional = stmt_reject_named_arg(assembler, directive); !positional)
      return Err{std::move(positional).error()};
    auto value = read_expression_argument(assembler);
    if (!value) return Err{std::move(value).error()};
    step.form = step::Address{std::move(address).value(), std::move(value).value()};
  }
  return finish_step(assembler, std::move(step), kind == TestStepKind::InitMem);
}

// The operand is a single expression. The kind decides the list: `InitCycleLimit` is setup,
// `AssertCycles` an assertion.
DirectiveResult count_step(Assembler& assembler, std::string_view directive, TestStepKind kind) {
  if (auto open = test_require_open_block(assembler, directive); !open) return Err{std::move(open).error()};
  const StepPosition position = ctx_position(assembler.ctx);
  auto count = read_expression_argument(assembler);
  if (!count) return Err{std::move(count).error()};
  return finish_step(assembler, TestStep{kind, step::Count{std::move(count).value()}, position},
                     kind == TestStepKind::InitCycleLimit);
}

}  // namespace

// Takes one operand's tokens and turns an empty operand into a syntax error, so the steps built
// from it never hold an empty expression.
Result<std::vector<Token>, AsmDiagnostic> read_expression_argument(Assembler& assembler) {
  std::vector<Token> tokens = stmt_take_operand(assembler).tokens;
  if (tokens.empty()) return Err{syntax_error(assembler)};
  return tokens;
}

Result<TestSpan, AsmDiagnostic> parse_test_span(Assembler& assembler, std::string_view directive) {
  auto args = named_args_parse(assembler, directive, kSpanOptions);
  if (!args) return Err{std::move(args).error()};
  // Runs before the checks on key combinations, so a `file=` that can't be resolved is reported
  // ahead of a missing or conflicting key.
  auto span = span_from_args(assembler, *args);
  if (!span) return span;
  const bool fill = named_arg_list_contains(*args, "fill");
  const bool file = named_arg_list_contains(*args, "file");
  if (auto both = span_keys_exclusive(assembler, directive, fill, file, "fill", "file"); !both)
    return Err{std::move(both).error()};
  // `fill || file` meets the last requirement; as the two were just found not to occur together,
  // exactly one of them is present when this passes.
  if (auto required = span_keys_required(assembler, directive, *args, fill || file, "`fill` or `file`"); !required)
    return Err{std::move(required).error()};
  return span;
}

DirectiveResult directive_test(Assembler& assembler) {
  auto name = directive_read_name(assembler);
  if (!name) return Err{std::move(name).error()};
  // The brace has to be taken before the rest of the statement is discarded, since
  // `test_open_block` needs to know whether the block was opened with one.
  const bool brace = take_trailing_brace(assembler);
  test_open_block(assembler, *name, brace);
  asm_verbose_info(assembler, fmt::format("collected test `{}`", *name));
  stmt_discard_rest(assembler);
  return std::vector<DataItem>{};
}

DirectiveResult directive_endtest(Assembler& assembler) {
  if (auto ended = test_end(assembler); !ended) return Err{std::move(ended).error()};
  return std::vector<DataItem>{};
}

DirectiveResult directive_tests_ready(Assembler& assembler) {
  if (assembler.settings.output_kind != OutputKind::Obj)
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::TestsReadyNeedsObject))};
  auto label = stmt_next_token(assembler);
  if (!label) return Err{std::move(label).error()};
  if (!label->is(TokenKind::Identifier))
    return Err{syntax_error(assembler, fmt::format("expected a label after `!tests_ready`, found `{}`",
                                                   format_display_string(*label)))};
  // The label's bytes go in as spelled, with no terminator added. The label is not looked up here,
  // so an undefined name raises no error at this point.
  format_option_push(assembler, build_option_tag::kTestsReady, std::vector<std::uint8_t>(label->text.begin(), label->text.end()));
  return std::vector<DataItem>{};
}

// This handler and the five after it only pair a directive name, used by the shared helpers, with
// a step kind. That kind also selects setup or assertions, so a new `init_` kind must be added to
// its helper's comparison as well.
DirectiveResult directive_init_reg(Assembler& assembler) {
  return register_step(assembler, "init_reg", TestStepKind::InitReg);
}
DirectiveResult directive_assert_reg(Assembler& assembler) {
  return register_step(assembler, "assert_reg", TestStepKind::AssertReg);
}
DirectiveResult directive_init_mem(Assembler& assembler) {
  return memory_step(assembler, "init_mem", TestStepKind::InitMem);
}
DirectiveResult directive_assert_mem(Assembler& assembler) {
  return memory_step(assembler, "assert_mem", TestStepKind::AssertMem);
}
DirectiveResult directive_assert_cycles(Assembler& assembler) {
  return count_step(assembler, "assert_cycles", TestStepKind::AssertCycles);
}
DirectiveResult directive_init_cycle_limit(Assembler& assembler) {
  return count_step(assembler, "init_cycle_limit", TestStepKind::InitCycleLimit);
}

// Follows the path of `parse_test_span`, but with its own key list and `value` in place of `fill`:
// the expected result comes either from `value` or from a `file`.
DirectiveResult directive_assert_checksum(Assembler& assembler) {
  constexpr std::string_view directive = "assert_checksum";
  if (auto open = test_require_open_block(assembler, directive); !open) return Err{std::move(open).error()};
  const StepPosition position = ctx_position(assembler.ctx);
  auto args = named_args_parse(assembler, directive, kChecksumOptions);
  if (!args) return Err{std::move(args).error()};
  auto span = span_from_args(assembler, *args);
  if (!span) return Err{std::move(span).error()};
  const bool value = named_arg_list_contains(*args, "value");
  const bool file = named_arg_list_contains(*args, "file");
  if (auto both = span_keys_exclusive(assembler, directive, value, file, "value", "file"); !both)
    return Err{std::move(both).error()};
  if (auto required = span_keys_required(assembler, directive, *args, value || file, "`value` or `file`"); !required)
    return Err{std::move(required).error()};
  // Stays empty when `file` was given, so an empty `expected` means the span's `file` is set.
  std::optional<std::vector<Token>> expected;
  if (const std::vector<Token>* v = named_arg_find(*args, "value")) expected = *v;
  return finish_step(assembler, TestStep{TestStepKind::AssertChecksum, step::Span{std::move(span).value(), expected}, position},
                     false);
}

}  // namespace morvane
