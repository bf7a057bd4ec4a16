// Header settings given as text (a project target's `sp`/`pc`) become operands that are
// evaluated over the finished assembly, with errors at the setting's own file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "assembler/header_operand.hpp"
#include "core_fixture.hpp"

namespace morvane {
namespace {

using core_test::assemble_text;

TEST(HeaderOperand, TextSettingsEvaluateOverTheFinishedAssembly) {
  auto run = assemble_text(
      "  org $8000\n"
      "start: jr later\n"
      "later: nop\n");
  ASSERT_TRUE(run.result);
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;  // none: an error
    std::string message;
  };
  const Case cases[] = {
      {"later + 2", 0x8004, ""},
      {"$FF00", 0xFF00, ""},
      {"nowhere", std::nullopt, "undefined symbol `nowhere`"},
      // The reader refuses the text: nothing to evaluate.
      {"\xFF", std::nullopt, "invalid expression"},
      {"", std::nullopt, "invalid expression"},
  };
  for (const auto& c : cases) {
    const DeferredOperand operand = asm_deferred_operand_from_text(c.text, "game.asm");
    auto value = asm_evaluate_deferred_operand(run.assembler.ctx, operand);
    if (c.value) {
      ASSERT_TRUE(value) << c.text << ": " << value.error().message;
      EXPECT_EQ(*value, *c.value) << c.text;
      continue;
    }
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().file, "game.asm") << c.text;
    EXPECT_EQ(value.error().line, 0) << c.text;
    EXPECT_EQ(value.error().severity, Severity::Error) << c.text;
    EXPECT_EQ(value.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace morvane
