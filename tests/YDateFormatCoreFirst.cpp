// SPDX-License-Identifier: MIT
// {fmt}'s lighter header first, then the date's formatting: the order of the
// includes makes no difference, at compile time or at link time.
#include <YEEP/tags/YDateFormat.h>
#include <fmt/core.h>
#include <gtest/gtest.h>

namespace {

TEST(YDateFormat, FormatsWhateverFmtHeaderCameFirst) {
  EXPECT_EQ(fmt::format("{:>12}", YEEP::YDate<'-'>{2001, 2, 8}), "  2001-02-08");
}

}  // namespace
