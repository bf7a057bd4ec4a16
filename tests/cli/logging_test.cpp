/*
 * Installs logging once for each value of a small table and checks the level of spdlog's default
 * logger.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "cli/startup.hpp"

namespace morvane {
namespace {

TEST(Logging, LevelIsWarnUnlessTheFilterAsksForLess) {
  struct Case {
    const char* filter;  // nullptr = unset
    spdlog::level::level_enum level;
  };
  const Case cases[] = {
      {nullptr, spdlog::level::warn}, {"", spdlog::level::warn},     {"nonsense", spdlog::level::warn},
      {"debug", spdlog::level::warn},  // nothing more detailed than warn is recorded
      {"info", spdlog::level::warn},  {"error", spdlog::level::err}, {"off", spdlog::level::off},
  };
  // The variable and the default logger belong to the whole process, so each value is set before
  // its install_logging call, and that call must replace the level left by the pass before.
  for (const auto& c : cases) {
    if (c.filter) {
      ::setenv(kLogFilterVariable, c.filter, 1);
    } else {
      ::unsetenv(kLogFilterVariable);
    }
    ASSERT_TRUE(install_logging());
    EXPECT_EQ(spdlog::default_logger()->level(), c.level) << (c.filter ? c.filter : "<unset>");
  }
  ::unsetenv(kLogFilterVariable);
}

}  // namespace
}  // namespace morvane
