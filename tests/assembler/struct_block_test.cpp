// What STRUCT, ENUM and INTERFACE blocks leave in the symbol tables: member lists,
// failed STRUCTs, instance member labels and the names an INTERFACE lists.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assembler/assemble.hpp"
#include "directives/directive_table.hpp"

namespace morvane {
namespace {

using ::testing::ElementsAre;

// Runs the in-memory assembly alone, without the pass driver, and drops its result on purpose:
// some of these programs contain errors, and the tests read what was left in the returned
// assembler's `ctx`, `errors` and `collect`.
Assembler first_pass(const std::string& text) {
  // Other tests of this program install smaller maps; put the whole table back.
  directive_handler_map_install(&directive_handler_table());
  Assembler a = assembler_new();
  a.source_path = "main.asm";
  (void)asm_assemble_in_memory(a, text, "main.asm");
  return a;
}

std::vector<std::string> member_names(const StructDefinition& definition) {
  std::vector<std::string> names;
  for (const StructMember& member : definition.members) names.push_back(member.name);
  return names;
}

// Sprite is 8 bytes: `pos` splices in Point's BYTE and WORD, 1 + 2, and `buf` adds 5. The spliced
// members stand where `pos` was written, each under its name plus a dot. The bad line adds no
// member and no bytes, yet the definition stays in the table, so a failed STRUCT is told by
// `failed_structs`, not by a missing entry.
TEST(StructBlock, MembersKeepOrderKindsAndSplicedNames) {
  Assembler a = first_pass(
      "  org $8000\n"
      "  STRUCT Point\n"
      "x BYTE\n"
      "y WORD\n"
      "  ENDS\n"
      "  STRUCT Sprite\n"
      "pos Point\n"
      "buf DS 5\n"
      "pos.x.b\n"  // three parts and no size word: 1047, which marks the STRUCT failed
      "  ENDS\n");
  const auto& defs = a.ctx.symbols.struct_definitions;
  ASSERT_TRUE(defs.count("Sprite"));
  const StructDefinition& sprite = defs.at("Sprite");
  EXPECT_THAT(member_names(sprite), ElementsAre("pos.x", "pos.y", "buf"));
  EXPECT_EQ(sprite.members[1].kind, StructMemberKind::Word);
  EXPECT_EQ(sprite.members[2].kind, StructMemberKind::Block);
  EXPECT_EQ(sprite.members[2].block_size, 5);
  EXPECT_EQ(a.ctx.symbols.struct_sizes.at("Sprite"), 8);
  // The bad member line marked the STRUCT, not the one it uses.
  EXPECT_TRUE(a.ctx.symbols.failed_structs.count("Sprite"));
  EXPECT_FALSE(a.ctx.symbols.failed_structs.count("Point"));
  EXPECT_EQ(a.collect.kind, CollectKind::None);
}

// A STRUCT definition takes up no address space, so `here` lands on the origin: `here.x` at $8000
// and, one BYTE later, `here.y` at $8001.
TEST(StructBlock, InstanceRecordsItsMemberLabelsUnderItsLabel) {
  Assembler a = first_pass(
      "  org $8000\n"
      "  STRUCT Point\n"
      "x BYTE\n"
      "y BYTE\n"
      "  ENDS\n"
      "here Point 1, 2\n");
  const auto& instances = a.ctx.symbols.struct_instances;
  ASSERT_TRUE(instances.count("here"));
  EXPECT_THAT(instances.at("here"), ElementsAre("here.x", "here.y"));
  EXPECT_EQ(a.ctx.symbols.labels().at("here.y"), 0x8001);
}

TEST(StructBlock, InterfaceRecordsNamesInOrderWithTheirLastPosition) {
  Assembler a = first_pass(
      "  org $8000\n"
      "  LIBRARY gfx\n"
      "  INTERFACE\n"
      "init, draw\n"
      "update\n"
      "init\n"
      "  ENDINTERFACE\n");
  const auto& interfaces = a.ctx.symbols.interfaces;
  ASSERT_TRUE(interfaces.count("gfx"));
  EXPECT_THAT(interfaces.at("gfx").names, ElementsAre("gfx.init", "gfx.draw", "gfx.update", "gfx.init"));
  const auto& positions = a.ctx.symbols.interface_positions;
  EXPECT_EQ(positions.at("gfx.init").line, 6);
  EXPECT_EQ(positions.at("gfx.init").text, "init");
  EXPECT_EQ(positions.at("gfx.draw").line, 4);
  EXPECT_EQ(a.collect.kind, CollectKind::None);
}

TEST(StructBlock, BodyErrorsCarryTheirHelp) {
  const struct {
    const char* body;
    const char* help;
  } cases[] = {
      {"  STRUCT S\nlen.q\n  ENDS\n",
       "a member is `BYTE`, `WORD`, `DS <count>`, a STRUCT type, or a name with a size suffix (`name.b`, `name.w`)"},
      {"  STRUCT S\nbuf DS 0\n  ENDS\n", "`buf DS 0` reserves no bytes. A member is at least one byte"},
      {"  STRUCT S\nm Later\n  ENDS\n", "a STRUCT type must be defined above the member that uses it"},
      {"  LIBRARY lib\n  INTERFACE\nname 5\n  ENDINTERFACE\n",
       "close the INTERFACE with ENDINTERFACE before this line"},
  };
  for (const auto& c : cases) {
    Assembler a = first_pass(std::string("  org $8000\n") + c.body);
    // Exactly one error: the closing keyword after the bad line must not raise a second one. The
    // check is fatal because the next line reads `errors[0]`.
    ASSERT_EQ(a.errors.size(), 1u) << c.body;
    EXPECT_EQ(a.errors[0].help.value_or(""), c.help) << c.body;
    EXPECT_EQ(a.collect.kind, CollectKind::None) << c.body;
  }
}

}  // namespace
}  // namespace morvane
