// SPDX-License-Identifier: MIT
// A YDate formatted with {fmt} prints what operator<< prints, and takes a
// string's fill, alignment and width.
#include <YEEP/tags/YDateFormat.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using Date = YEEP::YDate<'-'>;

TEST(YDateFormat, PrintsWhatTheStreamPrints) {
  for (const Date& date :
       {Date{2001, 2, 8}, Date{}, Date{12345, 12, 31}, Date{-44, 3, 15}, Date{2001, 13, 0}}) {
    std::ostringstream streamed;
    streamed << date;
    EXPECT_EQ(fmt::format("{}", date), streamed.str());
  }
  EXPECT_EQ(fmt::format("{}", YEEP::YDate<'/'>{2001, 2, 8}), "2001/02/08");
}

TEST(YDateFormat, TakesFillAlignmentAndWidth) {
  const Date date{2001, 2, 8};
  EXPECT_EQ(fmt::format("{:>12}", date), "  2001-02-08");
  EXPECT_EQ(fmt::format("{:*<12}", date), "2001-02-08**");
  EXPECT_EQ(fmt::format("{:^14}", date), "  2001-02-08  ");
  EXPECT_EQ(fmt::format("{:4}", date), "2001-02-08");
  EXPECT_EQ(fmt::format("[{}] {}", date, "v1.0"), "[2001-02-08] v1.0");
  EXPECT_EQ(fmt::format("{:\u00e9>12}", date), "\u00e9\u00e92001-02-08");
  EXPECT_EQ(fmt::format("{:\U0001F600>12}", date), "\U0001F600\U0001F6002001-02-08");
  EXPECT_EQ(fmt::format("{:>{}}", date, 11), " 2001-02-08");
  EXPECT_EQ(fmt::format("{:<}", date), "2001-02-08");
}

// Nothing else is promised, so nothing else is taken: a precision would cut
// the date, a debug format quote it.
// A fill that cannot be one ('{', or a lead byte without the rest of its
// character) gets the same message.
TEST(YDateFormat, RefusesEveryOptionBeyondFillAlignmentAndWidth) {
  const Date date{2001, 2, 8};
  for (const char* format : {"{:.4}", "{:?}", "{:s}", "{:d}", "{:010}", "{:+}", "{:#}", "{:L}",
                             "{:>12.4}", "{:*}", "{:12s}", "{:{<12}", "{:\xF0>12}"}) {
    std::string message;
    try {
      (void)fmt::format(fmt::runtime(format), date);
    } catch (const fmt::format_error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, "a date's format takes only fill, alignment and width") << format;
  }
}

}  // namespace
