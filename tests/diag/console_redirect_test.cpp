// A ConsoleRedirect takes over what the print functions write, on its thread, for its
// lifetime: the language server's analyses must never reach standard output.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "diag/console.hpp"

namespace morvane {
namespace {

TEST(ConsoleRedirect, TakesOverEveryPrintWhileItLivesAndNestsInnermostFirst) {
  set_colour_mode(ColourMode::Never);
  std::string outer_text;
  std::string inner_text;
  ::testing::internal::CaptureStdout();
  {
    ConsoleRedirect outer([&](std::string_view text) { outer_text += text; });
    print_styled_line(Style::Cyan, "Message: one");
    {
      ConsoleRedirect inner([&](std::string_view text) { inner_text += text; });
      print_plain_text("test result: 1 passed, 0 failed\n");
      ConsoleRedirect dropped(nullptr);
      print_detail(true, "dropped");
    }
    print_styled_text("two\n");
    // Another thread keeps its own console.
    std::thread([] { print_plain_text("from another thread\n"); }).join();
  }
  print_plain_text("after\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "from another thread\nafter\n");
  EXPECT_EQ(outer_text, "Message: one\ntwo\n");
  EXPECT_EQ(inner_text, "test result: 1 passed, 0 failed\n");
  set_colour_mode(ColourMode::Auto);
}

}  // namespace
}  // namespace morvane
