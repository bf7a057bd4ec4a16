/*
 * Checks how an assembler context takes in names and answers for them, from definition texts such
 * as SIZE=64 to lookups of labels, constants, built-in symbols and externs. ctx_apply_definitions
 * opens a file level and fills the constants with their definition sites and scope records. The
 * lookups then read those tables, some through the module path in the session scope,
 * ctx_symbol_value by the bare name. The last test follows the tables into error reports, where a
 * suggested name must change as names are added.
 */
#include <gtest/gtest.h>

#include "context/assembler_context.hpp"
#include "context_fixture.hpp"

namespace morvane {
namespace {

using testing_support::context_in_file;

// The text is cut at its first equals sign, so EXPR=a=b gives the name EXPR and the value a=b, and
// a text without one gets the number 1. Numbers may be decimal, $ hexadecimal or 0b binary: $10 is
// 16 and 0b101 is 5. Quotes come off as a closed pair; a lone opening quote stays in the value. An
// empty value is an empty text, not a number.
TEST(Definitions, NameValueTextsBecomeConstants) {
  struct Case {
    const char* text;
    const char* name;
    ExprValue value;
  };
  const Case cases[] = {
      {"SIZE=64", "SIZE", ExprValue(std::int64_t{64})},
      {"X=$10", "X", ExprValue(std::int64_t{16})},
      {"B=0b101", "B", ExprValue(std::int64_t{5})},
      {"MODE", "MODE", ExprValue(std::int64_t{1})},
      {"T=\"hi there\"", "T", ExprValue(std::string("hi there"))},
      {"Q=\"open", "Q", ExprValue(std::string("\"open"))},
      {"Q1=\"", "Q1", ExprValue(std::string("\""))},
      {"EXPR=a=b", "EXPR", ExprValue(std::string("a=b"))},
      {"W= 5", "W", ExprValue(std::string(" 5"))},  // nothing is trimmed
      {"E=", "E", ExprValue(std::string(""))},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh context, because applying definitions adds a file level and leaves
    // constants behind.
    AssemblerContext ctx = ctx_constructor();
    const std::vector<std::string> defs = {c.text};
    ASSERT_TRUE(ctx_apply_definitions(ctx, "main.asm", defs).ok()) << c.text;
    ASSERT_TRUE(ctx.symbols.constants().count(c.name)) << c.text;
    EXPECT_EQ(ctx.symbols.constants().at(c.name), c.value) << c.text;
    EXPECT_EQ(ctx.symbols.definition_sites().at(c.name), (DefinitionSite{"main.asm", 0, 1})) << c.text;
  }
}

TEST(Definitions, ApplyOpensALevelAndSkipsExistingConstants) {
  AssemblerContext ctx = ctx_constructor();
  ctx.session.scope.current_label = "old";
  const std::vector<std::string> defs = {"A=1", "A=2"};
  // Both texts define A. The second is passed over without an error and the first value stays,
  // whereas ctx_define_from_text fails on a name that is already there.
  ASSERT_TRUE(ctx_apply_definitions(ctx, "main.asm", defs).ok());
  EXPECT_EQ(ctx.session.file_names, (std::vector<std::string>{"main.asm"}));
  EXPECT_EQ(ctx.session.line_numbers, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(ctx.session.level_opened_library, (std::vector<bool>{false}));
  EXPECT_EQ(ctx.session.scope.current_label, "");
  EXPECT_EQ(ctx.symbols.constants().at("A"), ExprValue(std::int64_t{1}));

  // Offered again inside a module: undotted names get a copy under the module path,
  // dotted ones are found at the top level and skipped.
  const std::vector<std::string> more = {"A=1", "P.Q=3"};
  // Applied outside any module first: A exists already, so P.Q is the one new constant. The call
  // inside m relies on finding it at the top level.
  ASSERT_TRUE(ctx_apply_definitions(ctx, "top.asm", more).ok());
  module_stack_push(ctx.session, "m", 0);
  ASSERT_TRUE(ctx_apply_definitions(ctx, "inc.asm", more).ok());
  EXPECT_EQ(ctx.symbols.constants().count("m.A"), 1u);
  EXPECT_EQ(ctx.symbols.constants().count("m.P.Q"), 0u);
  // The record splits the key m.A into module path and bare name. The third part stays empty
  // because no local label is involved.
  EXPECT_EQ(ctx.symbols.scope_records().at("m.A"), (ScopeRecord{"m", "A", ""}));
}

TEST(Definitions, CaseInsensitiveDefinitionsAreStoredFolded) {
  AssemblerContext ctx = ctx_constructor();
  ctx.symbols.case_insensitive = true;
  // Folding is more than changing letters one for one: ß becomes SS, so the key is STRASSE. The
  // lookup folds its argument the same way, which is why Straße finds it too.
  const std::vector<std::string> defs = {"straße=7"};
  ASSERT_TRUE(ctx_apply_definitions(ctx, "main.asm", defs).ok());
  EXPECT_EQ(ctx.symbols.constants().count("STRASSE"), 1u);
  EXPECT_EQ(ctx_constant_value(ctx, "Straße"), std::optional<std::int64_t>(7));
}

TEST(Definitions, DefiningAConstantTwiceIsAnError) {
  AssemblerContext ctx = context_in_file("main.asm", 12);
  ASSERT_TRUE(ctx_define_from_text(ctx, "speed", ExprValue(std::int64_t{3})).ok());
  ctx.session.line_text = "speed = 4";
  // The refused definition must change nothing: value 3 and the site of the first definition
  // survive. The error carries the session's current line, 12, with column 0, while the stored
  // site has column 1.
  auto again = ctx_define_from_text(ctx, "speed", ExprValue(std::int64_t{4}));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, 1013u);
  EXPECT_EQ(again.error().message, "`speed` is already defined");
  EXPECT_EQ(again.error().line, 12);
  EXPECT_EQ(again.error().column, 0u);
  EXPECT_EQ(ctx.symbols.constants().at("speed"), ExprValue(std::int64_t{3}));
  EXPECT_EQ(ctx.symbols.definition_sites().at("speed"), (DefinitionSite{"main.asm", 12, 1}));
}

TEST(Definitions, BuiltInSymbols) {
  struct Case {
    std::int64_t statement_location;
    const char* name;
    std::optional<std::int64_t> value;
  };
  // The slot is the address divided by 0x2000, so 0x4000 lies in slot 2; the page comes from the
  // slot table (10) and the bank is half the page (5). Letter case does not matter, but the
  // underscore can be left out for some names and not for others: codesize is known, line and bank
  // are not.
  const Case cases[] = {
      {0xC000, "_slot", 6},           {0xC000, "_page", 0},           {0xC000, "_bank", 0},
      {0x4000, "_SLOT", 2},           {0x4000, "_Page", 10},          {0x4000, "_bank", 5},
      {0x1234, "_asmpc", 0x1234},     {0x1234, "ASMPC", 0x1234},      {0x1234, "codesize", 0x2000},
      {0x1234, "_codesize", 0x2000},  {0x1234, "_tstates", 99},       {0x1234, "TSTATES", 99},
      {0x1234, "_line", 40},          {0x1234, "line", std::nullopt}, {0x1234, "_pagex", std::nullopt},
      {0x1234, "bank", std::nullopt},
  };
  // Built-in names ignore case by themselves, so the symbol table's setting must make no
  // difference.
  for (bool folded : {false, true}) {
    for (const Case& c : cases) {
      AssemblerContext ctx = context_in_file("main.asm", 40);
      ctx.symbols.case_insensitive = folded;
      ctx.session.statement_location = c.statement_location;
      // Differs from the statement location on purpose: _codesize reads this one and _asmpc the
      // other, so a mix-up would show.
      ctx.session.location = 0x2000;
      ctx.session.tstates = 99;
      ctx.session.line_overrides.back() = LineOverride{"other.asm", 500};  // _line ignores LINE
      EXPECT_EQ(ctx_builtin_symbol(ctx, c.name), c.value) << c.name;
    }
  }
}

TEST(Definitions, BankOfPagesWithoutABank) {
  AssemblerContext ctx = context_in_file();
  // An odd page rounds down: 511 / 2 gives 255 and 509 / 2 gives 254. The statement location is 0
  // here, so slot 0 is the one that counts.
  ctx.session.slot_pages[0] = 511;
  EXPECT_EQ(ctx_builtin_symbol(ctx, "_bank"), std::optional<std::int64_t>(255));
  ctx.session.slot_pages[0] = 509;
  EXPECT_EQ(ctx_builtin_symbol(ctx, "_bank"), std::optional<std::int64_t>(254));
}

// The order is built-in symbol, then numeric constant, then label. The same name is put into both
// tables to show which one wins at each step.
TEST(Definitions, SymbolValueOrder) {
  AssemblerContext ctx = context_in_file();
  ctx.symbols.labels()["x"] = 10;
  EXPECT_EQ(ctx_symbol_value(ctx, "x"), std::optional<std::int64_t>(10));
  ctx.symbols.constants()["x"] = ExprValue(std::string("text"));  // a text does not hide the label
  EXPECT_EQ(ctx_symbol_value(ctx, "x"), std::optional<std::int64_t>(10));
  ctx.symbols.constants()["x"] = ExprValue(std::int64_t{20});
  EXPECT_EQ(ctx_symbol_value(ctx, "x"), std::optional<std::int64_t>(20));
  ctx.symbols.labels()["_asmpc"] = 5;  // built-ins come first
  EXPECT_EQ(ctx_symbol_value(ctx, "_asmpc"), std::optional<std::int64_t>(0));
  ctx.session.scope.module_path = "m";  // no scope qualification
  EXPECT_EQ(ctx_symbol_value(ctx, "x"), std::optional<std::int64_t>(20));
  EXPECT_EQ(ctx_symbol_value(ctx, "y"), std::nullopt);
}

// With the module path m, the name start is looked up as m.start. The lookups are also typed: a
// text constant has no numeric value, a numeric one has no string, and a constant does not count
// as a defined label.
TEST(SymbolTables, QualifiedLookups) {
  AssemblerContext ctx = context_in_file();
  ctx.symbols.labels()["m.start"] = 0x8000;
  ctx.symbols.constants()["m.count"] = ExprValue(std::int64_t{4});
  ctx.symbols.constants()["m.title"] = ExprValue(std::string("hello"));
  ctx.symbols.externs.add("ext");
  ctx.symbols.externs.add("m.ext2");
  ctx.session.scope.module_path = "m";
  EXPECT_EQ(ctx_label_value(ctx, "start"), std::optional<std::int64_t>(0x8000));
  EXPECT_EQ(ctx_label_value(ctx, "_asmpc"), std::optional<std::int64_t>(0));
  EXPECT_EQ(ctx_constant_value(ctx, "count"), std::optional<std::int64_t>(4));
  EXPECT_EQ(ctx_constant_value(ctx, "title"), std::nullopt);
  EXPECT_EQ(ctx_constant_string(ctx, "title"), std::optional<std::string>("hello"));
  EXPECT_EQ(ctx_constant_string(ctx, "count"), std::nullopt);
  EXPECT_TRUE(ctx_label_defined(ctx, "start"));
  EXPECT_FALSE(ctx_label_defined(ctx, "count"));
  EXPECT_TRUE(ctx_constant_defined(ctx, "count"));
  EXPECT_TRUE(ctx_is_extern(ctx, "ext"));   // exactly as passed
  EXPECT_TRUE(ctx_is_extern(ctx, "ext2"));  // qualified
  EXPECT_FALSE(ctx_is_extern(ctx, "start"));
}

TEST(SymbolTables, CloneIsIndependent) {
  SymbolTables a;
  a.labels()["x"] = 1;
  SymbolTables b = symbol_tables_clone(a);
  // Both changes come after the clone, so a shared table or list would show up in b.
  a.labels()["x"] = 2;
  a.global_list.push_back("x");
  EXPECT_EQ(b.labels().at("x"), 1);
  EXPECT_TRUE(b.global_list.empty());
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// The count that tells a kept near-name suggestion whether the names are still the same
// changes with each label and constant defined, and a suggestion made among the names before
// is not given after.
TEST(Definitions, NearNameSuggestionFollowsTheDefinedNames) {
  AssemblerContext ctx = testing_support::context_in_file();
  // The view is made once, before any name exists, and still sees later changes because it reads
  // the context rather than a snapshot.
  const ContextReportView view(ctx);
  std::array<std::uint64_t, 2> before{};
  ASSERT_NE(view.near_name_memo(before), nullptr);
  ctx.symbols.labels()["start"] = 0x8000;
  const auto undefined = [&](const char* name) {
    return report_error_at_position(view, AsmError::make(AsmErrorKind::UndefinedSymbol, name)).help;
  };
  EXPECT_EQ(undefined("strat"), "did you mean `start`?");
  std::array<std::uint64_t, 2> after_label{};
  view.near_name_memo(after_label);
  EXPECT_NE(after_label, before);
  ctx.symbols.constants()["strap"] = ExprValue(std::int64_t{1});
  std::array<std::uint64_t, 2> after_constant{};
  view.near_name_memo(after_constant);
  EXPECT_NE(after_constant, after_label);
  // strap differs from strat in one letter and start in two, so the new constant takes over. If
  // the count had not changed, the kept suggestion start would be given again.
  EXPECT_EQ(undefined("strat"), "did you mean `strap`?");
  ctx.symbols.labels()["start"] = 0x9000;  // a new value is no new name
  std::array<std::uint64_t, 2> after_value{};
  view.near_name_memo(after_value);
  EXPECT_EQ(after_value, after_constant);
}

}  // namespace
}  // namespace morvane
