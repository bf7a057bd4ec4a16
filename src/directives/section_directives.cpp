// SECTION name [, option [, option ...]]: reads the option list, checks the options
// against each other in a fixed order and opens the section.
#include <algorithm>
#include <array>
#include <string_view>

#include "assembler/named_args.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/section_open.hpp"
#include "assembler/statement_cursor.hpp"
#include "directives/directives.hpp"

namespace morvane {

namespace {

// The option words in the order messages list them; the first twelve take no value.
constexpr std::array<std::string_view, 17> kOptionNames = {
    "code", "write", "zero",  "straddle", "gc_root", "merge", "page_align", "last",  "header",
    "default", "keep", "append", "align", "page",     "at",      "window", "region"};
// Words at index 0 to 11 are plain flags, and 12 to 16 (`align` to `region`) need a value. A new
// flag word must go before `align`, with this number and kOptionBits extended to match, since all
// three share the same indexes.
constexpr std::size_t kFirstValueOption = 12;

// The flag bit each word sets; 0 for the placement words `last` and `default`.
constexpr std::array<std::uint32_t, 12> kOptionBits = {0x001, 0x002, 0x004, 0x008, 0x010, 0x020,
                                                       0x040, 0,     0x080, 0,     0x100, 0x200};

std::string option_list_text() {
  std::string out;
  for (std::string_view name : kOptionNames) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// The index is the position in kOptionNames, for example 1 for `write` and 12 for `align`. Callers
// compare it with kFirstValueOption.
std::optional<std::size_t> option_index(std::string_view name) {
  auto it = std::find(kOptionNames.begin(), kOptionNames.end(), name);
  if (it == kOptionNames.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kOptionNames.begin());
}

// The value of a `name=` option: the expression operand that follows, or a quoted string.
Result<std::vector<Token>, AsmDiagnostic> read_option_value(Assembler& assembler) {
  // When no expression can be taken, the next token must be a quoted string, which is returned as
  // a list of one token. Whether a string suits the option is left to the code that uses the
  // value.
  TakenOperand operand = stmt_take_operand(assembler);
  if (!operand.tokens.empty()) return std::move(operand.tokens);
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  if (!token->is(TokenKind::Str)) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  return std::vector<Token>{std::move(*token)};
}

// Collects the options in written order with their value tokens unevaluated. Each comma must be
// followed by another option name, so a trailing comma is an error.
Result<NamedArgList, AsmDiagnostic> read_options(Assembler& assembler) {
  NamedArgList options;
  do {
    const Token* next = stmt_peek(assembler);
    // The name is cloned because it is still needed after the token has been taken from the
    // statement.
    std::optional<std::string> name = next ? named_arg_opt_clone(*next) : std::nullopt;
    if (!name)
      return Err{asm_error_at(assembler,
                              AsmError::make(AsmErrorKind::ExpectedOptionName, "SECTION", option_list_text()))};
    (void)stmt_next_token(assembler);
    const std::optional<std::size_t> index = option_index(*name);
    if (!index)
      return Err{asm_error_at(
          assembler, AsmError::make(AsmErrorKind::UnknownNamedOption, *name, "SECTION", option_list_text()))};
    if (named_arg_list_contains(options, *name))
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::DuplicateNamedOption, *name, "SECTION"))};
    NamedArg arg{*name, {}};
    // The `=` decides the form: a flag word followed by one is refused, and so is a value option
    // without one.
    if (stmt_peek_token_is(assembler, Token::op(Operator::Assign))) {
      if (*index < kFirstValueOption)
        return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::OptionTakesNoValue, *name))};
      (void)stmt_next_token(assembler);
      auto value = read_option_value(assembler);
      if (!value) return Err{std::move(value).error()};
      arg.value = std::move(value).value();
    } else if (*index >= kFirstValueOption) {
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::OptionRequiresValue, *name))};
    }
    options.push_back(std::move(arg));
  } while (stmt_accept_comma(assembler));
  return options;
}

// The smallest e with 2^e at least the value; 0 below 2.
std::uint8_t align_exponent(std::int64_t value) {
  // Counts up until the power reaches the value: 256 gives 8, and 100 gives 7 because 64 is too
  // small and 128 is enough. The limit of 63 keeps the shift within a signed 64-bit integer.
  std::uint8_t e = 0;
  while (e < 63 && (std::int64_t{1} << e) < value) ++e;
  return e;
}

}  // namespace

// Works in stages: read the name and options, build the flags, evaluate the values, settle the
// placement, then open the section. An error at any stage returns before section_open, so no
// half-described section is left behind.
DirectiveResult directive_section(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  if (next == nullptr)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ExpectedSectionName, "nothing"))};
  if (!next->is(TokenKind::Identifier) && !next->is(TokenKind::Str))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ExpectedSectionName, format_display_string(*next)))};
  // Copied before the token is taken, because `next` only points into the statement.
  const std::string name = next->text;
  (void)stmt_next_token(assembler);

  NamedArgList options;
  if (stmt_accept_comma(assembler)) {
    auto read = read_options(assembler);
    if (!read) return Err{std::move(read).error()};
    options = std::move(read).value();
  }
  if (!assembler.ctx.session.scope.module_path.empty())
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::SectionInsideModule))};

  const auto has = [&](std::string_view option) { return named_arg_list_contains(options, option); };
  std::uint32_t flags = 0;
  // Relies on kOptionBits and the first twelve option names having the same order. `write, keep`
  // gives 0x002 | 0x100 = 0x102.
  for (std::size_t i = 0; i < kOptionBits.size(); ++i)
    if (has(kOptionNames[i])) flags |= kOptionBits[i];
  // A section that names none of the three content kinds counts as code, so `keep` alone gets the
  // code flag too.
  if (!has("code") && !has("write") && !has("zero")) flags |= kSectionCode;

  // The first conflict found is the only one reported, so the order of the checks below decides
  // which message a line with several conflicts gets.
  const auto conflict = [&](std::string_view text) -> DirectiveResult {
    return Err{asm_error_at(assembler,
                            AsmError::make(AsmErrorKind::ConflictingSectionOptions, name, std::string(text)))};
  };
  // These two pairs are checked before any value is evaluated, so they are reported ahead of a bad
  // `align=` or `page=` expression.
  if (has("zero") && has("merge")) return conflict("`zero` and `merge`");
  if (has("append") && has("zero")) return conflict("`append` and `zero`");

  std::uint8_t exponent = 0;
  if (const std::vector<Token>* align = named_arg_find(options, "align")) {
    auto value = expr_parse_eval(assembler, *align);
    if (!value) return Err{asm_error_at(assembler, std::move(value).error())};
    // A size that is not a power of two is rounded up without a warning, so `align=100` aligns to
    // 128.
    exponent = align_exponent(*value);
  }
  // The limit of 254 leaves 255 free to mean "no window" in the record. The limits on `page` and
  // `at` let both fit its 16-bit fields.
  auto window = section_int_option_max(assembler, options, "window", 254);
  if (!window) return Err{std::move(window).error()};
  auto page = section_int_option_max(assembler, options, "page", 0xFFFF);
  if (!page) return Err{std::move(page).error()};
  auto at = section_int_option_max(assembler, options, "at", 0xFFFF);
  if (!at) return Err{std::move(at).error()};
  std::string region;
  if (const std::vector<Token>* value = named_arg_find(options, "region")) {
    // The region must be a single quoted string; a number or a longer expression is a syntax
    // error.
    if (value->size() != 1 || !value->front().is(TokenKind::Str))
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
    region = value->front().text;
  }

  const bool has_page = page->has_value();
  const bool has_at = at->has_value();
  const bool has_window = window->has_value();
  // Looks at the option list and not at the string, so that `region=""` still counts as given.
  const bool has_region = has("region");
  // The chain fixes an order of precedence: `default`, `append`, `page=`, `at=`, `region=`,
  // `last`. Each branch needs to check only against options further down, because the earlier ones
  // are already known to be absent.
  PlacementKind placement = PlacementKind::Anywhere;
  if (has("default")) {
    if (has_page) return conflict("`default` and `page=`");
    if (has_at) return conflict("`default` and `at=`");
    if (has_region) return conflict("`default` and `region=`");
    if (has("last")) return conflict("`default` and `last`");
    if (has("append")) return conflict("`append` and `default`");
    placement = PlacementKind::DefaultWindow;
  } else if (has("append")) {
    // `append` leaves the placement at Anywhere; its flag bit 0x200 is what carries the request.
    if (has_page) return conflict("`append` and `page=`");
    if (has_at) return conflict("`append` and `at=`");
    if (has_region) return conflict("`append` and `region=`");
    if (has("last")) return conflict("`append` and `last`");
  } else if (has_page) {
    if (has_at) return conflict("`page=` and `at=`");
    if (has_region) return conflict("`page=` and `region=`");
    placement = PlacementKind::FixedPage;
  } else if (has_at) {
    if (has_region) return conflict("`at=` and `region=`");
    if (has_window) return conflict("`at=` and `window=`");
    if (has("header")) return conflict("`header` with no `region=`");
    placement = PlacementKind::FixedAddress;
  } else if (has_region) {
    placement = PlacementKind::Region;
  } else if (has("last")) {
    placement = PlacementKind::Last;
  }
  // These checks need the final placement, so they must stay after the chain. A window remains
  // possible with a fixed page, with `last` and with no placement option.
  if (has_window && has("straddle")) return conflict("`window=` and `straddle`");
  if (has_window && placement == PlacementKind::Region) return conflict("`region=` and `window=`");
  if (has_window && placement == PlacementKind::DefaultWindow) return conflict("`default` and `window=`");
  // This also refuses `append` with `header`, because `append` never sets the Region placement.
  if (has("header") && placement != PlacementKind::Region) return conflict("`header` with no `region=`");
  if (has("append")) {
    if (has_window) return conflict("`append` and `window=`");
    if (has("straddle")) return conflict("`append` and `straddle`");
    if (has("page_align")) return conflict("`append` and `page_align`");
  }

  SectionRecord record;
  record.name = name;
  record.flags = flags;
  // The first `*` opens the Result and the second the optional inside it, which is filled whenever
  // the placement is FixedPage. A stored 0 is also a valid page, so readers must check the
  // placement first; the address works the same way.
  record.page = placement == PlacementKind::FixedPage ? static_cast<std::uint16_t>(**page) : 0;
  record.address = placement == PlacementKind::FixedAddress ? static_cast<std::uint16_t>(**at) : 0;
  record.align_exponent = exponent;
  record.window = has_window ? static_cast<std::uint8_t>(**window) : 255;
  record.placement = placement;
  record.region = std::move(region);
  section_open(assembler, std::move(record));
  return std::vector<DataItem>{};
}

}  // namespace morvane
