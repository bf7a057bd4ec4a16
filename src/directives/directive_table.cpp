// The DirectiveKind -> handler table, its installation, and the argument readers that
// the handlers share.
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "directives/directives.hpp"
#include "directives/image_header_directives.hpp"
#include "directives/sld_directives.hpp"
#include "directives/test_directives.hpp"
#include "directives/vesk_directives.hpp"
#include "directives/virtual_directives.hpp"
#include "directives/macro_directives.hpp"

namespace morvane {

namespace {

// Keeps the kind beside its handler so that the order of the rows can be checked at compile time;
// the kind's numeric value is also the handler's index in the map.
struct HandlerRow {
  DirectiveKind kind;
  DirectiveHandler handler;
};

using K = DirectiveKind;

// One row per kind, in kind order.
constexpr HandlerRow kHandlerRows[] = {
    {K::Org, &directive_org},
    {K::Line, &directive_line},
    {K::Include, &directive_include},
    {K::Incbin, &directive_binary},
    {K::Message, &directive_message},
    {K::Opt, &directive_opt},
    {K::Db, &directive_db},
    {K::Dw, &directive_dw},
    {K::Ds, &directive_ds},
    {K::Rs, &directive_rs},
    {K::Section, &directive_section},
    {K::Dh, &directive_dh},
    {K::Define, &directive_define},
    {K::Macro, &directive_macro},
    {K::End, &directive_endm},
    {K::Dz, &directive_dz},
    {K::If, &directive_if},
    {K::Ifdef, &directive_ifdef},
    {K::Ifndef, &directive_ifndef},
    {K::Else, &directive_else},
    {K::Endif, &directive_endif},
    {K::Global, &directive_global},
    {K::Extern, &directive_extern},
    {K::Enum, &directive_enum},
    {K::Ende, &directive_ende},
    {K::Struct, &directive_struct},
    {K::Ends, &directive_ends},
    {K::Nex, &directive_nex},
    {K::Bank, &directive_bank},
    {K::Page, &directive_page},
    {K::Sna, &directive_sna},
    {K::Tlx, &directive_tlx},
    {K::Device, &directive_device},
    // `!target` is the older spelling of `!device` and shares its handler.
    {K::Target, &directive_device},
    {K::Format, &directive_format},
    {K::Module, &directive_module},
    {K::EndModule, &directive_endmodule},
    {K::Library, &directive_library},
    {K::Interface, &directive_interface},
    {K::EndInterface, &directive_endinterface},
    {K::Keep, &directive_keep},
    {K::Test, &directive_test},
    {K::EndTest, &directive_endtest},
    {K::TestsReady, &directive_tests_ready},
    {K::StaticAssert, &directive_static_assert},
    {K::InitReg, &directive_init_reg},
    {K::InitMem, &directive_init_mem},
    {K::AssertReg, &directive_assert_reg},
    {K::AssertMem, &directive_assert_mem},
    {K::AssertCycles, &directive_assert_cycles},
    {K::InitCycleLimit, &directive_init_cycle_limit},
    {K::AssertChecksum, &directive_assert_checksum},
    {K::Vesk, &directive_vesk},
    {K::Assert, &directive_assert},
    {K::Debug, &directive_debug},
    {K::Watch, &directive_watch},
    {K::Rep, &directive_rep},
    {K::Endr, &directive_endr},
    {K::Align, &directive_align},
    {K::Virtual, &directive_virtual},
    {K::EndVirtual, &directive_endvirtual},
    {K::Region, &directive_region},
};

// Row i must hold the kind whose numeric value is i: K::Org is row 0 and so must be 0, K::Line row
// 1 and so must be 1. The count is compared first, which catches a kind added without a row; the
// loop catches swapped or repeated rows.
constexpr bool rows_cover_every_kind_in_order() {
  if (std::size(kHandlerRows) != kDirectiveKindCount) return false;
  for (std::size_t i = 0; i < std::size(kHandlerRows); ++i)
    if (static_cast<std::size_t>(kHandlerRows[i].kind) != i) return false;
  return true;
}
// A new kind needs its row at the matching place in kHandlerRows, or the build stops here. Because
// this holds, the map built below leaves no kind with the empty entry it starts from.
static_assert(rows_cover_every_kind_in_order(), "one handler row per directive kind, in kind order");

}  // namespace

// Builds the map on the first call and returns the same object from then on. It lives in static
// storage, so install_directive_handlers can pass on its address without giving up ownership.
const DirectiveHandlerMap& directive_handler_table() {
  // Function-local statics are initialised once, even when threads race to the first use.
  static const DirectiveHandlerMap table = [] {
    DirectiveHandlerMap map{};
    for (const HandlerRow& row : kHandlerRows) map[static_cast<std::size_t>(row.kind)] = row.handler;
    return map;
  }();
  return table;
}

void install_directive_handlers() {
  // The static is there for its initialiser: the first call installs the table, later calls do
  // nothing, and a thread arriving during the first call waits until the installation is done.
  static const bool installed = [] {
    directive_handler_map_install(&directive_handler_table());
    return true;
  }();
  (void)installed;
}

// Takes one token from the statement and returns it as a name, whatever its kind. A failure to
// take a token is passed on unchanged. directive_device and directive_format read their argument
// this way.
Result<std::string, AsmDiagnostic> directive_read_name(Assembler& assembler) {
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  const Token& t = *token;
  switch (t.kind) {
    case TokenKind::Identifier:
    case TokenKind::Str:
      return t.text;
    case TokenKind::Directive: {
      std::string_view name = directive_kind_to_string(t.directive_kind());
      // One leading `!` is dropped, so a directive shown as `!device` is read as the name
      // `device`. The empty test must come first, since front() on an empty view is undefined.
      if (!name.empty() && name.front() == '!') name.remove_prefix(1);
      return std::string(name);
    }
    // Other tokens are not refused here: their display text becomes the name, and it is up to the
    // caller to decide whether that name means anything.
    default:
      return format_display_string(t);
  }
}

std::string format_display_string(const Token& token) { return token_display(token); }

// Removes a `{` that ends the statement and tells whether there was one. Handlers that read the
// rest of the line as an expression must call this first, as directive_if does, or the brace would
// be left among the operand's tokens.
bool take_trailing_brace(Assembler& assembler) {
  return stmt_drop_last_if(assembler, Token::punct(Punct::LBrace));
}

// The result has two layers: an error when the expression cannot be evaluated, an empty optional
// when the option was not given, and otherwise its value. Callers must test both before using the
// number, since an absent option counts as success.
Result<std::optional<std::int64_t>, AsmDiagnostic> section_int_option(Assembler& assembler,
                                                                      const NamedArgList& options,
                                                                      std::string_view name) {
  const std::vector<Token>* tokens = named_arg_find(options, name);
  if (tokens == nullptr) return std::optional<std::int64_t>{};
  auto value = expr_parse_eval(assembler, *tokens);
  if (!value) return Err{asm_error_at(assembler, std::move(value).error())};
  return std::optional<std::int64_t>{*value};
}

// Adds an inclusive range check to section_int_option. With a max of 255, both 0 and 255 pass,
// while -1 and 256 are refused with the range shown as 0..255.
Result<std::optional<std::int64_t>, AsmDiagnostic> section_int_option_max(Assembler& assembler,
                                                                          const NamedArgList& options,
                                                                          std::string_view name, std::int64_t max) {
  auto value = section_int_option(assembler, options, name);
  // An error and an absent option both go back as they are, so the range applies only to a value
  // that was written; the double dereference below relies on this test.
  if (!value || !*value) return value;
  const std::int64_t v = **value;
  if (v < 0 || v > max)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::NamedValueOutOfRange, fmt::format("{}=", name),
                                                      v, fmt::format("0..{}", max)))};
  return value;
}

}  // namespace morvane
