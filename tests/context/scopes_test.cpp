/*
 * Checks how short names become full dotted names from the module path and current label held in
 * the session scope, with case folding off and on. Using a dotted name depends on what is defined,
 * as it takes the module path when that full name exists, while a definition takes the path
 * regardless. Pushing and popping modules rewrites the same scope record, so later lookups change
 * with it. Struct names resolve by a similar idea, the module first and then the bare name.
 */
#include <gtest/gtest.h>

#include "context/assembler_context.hpp"
#include "context_fixture.hpp"

namespace morvane {
namespace {

using testing_support::context_in_file;

// One name used in one scope. `expected` is compared with folding off and `expected_folded` with
// it on.
struct QualifyCase {
  const char* module_path;
  const char* current_label;
  const char* name;
  // Defines the label `gfx.sprites.x` first, which decides whether `sprites.x` used in `gfx` gets
  // the module path.
  bool define_gfx_sprites_x;
  const char* expected;
  const char* expected_folded;
};

// A leading dot attaches the name to the current label, or to the module when there is no label.
// The label `draw` gains the module path and `gfx.draw` is not given it twice, so both lead to
// `gfx.draw.loop`. Folding may lengthen a name: `straße` becomes `STRASSE`.
const QualifyCase kQualifyCases[] = {
    {"", "", "x", false, "x", "X"},
    {"", "", ".x", false, ".x", ".X"},
    {"", "main", ".loop", false, "main.loop", "MAIN.LOOP"},
    {"gfx", "", "x", false, "gfx.x", "GFX.X"},
    {"gfx", "", ".x", false, "gfx.x", "GFX.X"},
    {"gfx", "gfx.draw", ".loop", false, "gfx.draw.loop", "GFX.DRAW.LOOP"},
    {"gfx", "draw", ".loop", false, "gfx.draw.loop", "GFX.DRAW.LOOP"},
    {"gfx", "", "sprites.x", true, "gfx.sprites.x", "GFX.SPRITES.X"},
    {"gfx", "", "sprites.x", false, "sprites.x", "SPRITES.X"},
    {"gfx.ui", "", "x", false, "gfx.ui.x", "GFX.UI.X"},
    {"", "", "straße", false, "straße", "STRASSE"},
};

TEST(Scopes, QualifyNameWithAndWithoutCaseFolding) {
  for (bool folded : {false, true}) {
    for (const QualifyCase& c : kQualifyCases) {
      // A fresh context for each case, as a `gfx.sprites.x` left behind would turn the later
      // `sprites.x` row into `gfx.sprites.x`.
      AssemblerContext ctx = context_in_file();
      ctx.symbols.case_insensitive = folded;
      ctx.session.scope = ScopeNames{c.module_path, c.current_label};
      // The key is spelled the way the lookup will ask for it, in capitals once folding is on.
      if (c.define_gfx_sprites_x) ctx.symbols.labels()[folded ? "GFX.SPRITES.X" : "gfx.sprites.x"] = 1;
      EXPECT_EQ(ctx_qualify_name(ctx, c.name), folded ? c.expected_folded : c.expected)
          << c.module_path << " | " << c.current_label << " | " << c.name;
    }
  }
}

TEST(Scopes, DottedNameFollowsAConstantToo) {
  AssemblerContext ctx = context_in_file();
  ctx.session.scope = ScopeNames{"gfx", ""};
  EXPECT_EQ(ctx_qualify_name(ctx, "a.b"), "a.b");
  ctx.symbols.constants()["gfx.a.b"] = ExprValue(std::int64_t{3});
  EXPECT_EQ(ctx_qualify_name(ctx, "a.b"), "gfx.a.b");
}

// Existing symbols play no part: `a.b` becomes `gfx.a.b` though nothing of that name is defined,
// and the current label `gfx.draw` does not enter the result.
TEST(Scopes, DefinitionsAlwaysTakeTheModulePath) {
  AssemblerContext ctx = context_in_file();
  EXPECT_EQ(ctx_qualify_for_definition(ctx, "a.b"), "a.b");
  ctx.session.scope = ScopeNames{"gfx", "gfx.draw"};
  EXPECT_EQ(ctx_qualify_for_definition(ctx, "a.b"), "gfx.a.b");
  EXPECT_EQ(ctx_qualify_for_definition(ctx, "x"), "gfx.x");
  // Folding covers the module path as well as the name.
  ctx.symbols.case_insensitive = true;
  EXPECT_EQ(ctx_qualify_for_definition(ctx, "Maße"), "GFX.MASSE");
}

TEST(Scopes, ScopePrefixRules) {
  struct Case {
    const char* module_path;
    const char* label;
    bool folded;
    const char* prefix;
  };
  // A label that already starts with the module path is returned alone; otherwise the two are
  // joined. Thus `GFX.draw` in `gfx` gains a prefix only when case counts.
  const Case cases[] = {
      {"", "", false, ""},
      {"gfx", "", false, "gfx"},
      {"", "main", false, "main"},
      {"gfx", "gfx.draw", false, "gfx.draw"},
      {"gfx", "draw", false, "gfx.draw"},
      {"gfx", "GFX.draw", false, "gfx.GFX.draw"},
      {"gfx", "GFX.draw", true, "GFX.draw"},  // compared folded, returned as stored
  };
  for (const Case& c : cases)
    EXPECT_EQ(scope_prefix(ScopeNames{c.module_path, c.label}, c.folded), c.prefix)
        << c.module_path << c.label;
}

TEST(Scopes, ModuleStackEmptiesTheCurrentLabel) {
  AssemblerContext ctx = context_in_file();
  ctx.session.scope.current_label = "main";
  module_stack_push(ctx.session, "gfx", true);
  module_stack_push(ctx.session, "ui", false);
  EXPECT_EQ(ctx.session.scope.module_path, "gfx.ui");
  EXPECT_EQ(ctx.session.scope.current_label, "");
  EXPECT_EQ(ctx_qualify_name(ctx, ".x"), "gfx.ui.x");
  // Only the full module path and the bare name are tried; the enclosing `gfx.point` is not a
  // candidate.
  EXPECT_EQ(module_candidate_names(ctx.session, "point"),
            (std::vector<std::string>{"gfx.ui.point", "point"}));
  EXPECT_EQ(module_qualify_name(ctx.session, "x"), "gfx.ui.x");
  // A label set in the inner module must not survive the pop, or local names in `gfx` would attach
  // to it.
  ctx.session.scope.current_label = "gfx.ui.draw";
  module_stack_pop(ctx.session);
  EXPECT_EQ(ctx.session.scope, (ScopeNames{"gfx", ""}));
  ASSERT_EQ(ctx.session.modules.size(), 1u);
  EXPECT_EQ(ctx.session.modules[0].name, "gfx");
  EXPECT_TRUE(ctx.session.modules[0].braced);
  module_stack_pop(ctx.session);
  module_stack_pop(ctx.session);  // popping an empty stack is harmless
  EXPECT_EQ(ctx.session.scope.module_path, "");
  EXPECT_EQ(module_candidate_names(ctx.session, "point"), (std::vector<std::string>{"point"}));
  EXPECT_EQ(module_qualify_name(ctx.session, "x"), "x");
}

TEST(Scopes, StructResolution) {
  AssemblerContext ctx = context_in_file();
  ctx.symbols.struct_definitions["point"] = StructDefinition{{{"x", StructMemberKind::Byte, 0}}};
  ctx.symbols.struct_definitions["gfx.sprite"] = StructDefinition{};
  ctx.session.scope = ScopeNames{"gfx", ""};
  EXPECT_EQ(struct_resolve_in_scope(ctx, "sprite"), std::optional<std::string>("gfx.sprite"));
  EXPECT_EQ(struct_resolve_in_scope(ctx, "point"), std::optional<std::string>("point"));
  EXPECT_EQ(struct_resolve_in_scope(ctx, "none"), std::nullopt);
  // The global lookup takes the name as written, so `sprite` fails here though it resolves in
  // scope above.
  EXPECT_EQ(struct_resolve_global(ctx, "sprite"), std::nullopt);
  EXPECT_EQ(struct_resolve_global(ctx, "gfx.sprite"), std::optional<std::string>("gfx.sprite"));
  ASSERT_NE(struct_find_definition(ctx, "point"), nullptr);
  EXPECT_EQ(struct_find_definition(ctx, "point")->members.size(), 1u);
  EXPECT_EQ(struct_find_definition(ctx, "POINT"), nullptr);

  ctx.symbols.case_insensitive = true;
  // A folded lookup asks for capitals, and the earlier `gfx.sprite` entry is a different key.
  ctx.symbols.struct_definitions["GFX.SPRITE"] = StructDefinition{};
  EXPECT_EQ(struct_resolve_in_scope(ctx, "Sprite"), std::optional<std::string>("GFX.SPRITE"));
}

TEST(Scopes, SetScopeReplacesTheRecord) {
  AssemblerContext ctx = context_in_file();
  ctx_set_scope(ctx, ScopeNames{"m", "m.f"});
  // The label already carries `m.`, so the prefix is `m.f` and not `m.m.f`.
  EXPECT_EQ(ctx_scope_prefix(ctx), "m.f");
}

}  // namespace
}  // namespace morvane
