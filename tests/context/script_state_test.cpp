/*
 * Checks operations by which scripts change assembler state: a guard that refuses them inside an
 * expression, and byte emission into banked memory. Emission moves two positions, the session
 * location and the emitter's address, which the tests can set apart. Going over the size limit
 * returns an error, while an overwrite goes through and adds a warning to the context.
 */
#include "context/script_state.hpp"

#include <gtest/gtest.h>

#include "context_fixture.hpp"

namespace morvane {
namespace {

using testing_support::context_in_file;

TEST(ScriptState, GuardRefusesOnlyExpressionCopies) {
  EXPECT_TRUE(script_state_guard(false, "poke").ok());
  // The guard puts `()` after the name it is given, so `bank =` appears as `bank =()`.
  auto refused = script_state_guard(true, "bank =");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "`bank =()` cannot change assembler state from a `vesk()` expression. Use a `!vesk` block");
}

TEST(ScriptState, EmitWritesThroughTheSlotPagesAndAdvances) {
  AssemblerContext ctx = context_in_file();
  ctx.session.location = 0x8000;
  ctx.emitter.memory.emit_address = 0x8000;
  // Address $8000 lies in 8K slot 4, and pages 6 and 7 make up bank 3, so the two bytes land at
  // offsets 0 and 1 of that bank.
  ctx.session.slot_pages[4] = 6;  // bank 3
  ASSERT_TRUE(script_emit_byte(ctx, 0x11).ok());
  ASSERT_TRUE(script_emit_byte(ctx, 0x22).ok());
  EXPECT_EQ(ctx.session.location, 0x8002);
  EXPECT_EQ(mem_bank_bytes_mut(ctx.emitter.memory, 3)[1], 0x22);
}

TEST(ScriptState, OverwritesAreKeptAndWarnedOncePerRun) {
  AssemblerContext ctx = context_in_file();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(script_emit_byte(ctx, 1).ok());
  // Rewinds only the write address; the location keeps counting and ends at 3 + 3 = 6.
  ctx.emitter.memory.emit_address = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(script_emit_byte(ctx, 2).ok());
  EXPECT_EQ(mem_bank_bytes_mut(ctx.emitter.memory, 10)[2], 2);
  ASSERT_EQ(ctx.script_warnings.size(), 1u);
  EXPECT_EQ(ctx.script_warnings[0].message, "address $0000 in bank 10 has already been written");
  EXPECT_EQ(ctx.script_warnings[0].severity, Severity::Warning);
  EXPECT_EQ(ctx.session.location, 6);
}

TEST(ScriptState, CodeSizeLimitIsARunTimeError) {
  AssemblerContext ctx = context_in_file();
  ctx.emitter.memory.code_size_limit = 1;
  ASSERT_TRUE(script_emit_byte(ctx, 1).ok());
  auto r = script_emit_byte(ctx, 2);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "emit: code size limit exceeded");
  // The refused byte must not move the location.
  EXPECT_EQ(ctx.session.location, 1);
}

}  // namespace
}  // namespace morvane
