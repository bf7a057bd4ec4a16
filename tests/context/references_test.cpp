/*
 * Exercises the state an assembler context carries through a run: the log of symbol uses, the
 * extents of labels and the stack of open files. Uses wait in a log shared by cloned contexts
 * until a commit moves them to the reference map and marks definitions used, unless the log was
 * stopped or its commit deferred. An extent stays open through a pending label until that is bound
 * to the location counter, which closing a file can also do. File names, line numbers and
 * overrides are parallel stacks; the tests edit the current level through back().
 */
#include <gtest/gtest.h>

#include "context/assembler_context.hpp"
#include "context_fixture.hpp"

namespace morvane {
namespace {

using testing_support::context_in_file;

// Returns the notes by value, so a test can go on noting without its snapshot changing.
std::vector<SymbolUse> waiting(const AssemblerContext& ctx) {
  return ctx.session.symbol_uses.with([](const SymbolUseLog& log) { return log.notes(); });
}

TEST(SymbolUses, NotesAreQualifiedAndDeduplicatedPerLine) {
  AssemblerContext ctx = context_in_file("main.asm", 3);
  ctx.session.scope = ScopeNames{"gfx", "gfx.draw"};
  ctx.note_reference(".loop");
  ctx.note_reference(".loop");
  ctx.note_global_reference("start");
  ctx.session.line_numbers.back() = 4;
  ctx.note_reference(".loop");
  const auto notes = waiting(ctx);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], (SymbolUse{"gfx.draw.loop", "main.asm", "gfx.draw", "gfx", 3, 0}));
  EXPECT_EQ(notes[1], (SymbolUse{"start", "main.asm", "gfx.draw", "gfx", 3, 1}));
  EXPECT_EQ(notes[2].line, 4);
}

TEST(SymbolUses, TruncationForgetsTheTrialNotes) {
  AssemblerContext ctx = context_in_file();
  ctx.note_reference("a");
  // The count serves as a mark for the rollback: what is noted after it is the trial part.
  const std::size_t mark = ctx_symbol_use_count(ctx);
  ctx.note_reference("b");
  ctx.note_reference("a");  // already waiting
  EXPECT_EQ(ctx_symbol_use_count(ctx), 2u);
  // The cut must also undo the memory of repeats. If b still counted as noted, the next reference
  // to it would be dropped and the count would stay at 1.
  ctx_truncate_symbol_uses(ctx, mark);
  EXPECT_EQ(ctx_symbol_use_count(ctx), 1u);
  ctx.note_reference("b");  // noted again once the trial note is gone
  EXPECT_EQ(ctx_symbol_use_count(ctx), 2u);
}

TEST(SymbolUses, CopiesShareTheListAndOutliveTheOriginal) {
  // Held by pointer so that the test can destroy the original while the clone lives on.
  auto original = std::make_unique<AssemblerContext>(context_in_file());
  AssemblerContext copy = assembler_context_clone(*original);
  // Symbol tables belong to each context, so this label must not reach the original. The use log
  // and the script objects are shared, so the note and the printed line below must.
  copy.symbols.labels()["only_in_copy"] = 1;
  copy.note_reference("x");
  copy.script_output.with([](std::vector<std::string>& lines) { lines.push_back("printed"); });
  EXPECT_EQ(original->symbols.labels().count("only_in_copy"), 0u);
  EXPECT_EQ(ctx_symbol_use_count(*original), 1u);
  EXPECT_EQ(original->script_output.with([](const std::vector<std::string>& l) { return l.size(); }), 1u);
  EXPECT_TRUE(copy.script_library.same_as(original->script_library));
  EXPECT_TRUE(copy.script_cache.same_as(original->script_cache));
  EXPECT_TRUE(copy.script_engine.same_as(original->script_engine));

  original.reset();
  copy.note_reference("y");
  EXPECT_EQ(ctx_symbol_use_count(copy), 2u);
  EXPECT_EQ(copy.script_output.holders(), 1);

  // Unlike a clone, a newly constructed context has its own output and an empty log.
  AssemblerContext fresh = ctx_constructor();
  EXPECT_FALSE(fresh.script_output.same_as(copy.script_output));
  EXPECT_EQ(ctx_symbol_use_count(fresh), 0u);
}

// Two uses of one name give two sites but leave the mark at 1, so it is a flag and not a count. A
// name without a definition still gets its site, and the commit creates no definition for it.
TEST(SymbolUses, CommitMarksDefinitionsAndFillsTheMaps) {
  AssemblerContext ctx = context_in_file("main.asm", 1);
  ctx.symbols.definition_sites()["used"] = DefinitionSite{"main.asm", 1, 0};
  ctx.symbols.definition_sites()["unused"] = DefinitionSite{"main.asm", 2, 0};
  ctx.note_reference("used");
  ctx.note_reference("missing");
  ctx.session.line_numbers.back() = 2;
  ctx.note_reference("used");
  ctx_commit_symbol_uses(ctx);
  EXPECT_EQ(ctx_symbol_use_count(ctx), 0u);
  EXPECT_EQ(ctx.symbols.definition_sites().at("used").used, 1);
  EXPECT_EQ(ctx.symbols.definition_sites().at("unused").used, 0);
  EXPECT_EQ(ctx.symbols.definition_sites().count("missing"), 0u);
  EXPECT_EQ(ctx.symbols.references.sites("used"),
            (std::vector<SourceSite>{{"main.asm", 1}, {"main.asm", 2}}));
  EXPECT_EQ(ctx.symbols.references.sites("missing").size(), 1u);
  // A name is listed once for its scope, in the order first noted, even though "used" has two
  // sites.
  EXPECT_EQ(ctx.symbols.references.names_by_scope().at(""), (std::vector<std::string>{"used", "missing"}));
}

// A log told that its next commit is the last one read takes no notes after it, in any
// scope and through any copy of the context; one not told keeps taking them.
TEST(SymbolUses, NotesAfterTheLastReadCommitAreNotTaken) {
  for (const bool stop : {false, true}) {
    AssemblerContext ctx = context_in_file("main.asm", 1);
    ctx.symbols.definition_sites()["early"] = DefinitionSite{"main.asm", 1, 0};
    ctx.symbols.definition_sites()["m.late"] = DefinitionSite{"main.asm", 2, 0};
    ctx.symbols.labels()["m.late"] = 2;
    // Requested before the first note, which is still taken: the stop takes effect only once the
    // next commit is done.
    if (stop) ctx_stop_symbol_uses_after_commit(ctx);
    ctx.note_reference("early");
    EXPECT_EQ(ctx_symbol_use_count(ctx), 1u);
    ctx_commit_symbol_uses(ctx);
    ctx.session.scope = ScopeNames{"m", "m.here"};
    // The lookup itself notes a use. It finds m.late through module m, and its note is the first
    // of the two counted below when the log is not stopped; the value 2 must come back either way.
    EXPECT_EQ(ctx.symbol_operand("late").value(), ExprValue(std::int64_t{2}));
    AssemblerContext copy = assembler_context_clone(ctx);
    // Noted through a clone to show that the stop belongs to the shared log and not to one
    // context.
    copy.note_reference(".local");
    EXPECT_EQ(ctx_symbol_use_count(ctx), stop ? 0u : 2u) << stop;
    ctx_commit_symbol_uses(ctx);
    EXPECT_EQ(ctx.symbols.definition_sites().at("early").used, 1);
    EXPECT_EQ(ctx.symbols.definition_sites().at("m.late").used, stop ? 0 : 1) << stop;
  }
}

// A deferred log: appended to without the repeat test, the commit that ends the first pass
// takes nothing and stops the log, the notes wait with their texts, and the deferred commit
// enters them (once, repeats counted once) as that commit would have.
TEST(SymbolUses, DeferredCommitEntersTheFirstPassNotesLater) {
  AssemblerContext ctx = context_in_file("main.asm", 1);
  ctx.symbols.definition_sites()["early"] = DefinitionSite{"main.asm", 1, 0};
  ctx_defer_symbol_use_commit(ctx);
  ctx.note_reference("early");
  ctx.note_reference("other");
  ctx.note_reference("early");  // a repeat, counted once
  // Reading the notes leaves out the repeat and gives 2, while the count checked further down is
  // 3, because a deferred log appends every note it takes.
  EXPECT_EQ(waiting(ctx).size(), 2u);
  ctx_commit_symbol_uses(ctx);
  EXPECT_EQ(ctx.symbols.references.size(), 0u);
  EXPECT_EQ(ctx.symbols.definition_sites().at("early").used, 0);
  ctx.session.line_numbers.back() = 2;
  ctx.note_reference("early");  // after the pass: not taken
  EXPECT_EQ(ctx_symbol_use_count(ctx), 3u);
  ctx_commit_deferred_symbol_uses(ctx);
  // The second call finds an emptied log, so nothing is entered twice.
  ctx_commit_deferred_symbol_uses(ctx);
  EXPECT_EQ(ctx.symbols.references.sites("early"), (std::vector<SourceSite>{{"main.asm", 1}}));
  EXPECT_EQ(ctx.symbols.references.size(), 2u);
  EXPECT_EQ(ctx.symbols.definition_sites().at("early").used, 1);
  EXPECT_EQ(ctx_symbol_use_count(ctx), 0u);
}

// A log told that nothing reads a use takes none at all, through any copy of the context
// and through lookups that still answer; a commit then marks no definition used.
TEST(SymbolUses, StoppedLogTakesNoNotes) {
  AssemblerContext ctx = context_in_file("main.asm", 1);
  ctx.symbols.definition_sites()["m.here"] = DefinitionSite{"main.asm", 1, 0};
  ctx.symbols.labels()["m.here"] = 1;
  // Set before the clone is made, which then shares the stopped log.
  ctx_stop_symbol_uses(ctx);
  ctx.session.scope = ScopeNames{"m", "m.here"};
  AssemblerContext copy = assembler_context_clone(ctx);
  copy.note_reference("here");
  copy.note_global_reference("m.here");
  // A lookup would normally note a use; a stopped log may change only that, not the value found.
  EXPECT_EQ(ctx.symbol_operand("here").value(), ExprValue(std::int64_t{1}));
  EXPECT_EQ(ctx_symbol_use_count(ctx), 0u);
  ctx_commit_symbol_uses(ctx);
  EXPECT_EQ(ctx.symbols.definition_sites().at("m.here").used, 0);
  EXPECT_EQ(ctx.symbols.references.size(), 0u);
}

// With no current label, .x is qualified by the module alone. A dotted name such as a.b may belong
// to the module or stand on its own, and the commit settles which, when more labels are known.
TEST(SymbolUses, CommitRetargetsDottedNamesOfModules) {
  AssemblerContext ctx = context_in_file();
  ctx.session.scope = ScopeNames{"m", ""};
  ctx.note_reference("a.b");  // m.a.b is not defined yet: noted as written
  ctx.note_reference(".x");   // already qualified: m.x
  ctx.symbols.labels()["m.a.b"] = 1;
  ctx_commit_symbol_uses(ctx);
  EXPECT_EQ(ctx.symbols.references.sites("m.a.b").size(), 1u);
  EXPECT_TRUE(ctx.symbols.references.sites("a.b").empty());
  EXPECT_EQ(ctx.symbols.references.sites("m.x").size(), 1u);
  // Without a current label the module name is the scope key, and names are listed as retargeted.
  EXPECT_EQ(ctx.symbols.references.names_by_scope().at("m"), (std::vector<std::string>{"m.a.b", "m.x"}));
}

// A note keeps the module and scope in force when it was made, however the scope was
// changed since the note before; a dotted name counts for its module's name only in the
// modules that define one, even when the same text was noted in others in between.
TEST(SymbolUses, CommitKeepsTheModuleAndScopeOfEachNote) {
  AssemblerContext ctx = context_in_file("main.asm", 1);
  ctx.session.scope = ScopeNames{"m", "m.f"};
  ctx.note_reference("a.b");
  ctx.session.scope = ScopeNames{"n", "n.g"};
  ctx.session.line_numbers.back() = 2;
  ctx.note_reference("a.b");
  ctx.session.scope = ScopeNames{"m", "m.f"};
  // A log that noticed only the replacement of the whole scope would file the next note under m.f.
  ctx.session.scope.current_label = "m.h";  // changed in place
  ctx.session.line_numbers.back() = 3;
  ctx.note_reference("a.b");
  ctx.session.scope.module_path = "";
  ctx.session.scope.current_label = "top";
  // Same line and text as the note before, but another module and scope, so it is no repeat.
  ctx.note_reference("a.b");
  ctx.symbols.labels()["m.a.b"] = 1;
  ctx.symbols.definition_sites()["m.a.b"] = DefinitionSite{"main.asm", 9, 0};
  ctx_commit_symbol_uses(ctx);
  EXPECT_EQ(ctx.symbols.references.sites("m.a.b"), (std::vector<SourceSite>{{"main.asm", 1}, {"main.asm", 3}}));
  EXPECT_EQ(ctx.symbols.references.sites("a.b"), (std::vector<SourceSite>{{"main.asm", 2}, {"main.asm", 3}}));
  EXPECT_EQ(ctx.symbols.definition_sites().at("m.a.b").used, 1);
  const auto by_scope = ctx.symbols.references.names_by_scope();
  EXPECT_EQ(by_scope.size(), 4u);
  EXPECT_EQ(by_scope.at("m.f"), (std::vector<std::string>{"m.a.b"}));
  EXPECT_EQ(by_scope.at("n.g"), (std::vector<std::string>{"a.b"}));
  EXPECT_EQ(by_scope.at("m.h"), (std::vector<std::string>{"m.a.b"}));
  EXPECT_EQ(by_scope.at("top"), (std::vector<std::string>{"a.b"}));
}

// An extent begins with its end equal to its start, and binding moves the end to the current
// location, here from 0x8000 to 0x8010. Binding also clears the pending label, which is why the
// second call at 0x9000 has no effect.
TEST(Extents, PendingLabelIsBoundToTheLocationCounter) {
  AssemblerContext ctx = context_in_file();
  ctx.symbols.extents()["main"] = LabelExtent{0x8000, 0x8000};
  ctx.session.pending_label = ctx.symbols.names.intern("main", text_hash("main"));
  ctx.session.location = 0x8010;
  EXPECT_EQ(ctx_label_extent(ctx, "main"), (LabelExtent{0x8000, 0x8000}));
  ctx_bind_pending_label(ctx);
  EXPECT_EQ(ctx_label_extent(ctx, "main"), (LabelExtent{0x8000, 0x8010}));
  EXPECT_FALSE(ctx.session.pending_label.has_value());
  ctx.session.location = 0x9000;
  ctx_bind_pending_label(ctx);  // nothing pending: nothing changes
  EXPECT_EQ(ctx_label_extent(ctx, "main"), (LabelExtent{0x8000, 0x8010}));
  // Label names are matched with their case.
  EXPECT_EQ(ctx_label_extent(ctx, "MAIN"), std::nullopt);
}

// A pending label that is not the newest extent, or a name without an extent, must still
// find its own entry and touch no other.
TEST(Extents, PendingLabelThatIsNotTheNewestExtent) {
  AssemblerContext ctx = context_in_file();
  ctx.symbols.extents()["first"] = LabelExtent{0x8000, 0x8000};
  ctx.symbols.extents()["second"] = LabelExtent{0x8004, 0x8004};
  // "first" is pending although "second" was added later; a shortcut to the last entry would
  // stretch the wrong label.
  ctx.session.pending_label = ctx.symbols.names.intern("first", text_hash("first"));
  ctx.session.location = 0x8004;
  ctx_bind_pending_label(ctx);
  EXPECT_EQ(ctx_label_extent(ctx, "first"), (LabelExtent{0x8000, 0x8004}));
  EXPECT_EQ(ctx_label_extent(ctx, "second"), (LabelExtent{0x8004, 0x8004}));
  // This name is interned but has no extent. Binding must still clear the pending label, and must
  // not create an entry for it.
  ctx.session.pending_label = ctx.symbols.names.intern("third", text_hash("third"));
  ctx.session.location = 0x9000;
  ctx_bind_pending_label(ctx);
  EXPECT_FALSE(ctx.session.pending_label.has_value());
  EXPECT_EQ(ctx_label_extent(ctx, "first"), (LabelExtent{0x8000, 0x8004}));
  EXPECT_EQ(ctx_label_extent(ctx, "second"), (LabelExtent{0x8004, 0x8004}));
  EXPECT_EQ(ctx_label_extent(ctx, "third"), std::nullopt);
}

// Extents of one owner are joined, so b.one and b.two give 0x8000 to 0x8030. Owners a and b tie at
// 0x8000 and follow by name, after c at 0x7000. The label without an owner is left out.
TEST(Extents, GroupedByOwnerSortedByStartThenName) {
  AssemblerContext ctx = context_in_file();
  auto add = [&](const char* label, const char* owner, std::int64_t start, std::int64_t end) {
    ctx.symbols.extents()[label] = LabelExtent{start, end};
    if (owner) ctx.symbols.owners()[label] = owner;
  };
  add("b.one", "b", 0x8000, 0x8010);
  add("b.two", "b", 0x8010, 0x8030);
  add("a.one", "a", 0x8000, 0x8004);
  add("c.one", "c", 0x7000, 0x7002);
  add("c.gone", "c", 0x9000, 0x9100);
  add("top", nullptr, 0x0000, 0x1000);
  // A swept name does not count; otherwise the extent of c would reach 0x9100.
  ctx.swept_names.insert("c.gone");
  EXPECT_EQ(ctx_extents_by_owner(ctx),
            (std::vector<OwnerExtent>{{"c", 0x7000, 0x7002}, {"a", 0x8000, 0x8004}, {"b", 0x8000, 0x8030}}));
}

TEST(SessionState, NewContextDefaults) {
  AssemblerContext ctx = ctx_constructor();
  EXPECT_EQ(ctx.session.slot_pages, (SlotPages{20, 21, 10, 11, 4, 5, 0, 1}));
  EXPECT_EQ(ctx.session.location, 0);
  EXPECT_EQ(ctx.session.statement_location, 0);
  EXPECT_EQ(ctx.session.tstates, 0);
  EXPECT_EQ(ctx.session.pass, 0);
  EXPECT_EQ(ctx_current_file_name(ctx.session), "<none>");
  EXPECT_EQ(ctx_read_file_name(ctx.session), "<none>");
  EXPECT_EQ(ctx_current_line(ctx.session), 0);
  EXPECT_EQ(ctx.emitter.memory.top, 0x10000);
  EXPECT_EQ(ctx.emitter.memory.code_size_limit, 0x10000u);
  EXPECT_TRUE(ctx.emitter.memory.in_address_order);
}

TEST(SessionState, LineOverrideRenamesAndPopRestores) {
  AssemblerContext ctx = context_in_file("main.asm", 5);
  // Opens inc.asm as a second level above main.asm, with no definitions to apply.
  ASSERT_TRUE(ctx_apply_definitions(ctx, "inc.asm", {}).ok());
  ctx.session.line_numbers.back() = 3;
  ctx.session.line_overrides.back() = LineOverride{"gen.c", 97};
  EXPECT_EQ(ctx_current_file_name(ctx.session), "gen.c");
  EXPECT_EQ(ctx_read_file_name(ctx.session), "inc.asm");  // the file read stays
  EXPECT_EQ(ctx_current_line(ctx.session), 100);
  ctx.session.line_text = "  jr nz,.loop";
  // Counted from zero, column 8 is the dot of .loop, so the caret is 5 wide although the error
  // names the four-letter loop.
  ctx.session.column = 8;
  EXPECT_EQ(ctx_position_with_text(ctx), (PositionRecord{"gen.c", "  jr nz,.loop", 100}));
  const CurrentPosition p = ctx_position(ctx);
  EXPECT_EQ(p.column, 8);

  // A diagnostic shows the renamed position with a note at the real one.
  AsmDiagnostic d = ctx_error_at_current(ctx, AsmError::make(AsmErrorKind::UndefinedSymbol, "loop"));
  EXPECT_EQ(d.file, "gen.c");
  EXPECT_EQ(d.line, 100);
  EXPECT_EQ(d.column, 8u);
  EXPECT_EQ(d.caret_width, 5u);
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.notes[0].file, "inc.asm");
  EXPECT_EQ(d.notes[0].line, 3);

  session_pop(ctx);
  EXPECT_EQ(ctx_current_file_name(ctx.session), "main.asm");
  EXPECT_EQ(ctx_current_line(ctx.session), 5);
  // Closes main.asm, the last open level, so that the next call meets an empty stack.
  session_pop(ctx);
  session_pop(ctx);  // popping with no level open is harmless
  EXPECT_EQ(ctx_current_file_name(ctx.session), "<none>");
}

TEST(SessionState, PopOfALibraryFileClosesItsModuleAndExtent) {
  AssemblerContext ctx = context_in_file();
  ASSERT_TRUE(ctx_apply_definitions(ctx, "lib.asm", {}).ok());
  module_stack_push(ctx.session, "lib", false);
  // The mark goes on the top level, so it has to follow the call that opened lib.asm. With it set,
  // the pop leaves module lib too.
  ctx.session.level_opened_library.back() = true;
  ctx.symbols.extents()["lib.f"] = LabelExtent{0x100, 0x100};
  ctx.session.pending_label = ctx.symbols.names.intern("lib.f", text_hash("lib.f"));
  ctx.session.location = 0x120;
  // The pop also binds the pending label, moving the end of lib.f from 0x100 to 0x120, the
  // location at which the file ends.
  session_pop(ctx);
  EXPECT_EQ(ctx.symbols.extents().at("lib.f").end, 0x120);
  EXPECT_EQ(ctx.session.scope.module_path, "");
  EXPECT_EQ(ctx.session.file_names, (std::vector<std::string>{"main.asm"}));
}

TEST(SessionState, ResetKeepsOneLevel) {
  AssemblerContext ctx = context_in_file();
  ASSERT_TRUE(ctx_apply_definitions(ctx, "b.asm", {}).ok());
  ASSERT_TRUE(ctx_apply_definitions(ctx, "c.asm", {}).ok());
  ctx.session.line_overrides[0] = LineOverride{"x", 4};
  // Without a position to return to, the reset leaves all three levels open.
  session_reset(ctx, std::nullopt);
  EXPECT_EQ(ctx.session.file_names.size(), 3u);
  session_reset(ctx, PositionRecord{"rec.asm", "ld a,1", 42});
  EXPECT_EQ(ctx.session.file_names, (std::vector<std::string>{"rec.asm"}));
  EXPECT_EQ(ctx.session.line_numbers, (std::vector<std::int64_t>{42}));
  EXPECT_EQ(ctx.session.line_overrides, (std::vector<LineOverride>{LineOverride{}}));
  EXPECT_EQ(ctx.session.line_text, "ld a,1");

  AssemblerContext empty = ctx_constructor();
  // With no level open, the reset has to create one to hold the position.
  session_reset(empty, PositionRecord{"rec.asm", "nop", 7});
  EXPECT_EQ(ctx_current_line(empty.session), 7);
}

TEST(SessionState, TokenSourceTextAndSpan) {
  AssemblerContext ctx = context_in_file();
  // The numbers are start columns counted in characters from zero. In UTF-8 ä takes two bytes, so
  // byte offsets would put the comma at 7 and the second ä at 9 instead of 6 and 8.
  const std::vector<LexToken> entries = {
      {"Ld", Token::mnemonic(Mnemonic::Ld), 2},
      {"ä", Token::identifier("ä"), 5},
      {",", Token::punct(Punct::Comma), 6},
      {"ä", Token::identifier("ä"), 8},
  };
  ctx.session.line_text = "  Ld ä, ä";
  ctx_set_line_tokens(ctx, entries);
  EXPECT_EQ(ctx_token_source_text(entries, Token::mnemonic(Mnemonic::Ld)), "Ld");
  EXPECT_EQ(ctx_token_source_text(entries, Token::num(5)), "5");  // display text when absent
  EXPECT_EQ(ctx_token_span(ctx, Token::identifier("ä")), std::optional<std::string>("ä"));
  EXPECT_EQ(ctx_token_span(ctx, Token::mnemonic(Mnemonic::Ld)), std::optional<std::string>("Ld"));
  // A span has no fallback to display text: a token that is not on the line gives nullopt.
  EXPECT_EQ(ctx_token_span(ctx, Token::identifier("b")), std::nullopt);
  EXPECT_EQ(ctx.session.line_tokens_copy.size(), 4u);
}

}  // namespace
}  // namespace morvane
