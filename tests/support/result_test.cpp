/*
 * Checks that a Result carries either a value or an error, including move-only and void values.
 */
#include "support/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace morvane {
namespace {

Result<int, std::string> halve(int n) {
  if (n % 2) return Err{std::string("odd")};
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto good = halve(8);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  auto bad = halve(3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "odd");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, MovesOnlyTypes) {
  Result<std::unique_ptr<int>, std::string> r(std::make_unique<int>(7));
  // A unique_ptr cannot be copied, so value() is called on an rvalue to move it out.
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 7);
  // With no value to give, default construction means success.
  Result<void, std::string> v;
  EXPECT_TRUE(v.ok());
  Result<void, std::string> f = Err{std::string("no")};
  EXPECT_EQ(f.error(), "no");
}

}  // namespace
}  // namespace morvane
