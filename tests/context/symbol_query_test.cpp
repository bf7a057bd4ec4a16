/*
 * Checks the questions that formatting, expression evaluation and error reporting put to an
 * assembler context. Several tests start from the tables and the scope `m` that one helper fills,
 * then ask through a base interface or the context itself. Some queries add the module path to a
 * name and others take it exactly, and the expected values tell the two apart. Evaluation also
 * leaves notes in a shared use list, and script calls run on a copy of the context. The later
 * tests build an error at the current position and check which help text the tables lead to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context/assembler_context.hpp"
#include "context_fixture.hpp"
#include "expr/evaluate_expression.hpp"
#include "expr/parse_expression.hpp"

namespace morvane {
namespace {

using namespace testing_support;

// Names stored under `m.` can be asked for in short form because the scope is `m`. The names `hi`,
// `paged`, `dyn` and `rect` sit outside it, so a test can show whether a query applies the scope.
AssemblerContext query_context() {
  AssemblerContext ctx = context_in_file("main.asm", 9);
  SymbolTables& t = ctx.symbols;
  t.labels()["m.start"] = 0x8000;
  t.labels()["hi"] = 0xC000;
  t.labels()["paged"] = 0x6000;
  t.labels()["dyn"] = 0x6000;
  t.label_lines()["m.start"] = 12;
  t.definition_sites()["m.start"] = DefinitionSite{"main.asm", 12, 1};
  t.definition_sites()["hi"] = DefinitionSite{"main.asm", 3, 0};
  t.global_list = {"hi"};
  // A bank holds two 8K pages, so page 11 belongs to bank 11 / 2 = 5.
  t.banks()["paged"] = BankEntry{BankKind::Page, 11};
  t.banks()["dyn"] = BankEntry{BankKind::Runtime, 0};
  t.scope_records().set("m.start", ScopeRecord{"m", "start", ""});
  t.constants()["m.count"] = ExprValue(std::int64_t{4});
  t.constants()["m.title"] = ExprValue(std::string("hello"));
  t.externs.add("ext");
  t.sections()["m.start"] = 2;
  t.keep["hi"] = PositionRecord{};
  // `m.count` has the plain value 4 among the constants and this symbolic form beside it;
  // `extra_record` returns the symbolic one.
  t.symbolic_values()["m.count"] = SymbolicValue{"ext", 4};
  t.references.add("m.start", "m", "main.asm", 20);
  // Sizes and definitions are separate tables, so both are filled for a struct.
  t.struct_sizes["m.point"] = 2;
  t.struct_definitions["m.point"] = StructDefinition{};
  t.struct_sizes["rect"] = 4;
  t.struct_definitions["rect"] = StructDefinition{};
  ctx.session.scope = ScopeNames{"m", ""};
  // Differs from the label values, so a result of $8123 can only be the statement address.
  ctx.session.statement_location = 0x8123;
  return ctx;
}

TEST(SymbolQuery, FormatContextOperations) {
  AssemblerContext ctx = query_context();
  // Goes through the base interface, so these are the answers that a formatter gets.
  const FormatContext& f = ctx;
  EXPECT_EQ(f.definition_site("start"), std::optional<SourceSite>(SourceSite{"main.asm", 12}));  // qualified
  EXPECT_EQ(f.label_line("m.start"), 12u);
  // A name without a recorded line gives 0, so callers have to treat 0 as no line.
  EXPECT_EQ(f.label_line("start"), 0u);  // exact
  EXPECT_TRUE(f.used_flag("m.start"));
  EXPECT_FALSE(f.used_flag("hi"));
  // A name that is not defined at all counts as unused and is not an error.
  EXPECT_FALSE(f.used_flag("none"));
  EXPECT_TRUE(f.is_global("hi"));
  EXPECT_FALSE(f.is_global("m.start"));
  EXPECT_EQ(f.bank_entry("paged"), (BankEntry{BankKind::Page, 11}));
  // A missing entry comes back with the kind `Absent`, so callers must look at the kind before
  // they use the number.
  EXPECT_EQ(f.bank_entry("none").kind, BankKind::Absent);
  EXPECT_EQ(f.scope_record("m.start"), std::optional<ScopeRecord>(ScopeRecord{"m", "start", ""}));
  // The whole table is listed, whatever the scope: `m.start`, `hi`, `paged` and `dyn`.
  EXPECT_EQ(f.iter_labels().size(), 4u);
  EXPECT_EQ(f.iter_constants().size(), 2u);
  EXPECT_EQ(f.iter_externs(), (std::vector<std::string>{"ext"}));
  EXPECT_EQ(f.section_of("start"), std::optional<std::uint16_t>(2));
  EXPECT_TRUE(f.is_keep_name("hi"));
  EXPECT_FALSE(f.is_keep_name("HI"));
  EXPECT_EQ(f.label_value_exact("m.start"), std::optional<std::int64_t>(0x8000));
  EXPECT_EQ(f.label_value_exact("start"), std::nullopt);
  // The scope is applied here, so `count` finds the record stored under `m.count`.
  EXPECT_EQ(f.extra_record("count"), std::optional<SymbolicValue>(SymbolicValue{"ext", 4}));
}

TEST(SymbolQuery, EvalContextOperations) {
  AssemblerContext ctx = query_context();
  EvalContext& e = ctx;
  EXPECT_EQ(e.reference_list("start"), (std::vector<SourceSite>{{"main.asm", 20}}));
  EXPECT_TRUE(e.reference_list("none").empty());
  EXPECT_EQ(e.statement_address(), 0x8123);
  EXPECT_EQ(e.constant_value("count"), std::optional<std::int64_t>(4));
  EXPECT_EQ(e.constant_string("title"), std::optional<std::string>("hello"));
  EXPECT_EQ(e.label_value("start"), std::optional<std::int64_t>(0x8000));
  // The helper defines no label `_asmpc`; the name answers with the address of the current
  // statement.
  EXPECT_EQ(e.label_value("_asmpc"), std::optional<std::int64_t>(0x8123));
  EXPECT_EQ(e.qualify_name("start"), "m.start");
  EXPECT_EQ(e.symbol_value("hi"), std::optional<std::int64_t>(0xC000));
  EXPECT_EQ(e.symbol_value("start"), std::nullopt);  // no scope
  EXPECT_EQ(e.page_entry("none").kind, BankKind::Absent);
  // `point` is found as `m.point` with size 2, while `rect` has no entry in `m` and falls back to
  // the bare name.
  EXPECT_EQ(e.size_of("point"), std::optional<std::int64_t>(2));
  EXPECT_EQ(e.size_of("rect"), std::optional<std::int64_t>(4));
  // No module path is added here, and only `m.point` exists.
  EXPECT_EQ(e.size_of_global("point"), std::nullopt);
  EXPECT_EQ(e.size_of_global("m.point"), std::optional<std::int64_t>(2));
  EXPECT_EQ(e.current_module_path(), "m");
  EXPECT_FALSE(e.case_insensitive());
  EXPECT_TRUE(e.is_extern("ext"));
  EXPECT_FALSE(e.is_extern("start"));
  // No interface is declared in this context, so there is no library for the name to be private
  // to.
  EXPECT_EQ(e.library_privacy("start"), std::nullopt);
}

TEST(SymbolQuery, SuffixValues) {
  AssemblerContext ctx = query_context();
  // With the scope `m` left in place, `hi` would be qualified to `m.hi`, which is undefined.
  ctx.session.scope = ScopeNames{};
  struct Case {
    PseudoSuffix kind;
    const char* name;
    bool global;
    // Empty when the suffix has no answer, which is distinct from an answer of 0.
    std::optional<std::int64_t> value;
  };
  // An undefined name gives 0 for the run, load and size suffixes but no value for the bank. `hi`
  // has no bank entry and reports bank 0 and page 0; its slot is $C000 / $2000 = 6, and its window
  // is the start of that slot. `dyn` has a value as a label, yet its runtime entry leaves the page
  // without an answer.
  const Case cases[] = {
      {PseudoSuffix::Run, "undefined", false, 0},
      {PseudoSuffix::Load, "undefined", false, 0},
      {PseudoSuffix::Size, "undefined", true, 0},
      {PseudoSuffix::Bank, "hi", false, 0},
      {PseudoSuffix::Page, "hi", false, 0},
      {PseudoSuffix::Slot, "hi", false, 6},
      {PseudoSuffix::Window, "hi", false, 0xC000},
      {PseudoSuffix::Bank, "paged", false, 5},
      {PseudoSuffix::Page, "paged", false, 11},
      {PseudoSuffix::Page, "dyn", false, std::nullopt},
      {PseudoSuffix::Bank, "undefined", false, std::nullopt},
      {PseudoSuffix::Page, "hi", true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ctx.suffix_value(c.kind, c.name, c.global), c.value) << c.name << static_cast<int>(c.kind);
}

TEST(SymbolQuery, NotesGoToTheSharedUseList) {
  AssemblerContext ctx = query_context();
  EvalContext& e = ctx;
  e.note_reference("start");
  e.note_global_reference("hi");
  // The log is reached inside `with`, so the lambda hands the notes out for the checks below.
  const auto notes = ctx.session.symbol_uses.with([](const SymbolUseLog& l) { return l.notes(); });
  ASSERT_EQ(notes.size(), 2u);
  // A plain reference is noted under its qualified name. A global one is noted as written, with
  // the flag set to 1, so the two kinds stay distinct in one list.
  EXPECT_EQ(notes[0].name, "m.start");
  EXPECT_EQ(notes[0].global, 0);
  EXPECT_EQ(notes[1].name, "hi");
  EXPECT_EQ(notes[1].global, 1);
}

TEST(SymbolQuery, EvaluationThroughTheContext) {
  AssemblerContext ctx = query_context();
  auto parsed = parse_expression(std::vector<Token>{id("start"), plus(), id("count")});
  ASSERT_TRUE(parsed.ok());
  auto v = evaluate_number_expression(parsed.value(), ctx);
  ASSERT_TRUE(v.ok());
  // $8000 + 4, with both short names resolved in `m`.
  EXPECT_EQ(v.value(), 0x8004);
  // Evaluation itself leaves the notes, one for `start` and one for `count`.
  EXPECT_EQ(ctx_symbol_use_count(ctx), 2u);
}

TEST(SymbolQuery, LibraryPrivacy) {
  AssemblerContext ctx = context_in_file();
  ctx.symbols.labels()["lib.api"] = 1;
  ctx.symbols.labels()["lib.util"] = 2;
  ctx.symbols.labels()["lib.table.entry"] = 3;
  ctx.symbols.labels()["lib.inst.x"] = 4;
  // Publishes a label, a prefix with a label beneath it and a struct instance. `lib.util` is not
  // listed and so is private.
  ctx.symbols.interfaces["lib"] = InterfaceEntry{{"lib.api", "lib.table", "lib.inst"}, PositionRecord{}};
  // Members follow their instance, so `lib.inst.x` is public although the interface lists only
  // `lib.inst`.
  ctx.symbols.struct_instances["lib.inst"] = {"lib.inst.x"};
  struct Case {
    const char* module_path;
    const char* name;
    // Holds the name inside the library and then the library's own name; empty when the name may
    // be used.
    std::optional<LibraryPrivacy> privacy;
  };
  // The answer depends on who asks: from `lib` itself, or from a module nested in it, `util` is
  // not refused. An unlisted name directly under the library, such as `lib.missing`, counts as
  // private even though nothing defines it.
  const Case cases[] = {
      {"", "lib.api", std::nullopt},
      {"", "lib.util", LibraryPrivacy{"util", "lib"}},
      {"", "lib.missing", LibraryPrivacy{"missing", "lib"}},
      {"", "lib.table.entry", LibraryPrivacy{"table.entry", "lib"}},  // a label inside a listed name
      {"", "lib.table.nothing", std::nullopt},                        // no such label: public
      {"", "lib.inst.x", std::nullopt},                               // a STRUCT instance member
      {"lib", "util", std::nullopt},
      {"lib.inner", "lib.util", std::nullopt},
      {"other", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    // The tables stay the same for all rows; only the module that asks changes.
    ctx.session.scope = ScopeNames{c.module_path, ""};
    EXPECT_EQ(ctx.library_privacy(c.name), c.privacy) << c.module_path << " " << c.name;
  }

  // The evaluator refuses the private name.
  ctx.session.scope = ScopeNames{};
  auto parsed = parse_expression(std::vector<Token>{id("lib.util")});
  ASSERT_TRUE(parsed.ok());
  auto v = evaluate_expression(parsed.value(), ctx);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(asm_error_message(v.error()), "`util` is private to library `lib`");
}

// No engine is installed here, and the caller still gets an ordinary error result that names the
// function.
TEST(SymbolQuery, ScriptCallWithoutAnEngineIsAnUndefinedFunction) {
  AssemblerContext ctx = query_context();
  auto r = ctx.call_script_function("util.clear", std::vector<Token>{num(1)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(asm_error_message(r.error()), "undefined Vesk function `util.clear`");
}

// An engine that records what it was given.
class RecordingEngine : public ScriptEngine {
 public:
  // Taken from the context during the call, because that copy is gone by the time the test can
  // look.
  bool saw_guarded_copy = false;
  std::vector<ExprValue> arguments;
  // Returns the function's name as the result, so the test can check that both the name and the
  // returned value pass through unchanged.
  Result<ExprValue, AsmError> call_function(AssemblerContext& copy, std::string_view function,
                                            std::vector<ExprValue> args) override {
    saw_guarded_copy = copy.in_vesk_expression;
    copy.symbols.labels()["made_by_script"] = 1;  // dropped with the copy
    arguments = std::move(args);
    return ExprValue(std::string(function));
  }
  std::vector<std::string> defined_functions(const CompiledScript&) const override { return {}; }
};

TEST(SymbolQuery, ScriptCallRunsOnAGuardedCopyWithValueArguments) {
  AssemblerContext ctx = query_context();
  auto engine = std::make_shared<RecordingEngine>();
  // The test keeps its own pointer of the derived type, so the recorded fields stay readable after
  // the engine goes into the slot.
  ctx.script_engine.with([&](std::shared_ptr<ScriptEngine>& slot) { slot = engine; });
  // Names turn into their values, a name that nothing defines turns into its own spelling as text,
  // and a string token keeps its quotes, so `s` arrives as three characters.
  const std::vector<Token> args = {id("count"), id("start"), id("unknown"), num(7), Token::str("s")};
  auto r = ctx.call_script_function("f", args);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), ExprValue(std::string("f")));
  EXPECT_TRUE(engine->saw_guarded_copy);
  // The flag belongs to the copy alone and must not stay on in the caller's context.
  EXPECT_FALSE(ctx.in_vesk_expression);
  EXPECT_EQ(ctx.symbols.labels().count("made_by_script"), 0u);
  EXPECT_EQ(engine->arguments,
            (std::vector<ExprValue>{ExprValue(std::int64_t{4}), ExprValue(std::int64_t{0x8000}),
                                    ExprValue(std::string("unknown")), ExprValue(std::int64_t{7}),
                                    ExprValue(std::string("\"s\""))}));
}

TEST(SymbolQuery, CaseInsensitiveLookupsFoldWithFullUnicodeMapping) {
  AssemblerContext ctx = context_in_file();
  ctx.symbols.case_insensitive = true;
  ctx.symbols.labels()["STRASSE"] = 0x4000;
  ctx.symbols.labels()["LOOP"] = 0x8000;
  // `ß` folds to two letters, so a folding that works letter by letter and keeps the length would
  // miss `STRASSE`.
  EXPECT_EQ(ctx.label_value("straße"), std::optional<std::int64_t>(0x4000));
  EXPECT_EQ(ctx.label_value("loop"), std::optional<std::int64_t>(0x8000));
  EXPECT_EQ(ctx.symbol_value("Loop"), std::optional<std::int64_t>(0x8000));
  EXPECT_TRUE(ctx.case_insensitive());
  // Switching the option does not respell the keys already stored: the table still holds `LOOP`,
  // which `loop` no longer matches.
  ctx.symbols.case_insensitive = false;
  EXPECT_EQ(ctx.label_value("loop"), std::nullopt);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Offers a fixed list of function names for hints to draw on, and answers every call with an
// undefined function error.
class FunctionListEngine : public ScriptEngine {
 public:
  Result<ExprValue, AsmError> call_function(AssemblerContext&, std::string_view name,
                                            std::vector<ExprValue>) override {
    return Err{AsmError::make(AsmErrorKind::UndefinedScriptFunction, name)};
  }
  std::vector<std::string> defined_functions(const CompiledScript&) const override {
    return {"cls", "clear"};
  }
};

TEST(ReportView, HintsReadTheContext) {
  AssemblerContext ctx = testing_support::context_in_file();
  ctx.symbols.labels()["start"] = 1;
  ctx.symbols.labels()["gfx.drawx"] = 2;
  ctx.session.scope = ScopeNames{"gfx", ""};
  ctx.session.line_text = "  call draw";
  // `drawx` is one letter away from `draw`. The hint leaves out `gfx.` because the current scope
  // supplies it.
  AsmDiagnostic near = ctx_error_at_current(ctx, AsmError::make(AsmErrorKind::UndefinedSymbol, "draw"));
  EXPECT_EQ(near.help, std::optional<std::string>("did you mean `drawx`?"));
  // In `gfx` the plain name means `gfx.start`, which does not exist, while a top-level `start`
  // does; hence the advice to write `@start`.
  AsmDiagnostic outside = ctx_error_at_current(ctx, AsmError::make(AsmErrorKind::UndefinedSymbol, "start"));
  EXPECT_EQ(outside.help, std::optional<std::string>("`start` is defined outside this module. Use `@start`"));

  // With a macro name in the session, the hint for a repeated definition must mention that macro.
  ctx.session.macro_name = "m";
  AsmDiagnostic twice = ctx_error_at_current(ctx, AsmError::make(AsmErrorKind::AlreadyDefined, "x"));
  // Fatal, since the next check reads through the optional.
  ASSERT_TRUE(twice.help.has_value());
  EXPECT_NE(twice.help->find("macro `m`"), std::string::npos);

  // The hint lists the published names without the library prefix, so `lib.api` is shown as `api`.
  ctx.symbols.interfaces["lib"] = InterfaceEntry{{"lib.api"}, PositionRecord{}};
  AsmDiagnostic privacy =
      ctx_error_at_current(ctx, AsmError::make(AsmErrorKind::PrivateToLibrary, "util", "lib"));
  EXPECT_EQ(privacy.help,
            std::optional<std::string>("`lib` publishes: api. `@lib.util` bypasses the interface"));
}

TEST(ReportView, ScriptFunctionHintsComeFromTheEngine) {
  AssemblerContext ctx = testing_support::context_in_file();
  ctx.script_engine.with(
      [](std::shared_ptr<ScriptEngine>& e) { e = std::make_shared<FunctionListEngine>(); });
  // The compiled script is null, so the engine's list is not used: `cls` is one letter from `clr`,
  // and still no name is suggested. The hint shows the file name without its directory.
  ctx.script_library.with([](std::vector<ScriptLibraryEntry>& l) {
    l.push_back({"gfx/util.vesk", nullptr});
  });
  // Entries without a compiled script define nothing.
  AsmDiagnostic none =
      ctx_error_at_current(ctx, AsmError::make(AsmErrorKind::UndefinedScriptFunction, "util.clr"));
  EXPECT_EQ(none.help, std::optional<std::string>("`util.vesk` defines no functions"));
}

// The "did you mean" hint for an undefined name: the nearest defined name within distance
// 2; of equally near names, label or constant, the one defined first.
// The names are defined in the order listed; every candidate is compared with "sprite".
TEST(SymbolQuery, HintTakesTheNearestNameThenTheFirstDefined) {
  struct Definition {
    // Chooses the table that the name goes into, constants when true and labels when false.
    bool constant;
    const char* name;
  };
  struct Case {
    const char* what;
    std::vector<Definition> definitions;
    // Empty when no name is near enough for a hint.
    std::optional<std::string> hint;
  };
  // Distance counts single-letter edits: `spritf` is 1 away from `sprite`, `spritexx` is 2 and
  // `sprxtexx` is 3, which is out of reach. The reversed lists keep the distances and change only
  // the order, so the hint has to follow the order of definition.
  const std::vector<Case> cases = {
      {"five labels at distance 1",
       {{false, "spritf"}, {false, "sprites"}, {false, "aprite"}, {false, "sprie"}, {false, "sprit"}},
       "did you mean `spritf`?"},
      {"the same five defined the other way round",
       {{false, "sprit"}, {false, "sprie"}, {false, "aprite"}, {false, "sprites"}, {false, "spritf"}},
       "did you mean `sprit`?"},
      {"constants alone", {{true, "sprites"}, {true, "aprite"}, {true, "sprie"}}, "did you mean `sprites`?"},
      {"the same constants the other way round",
       {{true, "sprie"}, {true, "aprite"}, {true, "sprites"}},
       "did you mean `sprie`?"},
      // Equally near, a label and a constant: the one defined first, whichever table holds it.
      {"a constant defined before a label", {{true, "sprites"}, {false, "sprit"}}, "did you mean `sprites`?"},
      {"a label defined before a constant", {{false, "sprit"}, {true, "sprites"}}, "did you mean `sprit`?"},
      {"a nearer constant before a label", {{false, "spritexx"}, {true, "aprite"}}, "did you mean `aprite`?"},
      {"nearer beats defined earlier",
       {{false, "spritexx"}, {false, "sprxtexx"}, {false, "aprite"}},
       "did you mean `aprite`?"},
      {"the first at distance 2",
       {{false, "sprxtexx"}, {false, "sprote1"}, {false, "spritexx"}},
       "did you mean `sprote1`?"},
      {"nothing within distance 2", {{false, "sprxtexx"}, {true, "zzz"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A context is not reused between cases, as names left from an earlier case would count as
    // defined first.
    AssemblerContext ctx = context_in_file("main.asm", 1);
    // Names far from every candidate around them, so that the candidates are not alone.
    for (int i = 0; i < 40; ++i) ctx.symbols.labels()["filler_" + std::to_string(i)] = i;
    // The fillers move the candidates to later places in the label table. In the row with a label
    // before a constant, `sprit` comes after 40 labels while `sprites` is the first constant.
    // Comparing places within each table would pick `sprites`; the order across both tables must
    // decide.
    for (const Definition& d : c.definitions) {
      if (d.constant)
        ctx.symbols.constants()[d.name] = ExprValue(std::int64_t{1});
      else
        ctx.symbols.labels()[d.name] = 1;
      // Adds a label far from `sprite` after each candidate, so that the candidates do not stand
      // side by side in the table.
      ctx.symbols.labels()["after_" + std::string(d.name)] = 2;
    }
    const AsmDiagnostic diag =
        ctx_error_at_current(ctx, AsmError::make(AsmErrorKind::UndefinedSymbol, "sprite"));
    EXPECT_EQ(diag.help, c.hint) << c.what;
  }
}

}  // namespace
}  // namespace morvane
