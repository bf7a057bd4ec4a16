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
#include "directives/test_directives.hpp"

namespace morvane {

namespace {

// The handler of a kind whose directive this build does not assemble yet. It answers
// at the statement instead of letting the line pass silently.
template <DirectiveKind K>
DirectiveResult not_supported_yet(Assembler& assembler) {
  return Err{directive_not_supported(assembler, K)};
}

struct HandlerRow {
  DirectiveKind kind;
  DirectiveHandler handler;
};

using K = DirectiveKind;

// One row per kind, in kind order. A directive that arrives later replaces its
// `not_supported_yet` entry here and nowhere else.
constexpr HandlerRow kHandlerRows[] = {
    {K::Org, &directive_org},
    {K::Line, &directive_line},
    {K::Include, &not_supported_yet<K::Include>},
    {K::Incbin, &not_supported_yet<K::Incbin>},
    {K::Message, &not_supported_yet<K::Message>},
    {K::Opt, &directive_opt},
    {K::Db, &directive_db},
    {K::Dw, &directive_dw},
    {K::Ds, &directive_ds},
    {K::Rs, &directive_rs},
    {K::Section, &not_supported_yet<K::Section>},
    {K::Dh, &directive_dh},
    {K::Define, &not_supported_yet<K::Define>},
    {K::Macro, &not_supported_yet<K::Macro>},
    {K::End, &not_supported_yet<K::End>},
    {K::Dz, &directive_dz},
    {K::If, &not_supported_yet<K::If>},
    {K::Ifdef, &not_supported_yet<K::Ifdef>},
    {K::Ifndef, &not_supported_yet<K::Ifndef>},
    {K::Else, &not_supported_yet<K::Else>},
    {K::Endif, &not_supported_yet<K::Endif>},
    {K::Global, &not_supported_yet<K::Global>},
    {K::Extern, &not_supported_yet<K::Extern>},
    {K::Enum, &not_supported_yet<K::Enum>},
    {K::Ende, &not_supported_yet<K::Ende>},
    {K::Struct, &not_supported_yet<K::Struct>},
    {K::Ends, &not_supported_yet<K::Ends>},
    {K::Nex, &directive_nex},
    {K::Bank, &not_supported_yet<K::Bank>},
    {K::Page, &not_supported_yet<K::Page>},
    {K::Sna, &directive_sna},
    {K::Tlx, &directive_tlx},
    {K::Device, &not_supported_yet<K::Device>},
    // `!target` is the older spelling of `!device` and shares its handler.
    {K::Target, &not_supported_yet<K::Device>},
    {K::Format, &not_supported_yet<K::Format>},
    {K::Module, &not_supported_yet<K::Module>},
    {K::EndModule, &not_supported_yet<K::EndModule>},
    {K::Library, &not_supported_yet<K::Library>},
    {K::Interface, &not_supported_yet<K::Interface>},
    {K::EndInterface, &not_supported_yet<K::EndInterface>},
    {K::Keep, &not_supported_yet<K::Keep>},
    {K::Test, &directive_test},
    {K::EndTest, &directive_endtest},
    {K::TestsReady, &directive_tests_ready},
    {K::StaticAssert, &not_supported_yet<K::StaticAssert>},
    {K::InitReg, &directive_init_reg},
    {K::InitMem, &directive_init_mem},
    {K::AssertReg, &directive_assert_reg},
    {K::AssertMem, &directive_assert_mem},
    {K::AssertCycles, &directive_assert_cycles},
    {K::InitCycleLimit, &directive_init_cycle_limit},
    {K::AssertChecksum, &directive_assert_checksum},
    {K::Vesk, &not_supported_yet<K::Vesk>},
    {K::Assert, &not_supported_yet<K::Assert>},
    {K::Debug, &not_supported_yet<K::Debug>},
    {K::Watch, &not_supported_yet<K::Watch>},
    {K::Rep, &not_supported_yet<K::Rep>},
    {K::Endr, &not_supported_yet<K::Endr>},
    {K::Align, &directive_align},
    {K::Virtual, &not_supported_yet<K::Virtual>},
    {K::EndVirtual, &not_supported_yet<K::EndVirtual>},
    {K::Region, &not_supported_yet<K::Region>},
};

constexpr bool rows_cover_every_kind_in_order() {
  if (std::size(kHandlerRows) != kDirectiveKindCount) return false;
  for (std::size_t i = 0; i < std::size(kHandlerRows); ++i)
    if (static_cast<std::size_t>(kHandlerRows[i].kind) != i) return false;
  return true;
}
static_assert(rows_cover_every_kind_in_order(), "one handler row per directive kind, in kind order");

}  // namespace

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
  static const bool installed = [] {
    directive_handler_map_install(&directive_handler_table());
    return true;
  }();
  (void)installed;
}

AsmDiagnostic directive_not_supported(const Assembler& assembler, DirectiveKind kind) {
  AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::GeneralError, ""));
  diag.message = fmt::format("directive `{}` is not supported yet", directive_kind_to_string(kind));
  diag.code = 0;
  diag.help.reset();
  // The caret stays on the directive word.
  return diag;
}

Result<std::string, AsmDiagnostic> find_directive_file(const Assembler& assembler, const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> dirs;
  const SessionState& s = assembler.ctx.session;
  dirs.push_back(s.file_names.empty() ? fs::path() : fs::path(ctx_current_file_name(s)).parent_path());
  for (const std::string& dir : assembler.include_dirs) dirs.emplace_back(dir);
  for (const fs::path& dir : dirs) {
    const fs::path candidate = dir.empty() ? fs::path(name) : dir / name;
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate.string();
  }
  return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::FileNotFound, name))};
}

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
      if (!name.empty() && name.front() == '!') name.remove_prefix(1);
      return std::string(name);
    }
    default:
      return format_display_string(t);
  }
}

std::string format_display_string(const Token& token) { return token_display(token); }

bool take_trailing_brace(Assembler& assembler) {
  // The statement is stored last token first, so its last token is the front element.
  auto& tokens = assembler.statement_tokens;
  if (tokens.empty() || !tokens.front().is_punct(Punct::LBrace)) return false;
  tokens.erase(tokens.begin());
  auto& entries = assembler.ctx.session.line_tokens;
  if (!entries.empty() && entries.front().token.is_punct(Punct::LBrace)) entries.erase(entries.begin());
  return true;
}

Result<std::optional<std::int64_t>, AsmDiagnostic> section_int_option(Assembler& assembler,
                                                                      const NamedArgList& options,
                                                                      std::string_view name) {
  const std::vector<Token>* tokens = named_arg_find(options, name);
  if (tokens == nullptr) return std::optional<std::int64_t>{};
  auto value = expr_parse_eval(assembler, *tokens);
  if (!value) return Err{asm_error_at(assembler, std::move(value).error())};
  return std::optional<std::int64_t>{*value};
}

Result<std::optional<std::int64_t>, AsmDiagnostic> section_int_option_max(Assembler& assembler,
                                                                          const NamedArgList& options,
                                                                          std::string_view name, std::int64_t max) {
  auto value = section_int_option(assembler, options, name);
  if (!value || !*value) return value;
  const std::int64_t v = **value;
  if (v < 0 || v > max)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::NamedValueOutOfRange, fmt::format("{}=", name),
                                                      v, fmt::format("0..{}", max)))};
  return value;
}

}  // namespace morvane
