// Reporting at the current position: shown versus real position, caret, and the
// help texts chosen by code, over a small fake of the assembler state.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "diag/report.hpp"

namespace morvane {
namespace {

// Answers the reporting code's questions from plain public fields, so a test describes a situation
// by assigning them before it calls a report or hint function. The tests then build an `AsmError`,
// pass it along with the context, and compare the finished diagnostic or the help text. Names flow
// out through `symbol_names`, `script_library` and `interface_names`, while the memo is the one
// piece of state that the code under test can write back and that outlives a single call. Changing
// the names while `keeps` is on needs a matching change of `version`, otherwise an earlier
// suggestion is still given.
class FakeContext : public ReportContext {
 public:
  // Field order matters in this aggregate: shown file and line, real file and line, whether a line
  // directive renamed the position, column, then the source text.
  ReportPosition position{"main.asm", 12, "main.asm", 12, false, 0, ""};
  std::optional<std::string> macro;
  std::string module;
  std::vector<std::string> labels;
  std::vector<std::string> constants;
  std::vector<std::string> top_level;
  std::vector<ScriptLibraryInfo> scripts;
  bool scripts_locked = true;
  std::map<std::string, std::vector<std::string>> interfaces;
  // Set to keep suggestions; `version` stands for the names, changed by a test with them.
  bool keeps = false;
  std::array<std::uint64_t, 2> version{};
  // Mutable because `near_name_memo` is const but hands out a pointer the caller writes through.
  mutable NearNameMemo memo;

  ReportPosition report_position() const override { return position; }
  std::optional<std::string> macro_name() const override { return macro; }
  std::string module_path() const override { return module; }
  bool defined_at_top_level(std::string_view name) const override {
    return std::find(top_level.begin(), top_level.end(), name) != top_level.end();
  }
  // Appends labels before constants, and that order decides which of two equally near names is
  // suggested. The views point into the strings of this object, so the vectors must stay unchanged
  // while `out` is in use.
  void symbol_names(std::vector<std::string_view>& out) const override {
    out.insert(out.end(), labels.begin(), labels.end());
    out.insert(out.end(), constants.begin(), constants.end());
  }
  // Null tells the caller to compare the names afresh, and `v` is then left untouched. Otherwise
  // `v` receives the current version, against which a kept answer can be checked.
  NearNameMemo* near_name_memo(std::array<std::uint64_t, 2>& v) const override {
    if (!keeps) return nullptr;
    v = version;
    return &memo;
  }
  // On false, `out` keeps what it held before. On true, the assignment replaces its contents
  // rather than appending to them.
  bool script_library(std::vector<ScriptLibraryInfo>& out) const override {
    if (!scripts_locked) return false;
    out = scripts;
    return true;
  }
  // A library without an entry gives no value, while an entry with no names gives an empty list.
  // The key is copied into a string because the map's default ordering has no lookup by view.
  std::optional<std::vector<std::string>> interface_names(std::string_view lib) const override {
    const auto it = interfaces.find(std::string(lib));
    if (it == interfaces.end()) return std::nullopt;
    return it->second;
  }
};

std::optional<std::string> hint(const FakeContext& ctx, AsmError e) { return hint_for_error(ctx, e); }

AsmError undefined(std::string name) {
  return AsmError::make(AsmErrorKind::UndefinedSymbol, std::move(name));
}
AsmError undefined_function(std::string name) {
  return AsmError::make(AsmErrorKind::UndefinedScriptFunction, std::move(name));
}

TEST(Report, ShownPositionCaretAndHelp) {
  FakeContext ctx;
  ctx.position.column = 3;
  ctx.position.line_text = "  jr nz,.lopo";
  ctx.labels = {"main.loop"};
  auto d = report_error_at_position(ctx, AsmError::make(AsmErrorKind::Z80nNotEnabled));
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_EQ(d.code, 1016u);
  EXPECT_EQ(d.file, "main.asm");
  EXPECT_EQ(d.line, 12);
  EXPECT_EQ(d.column, 3u);
  EXPECT_EQ(d.source_line, "  jr nz,.lopo");
  EXPECT_EQ(d.help, "use `!device zxnext` or `!opt z80n on`");
  EXPECT_TRUE(d.notes.empty());

  // The severity comes from the caller, not from the error kind. This kind has no help text, so
  // the field stays unset instead of becoming an empty string.
  auto w = report_at_position(ctx, AsmError::make(AsmErrorKind::UnknownDevice, "zx99"), Severity::Warning);
  EXPECT_EQ(w.severity, Severity::Warning);
  EXPECT_FALSE(w.help.has_value());
}

TEST(Report, LineDirectiveShowsRenamedPositionWithNote) {
  FakeContext ctx;
  // The shown position is gen.c:500 and the real one is main.asm:7. The diagnostic has to carry
  // the former and its note the latter.
  ctx.position = ReportPosition{"gen.c", 500, "main.asm", 7, true, 5, "call nowhere"};
  auto d = report_error_at_position(ctx, undefined("nowhere"));
  EXPECT_EQ(d.file, "gen.c");
  EXPECT_EQ(d.line, 500);
  EXPECT_EQ(d.column, 5u);
  // Seven is the length of `nowhere`, which starts at zero-based offset 5 of the line text.
  EXPECT_EQ(d.caret_width, 7u);
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.notes[0], (DiagNote{"main.asm", 7, 5, "assembled at this position"}));

  AsmDiagnostic other = diag_error_str("x", "y");
  // The column passed here, 2, must reach the note in place of the position's own column, 5.
  note_assembled_at_position(ctx, other, 2);
  ASSERT_EQ(other.notes.size(), 1u);
  EXPECT_EQ(other.notes[0].column, 2u);
  // The two file names still differ at this point, so the flag alone decides whether a note is
  // added.
  ctx.position.has_override_file = false;
  AsmDiagnostic none = diag_error_str("x", "y");
  note_assembled_at_position(ctx, none, 2);
  EXPECT_TRUE(none.notes.empty());
}

TEST(Report, OptPassesValuesAndReportsErrors) {
  FakeContext ctx;
  Result<int, AsmError> ok = 5;
  auto r = report_error_at_position_opt(ctx, std::move(ok));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 5);
  Result<int, AsmError> bad = Err{AsmError::make(AsmErrorKind::InvalidExpression)};
  auto e = report_error_at_position_opt(ctx, std::move(bad));
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().code, 1021u);
}

TEST(HintForError, UndefinedSymbol) {
  FakeContext ctx;
  ctx.labels = {"loop", "gfx.drawx"};
  ctx.constants = {"count"};
  // A local name gets no help even when the plain name exists.
  EXPECT_EQ(hint(ctx, undefined(".loop")), std::nullopt);
  EXPECT_EQ(hint(ctx, undefined("")), std::nullopt);
  // `lopo` becomes `loop` by swapping its last two letters. The next check does the same with a
  // constant, so both name lists are searched.
  EXPECT_EQ(hint(ctx, undefined("lopo")), "did you mean `loop`?");
  EXPECT_EQ(hint(ctx, undefined("cuont")), "did you mean `count`?");
  // Outside a module the qualified candidate is compared whole.
  EXPECT_EQ(hint(ctx, undefined("draw")), std::nullopt);
  ctx.module = "gfx";
  // Inside `gfx` the candidate `gfx.drawx` loses its prefix before the comparison. That leaves
  // `drawx`, one letter away from `draw`, and the suggestion is shown without the prefix too.
  EXPECT_EQ(hint(ctx, undefined("draw")), "did you mean `drawx`?");
  // The near name `gfx.drawx` is still present, so this shows that an exact match at top level
  // takes precedence over a spelling suggestion.
  ctx.top_level = {"draw"};
  EXPECT_EQ(hint(ctx, undefined("draw")), "`draw` is defined outside this module. Use `@draw`");
}

TEST(HintForError, UndefinedSymbolKeepsFirstOfEqualDistance) {
  FakeContext ctx;
  ctx.labels = {"abcx", "abcy", "abz"};
  // abcx and abcy are both at distance 1 from "abc"; the first one met wins,
  // and abz (distance 1) does not replace it either.
  EXPECT_EQ(hint(ctx, undefined("abc")), "did you mean `abcx`?");
  // Distance comes before order: `abcdef` is met first but needs three added letters, while `abd`
  // needs one replaced letter.
  ctx.labels = {"abcdef", "abd"};
  EXPECT_EQ(hint(ctx, undefined("abc")), "did you mean `abd`?");
  // Nothing is shared with `abc`, so the nearest name is too far away to be worth suggesting.
  ctx.labels = {"zzzzzz"};
  EXPECT_EQ(hint(ctx, undefined("abc")), std::nullopt);
}

// A kept suggestion answers only the same name, in the same module, among names that are
// still the same; otherwise the names are compared again (and that answer kept).
TEST(HintForError, KeptSuggestionAnswersOnlyTheSameQuestion) {
  FakeContext ctx;
  ctx.keeps = true;
  ctx.labels = {"loop", "m.lopx"};
  EXPECT_EQ(hint(ctx, undefined("lopo")), "did you mean `loop`?");
  // `loop` is gone from the labels but the version has not moved, so the next call has to answer
  // from the memo.
  ctx.labels = {"lope", "m.lopx"};
  EXPECT_EQ(hint(ctx, undefined("lopo")), "did you mean `loop`?");  // the names count as unchanged
  // Another name misses the memo even under the same version, and the fresh comparison sees the
  // changed labels.
  EXPECT_EQ(hint(ctx, undefined("lopi")), "did you mean `lope`?");
  ctx.version = {1, 1};
  EXPECT_EQ(hint(ctx, undefined("lopo")), "did you mean `lope`?");
  // In module `m` both `lope` and the shortened `lopx` are one letter from `lopo`. The tie goes to
  // `lope`, which stands first in the list.
  ctx.module = "m";
  EXPECT_EQ(hint(ctx, undefined("lopo")), "did you mean `lope`?");
  // `lope` no longer exists, so getting it once more proves that the answer for module `m` was
  // kept as well.
  ctx.labels = {"m.lopx"};
  EXPECT_EQ(hint(ctx, undefined("lopo")), "did you mean `lope`?");  // kept for module m
  ctx.version = {2, 2};
  EXPECT_EQ(hint(ctx, undefined("lopo")), "did you mean `lopx`?");
  // No suggestion is kept as such.
  ctx.labels = {"zzzz"};
  ctx.version = {3, 3};
  EXPECT_EQ(hint(ctx, undefined("lopo")), std::nullopt);
  // `lopo1` is one letter away and would be suggested by a fresh comparison. The unchanged version
  // makes the earlier empty answer stand.
  ctx.labels = {"lopo1"};
  EXPECT_EQ(hint(ctx, undefined("lopo")), std::nullopt);
}

TEST(HintForError, AlreadyDefinedInsideMacro) {
  FakeContext ctx;
  EXPECT_EQ(hint(ctx, AsmError::make(AsmErrorKind::AlreadyDefined, "x")), std::nullopt);
  // The help depends on being inside a macro expansion: the same error gave none before this field
  // was set.
  ctx.macro = "wait";
  EXPECT_EQ(hint(ctx, AsmError::make(AsmErrorKind::AlreadyDefined, "x")),
            "expanded from macro `wait`, so the label is defined on every expansion. Use a "
            "local label, `.name`");
}

TEST(HintForError, UndefinedScriptFunction) {
  FakeContext ctx;
  // With no scripts loaded, a dotted name gets a text that quotes its prefix, while a plain name
  // gets the general advice on loading one.
  EXPECT_EQ(hint(ctx, undefined_function("util.clr")),
            "no script named `util` is loaded above this line. Functions in a `!vesk` block take "
            "no prefix");
  EXPECT_EQ(hint(ctx, undefined_function("clr")),
            "no script is loaded above this line. Load one with `include \"file.vesk\"`, or "
            "define the function in a `!vesk` block");

  // The prefix of a script is its file name without folder or extension, and both slash styles
  // must be understood. Functions of the inline block are called without a prefix.
  ctx.scripts = {{"lib/util.vesk", {"cls", "clear"}},
                 {"the !vesk block at main.asm:3", {"setup"}},
                 {"C:\\src\\gfx.vesk", {}}};
  // `cls` is one replaced letter from `clr`, whereas `clear` needs two added ones.
  EXPECT_EQ(hint(ctx, undefined_function("util.clr")), "did you mean `vesk.util.cls`?");
  // When no name is near, the functions of that script are listed in sorted order, not in the
  // order they were given.
  EXPECT_EQ(hint(ctx, undefined_function("util.zzzzz")), "`util.vesk` defines: clear, cls");
  EXPECT_EQ(hint(ctx, undefined_function("gfx.plot")), "`gfx.vesk` defines no functions");
  // An unknown prefix lists the script files, sorted. The inline block is left out because it has
  // no prefix to offer.
  EXPECT_EQ(hint(ctx, undefined_function("snd.beep")), "scripts loaded above this line: gfx, util");
  EXPECT_EQ(hint(ctx, undefined_function("setpu")), "did you mean `vesk.setup`?");
  EXPECT_EQ(hint(ctx, undefined_function("zzzzzz")), "loaded scripts define: clear, cls, setup");

  // A library that cannot be locked counts as empty.
  ctx.scripts_locked = false;
  EXPECT_EQ(hint(ctx, undefined_function("setpu")),
            "no script is loaded above this line. Load one with `include \"file.vesk\"`, or "
            "define the function in a `!vesk` block");
}

TEST(HintForError, PrivateToLibrary) {
  FakeContext ctx;
  const auto err = AsmError::make(AsmErrorKind::PrivateToLibrary, "draw", "gfx");
  EXPECT_EQ(hint(ctx, err), "`gfx` publishes nothing. `@gfx.draw` bypasses the interface");
  // An entry with an empty list has to read the same as the missing entry checked above.
  ctx.interfaces["gfx"] = {};
  EXPECT_EQ(hint(ctx, err), "`gfx` publishes nothing. `@gfx.draw` bypasses the interface");
  // Published names arrive qualified and are shown without the library prefix. They keep their
  // given order, so `plot` stays ahead of `cls`.
  ctx.interfaces["gfx"] = {"gfx.plot", "gfx.cls"};
  EXPECT_EQ(hint(ctx, err), "`gfx` publishes: plot, cls. `@gfx.draw` bypasses the interface");
}

TEST(HintForError, FixedHelpsByCode) {
  FakeContext ctx;
  struct Case {
    AsmError error;
    std::optional<std::string> help;
  };
  // The arguments after the kind fill in the error's own values, and none of them appears in the
  // expected help. The last row covers a kind without a fixed help text.
  const Case cases[] = {
      {AsmError::make(AsmErrorKind::CspectNotEnabled), "use `!opt cspect on`"},
      {AsmError::make(AsmErrorKind::OutputNotContiguous, 0u, 1u, 2u),
       "`bin` and `hex` cannot express a gap. Assemble each region as its own target"},
      {AsmError::make(AsmErrorKind::CannotRelocate, "x"),
       "a relocation can patch `dw label`, `label & $ff`, `label >> 8`, or a difference such "
       "as `stop - start`"},
      {AsmError::make(AsmErrorKind::StructContainsItself, "s"), "hold it by address with `dw`"},
      {AsmError::make(AsmErrorKind::UnknownOutputFormat, "elf"),
       "this build writes: bin, hex, obj, sna, nex, tlx"},
      {AsmError::make(AsmErrorKind::OutputNotInAddressOrder),
       "an ORG that moves backwards cannot be written to `bin` or `hex`"},
      {AsmError::make(AsmErrorKind::OrgInsideSection), "use `SECTION x, at=$8000`"},
      {AsmError::make(AsmErrorKind::ExternRequiresObject), "assemble with `-f obj`"},
      {AsmError::make(AsmErrorKind::NotAllowedInSection, "ORG"), "use `SECTION x, page=5`"},
      {AsmError::make(AsmErrorKind::NotAllowedWithObject, "x"), "the linker removes unreached sections"},
      {AsmError::make(AsmErrorKind::UnreadableLabelsImage, "a", "b"), "the staleness check did not run"},
      {AsmError::make(AsmErrorKind::NotAllowedInObjectFile, "x"),
       "set the header in the `[[target]]` that links the image"},
      {AsmError::make(AsmErrorKind::InvalidExpression), std::nullopt},
  };
  // The error code is streamed because the rows share one assertion, and it tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(hint_for_error(ctx, c.error), c.help) << asm_error_code(c.error);
}

}  // namespace
}  // namespace morvane
