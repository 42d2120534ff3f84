// SPDX-License-Identifier: MIT
#include <YEEP/tags/YDate.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "YHostileStreams.h"

namespace {

using Date = YEEP::YDate<'-'>;

// What callers of the tag table rely on.
static_assert(sizeof(Date) == 12);
static_assert(std::is_standard_layout_v<Date>);
static_assert(std::is_trivially_copyable_v<Date>);
// The failed reads further down compare against this all-zero value, so a default date must never
// hold indeterminate parts.
static_assert(Date{}.year == 0 && Date{}.month == 0 && Date{}.day == 0);
static_assert(Date{2000, 1, 2} < Date{2000, 1, 3});
static_assert(noexcept(Date{} < Date{}) && noexcept(Date{} == Date{}));

// To and from std::chrono's calendar, at compile time too.
static_assert(YEEP::toYearMonthDay(Date{2001, 2, 8}) ==
              std::chrono::year_month_day(std::chrono::year(2001) / 2 / 8));
// A year_month_day carries no separator, so the caller names it in the template argument.
static_assert(YEEP::makeDate<'-'>(std::chrono::year(2001) / 2 / 8) == Date{2001, 2, 8});

// Takes what is left in the stream, newlines included, since none of the texts holds a NUL. The
// clear() comes first because getline extracts nothing while failbit or eofbit is set; it also
// wipes the state, so check fail() and eof() before calling this.
std::string remainder(std::istream& in) {
  in.clear();
  std::string rest;
  std::getline(in, rest, '\0');
  return rest;
}

struct Good {
  const char* text;
  Date date;
  const char* rest;  // what the read leaves in the stream
};
// GoogleTest finds this overload through the argument's namespace. Without it a failing case would
// be shown as the raw bytes of the struct.
void PrintTo(const Good& c, std::ostream* out) { *out << testing::PrintToString(c.text); }

class YDateReadsGood : public testing::TestWithParam<Good> {};

TEST_P(YDateReadsGood, AsWritten) {
  const Good& c = GetParam();
  std::istringstream in(c.text);
  // The sevens differ from each expected part, so a part that the read forgets to store shows up.
  Date date{7, 7, 7};
  in >> date;
  EXPECT_FALSE(in.fail());
  EXPECT_FALSE(in.bad());
  // The day's digits end either at another character or at the end of the text. Only the second
  // sets eofbit, and it does so without failing the read: "2001-02-08" gives eof, "2001-02-08
  // next" does not.
  EXPECT_EQ(in.eof(), *c.rest == '\0');
  EXPECT_EQ(date, c.date) << date;
  EXPECT_EQ(remainder(in), c.rest);
}

// A run of separators counts as one, while a separator after the day stays in the stream. A '+'
// belongs to the number it precedes.
INSTANTIATE_TEST_SUITE_P(
    Texts, YDateReadsGood,
    testing::Values(Good{"2001-02-08", {2001, 2, 8}, ""},
                    Good{"2001-02-08 next", {2001, 2, 8}, " next"},
                    Good{"2001-02-08-", {2001, 2, 8}, "-"},
                    Good{" \t\n\r\v\f2001-02-08", {2001, 2, 8}, ""},
                    Good{"2001--02-08", {2001, 2, 8}, ""}, Good{"2001-02---8", {2001, 2, 8}, ""},
                    Good{"-2001-02-08", {2001, 2, 8}, ""},  // '-' is whitespace here
                    Good{"+2001-+02-+08", {2001, 2, 8}, ""},
                    Good{"2001-13-00", {2001, 13, 0}, ""},  // no range checks
                    Good{"0-0-0", {0, 0, 0}, ""}, Good{"2147483647-1-1", {INT_MAX, 1, 1}, ""},
                    Good{"2001-02-08x", {2001, 2, 8}, "x"}));

struct Bad {
  const char* text;
  Date date;  // what the failed read leaves
  bool eof;
};
void PrintTo(const Bad& c, std::ostream* out) { *out << testing::PrintToString(c.text); }

class YDateReadsBad : public testing::TestWithParam<Bad> {};

// Parts read before the failure are kept and the others become zero, never the sevens set here:
// "2001-02-x" leaves {2001, 2, 0}. The eof column tells a text that ran out from one that stopped
// at a wrong character.
TEST_P(YDateReadsBad, FailsAndLeavesWhatItRead) {
  const Bad& c = GetParam();
  std::istringstream in(c.text);
  Date date{7, 7, 7};
  in >> date;
  EXPECT_TRUE(in.fail());
  EXPECT_FALSE(in.bad());
  EXPECT_EQ(in.eof(), c.eof);
  EXPECT_EQ(date, c.date) << date;
}

// The year 99999999999 does not fit an int, so the read stores INT_MAX and fails, with the rest of
// the text still unread. In "2001-+-02-08" the '+' has no digit after it, so the month fails and
// stays zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, YDateReadsBad,
    testing::Values(Bad{"", {0, 0, 0}, true}, Bad{"   ", {0, 0, 0}, true},
                    Bad{"x2001-02-08", {0, 0, 0}, false},
                    Bad{"2001 02-08", {2001, 0, 0}, false},  // the blank is no separator
                    Bad{"2001-", {2001, 0, 0}, true}, Bad{"2001-02", {2001, 2, 0}, true},
                    Bad{"2001-02-", {2001, 2, 0}, true}, Bad{"2001-02-x", {2001, 2, 0}, false},
                    Bad{"2001-02- 08", {2001, 2, 0}, false},
                    Bad{"99999999999-01-01", {INT_MAX, 0, 0}, false},
                    Bad{"2001-+-02-08", {2001, 0, 0}, false}));

TEST(YDate, OtherSeparators) {
  YEEP::YDate<'/'> slash;
  std::istringstream in("2001/02/08 2001-02-08");
  ASSERT_TRUE(in >> slash);
  EXPECT_EQ(slash, (YEEP::YDate<'/'>{2001, 2, 8}));
  // With '/' as the separator, '-' is a sign.
  ASSERT_TRUE(in >> slash);
  // The year ends at the first '-', which then begins -02, and the next one begins -08. A
  // separator may therefore be absent where a sign already ends the number before it.
  EXPECT_EQ(slash, (YEEP::YDate<'/'>{2001, -2, -8}));
}

// A negative part reads as an int read reads it, to the last value int holds.
TEST(YDate, ReadsNegativePartsToIntsLimit) {
  const struct {
    const char* text;
    YEEP::YDate<'/'> date;
    bool fails;
  } cases[] = {{"-2147483648/01/01", {INT_MIN, 1, 1}, false},
               {"-2147483647/-2147483648/-1", {-INT_MAX, INT_MIN, -1}, false},
               {"-2147483649/01/01", {INT_MIN, 0, 0}, true}};
  // The same text read as a plain int is the reference for the year, both for failure and for the
  // value stored. One below INT_MIN, -2147483649, must fail and still leave INT_MIN.
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    std::istringstream asInt(c.text);
    YEEP::YDate<'/'> date;
    int year = 0;
    in >> date;
    asInt >> year;
    EXPECT_EQ(in.fail(), c.fails) << c.text;
    EXPECT_EQ(asInt.fail(), c.fails) << c.text;
    EXPECT_EQ(date, c.date) << c.text;
    EXPECT_EQ(year, c.date.year) << c.text;
  }
}

// The stream's own locale, as the read is meant to give it back.
const std::ctype<char>* ctypeOf(const std::istream& in) {
  // Locales that share a facet yield the same address, so comparing pointers shows whether another
  // ctype was left behind in the stream.
  return &std::use_facet<std::ctype<char>>(in.getloc());
}

TEST(YDate, GivesTheStreamItsLocaleAndFlagsBack) {
  for (const char* text : {"2001-02-08", "2001 02", "", "x"}) {
    std::istringstream in(text);
    const auto* before = ctypeOf(in);
    // showpos is off by default, so a read that reset the flags instead of restoring them would be
    // caught.
    in.setf(std::ios_base::showpos);
    const auto flags = in.flags();
    Date date;
    in >> date;
    EXPECT_EQ(ctypeOf(in), before) << text;
    // The buffer holds a locale of its own, which can differ from the stream's, so it is checked
    // separately.
    EXPECT_EQ(&std::use_facet<std::ctype<char>>(in.rdbuf()->getloc()), before) << text;
    EXPECT_EQ(in.flags(), flags) << text;
  }
}

// With eofbit already set the read fails before it extracts a character. The old {1, 2, 3} must
// still be replaced by zeros, and the whole text must remain.
TEST(YDate, OnAStreamThatIsNotGoodReadsNothing) {
  std::istringstream in("2001-02-08");
  in.setstate(std::ios_base::eofbit);
  const auto* before = ctypeOf(in);
  Date date{1, 2, 3};
  in >> date;
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(date, Date{});
  EXPECT_EQ(ctypeOf(in), before);
  EXPECT_EQ(remainder(in), "2001-02-08");
}

TEST(YDate, ReadsAsWrittenWhateverTheCallersFormatFlags) {
  using F = std::ios_base;
  // Taken at face value these flags would spoil the parts: in hex "2001" is 8193, and in octal, or
  // with no base set, where a leading 0 means octal, "08" ends after its 0. The date must come out
  // decimal each time, with the caller's flags back afterwards.
  for (const F::fmtflags set : {F::fmtflags{}, F::hex, F::oct, F::fmtflags{}}) {
    std::istringstream in("2001-02-08 2010-10-09");
    in.unsetf(F::skipws);
    in.unsetf(F::basefield);
    in.setf(set, F::basefield);
    const auto flags = in.flags();
    Date date;
    ASSERT_TRUE(in >> date);
    EXPECT_EQ(date, (Date{2001, 2, 8}));
    EXPECT_EQ(in.flags(), flags);
    // Leading blanks are skipped by the date itself, not by the flags.
    ASSERT_TRUE(in >> date);
    EXPECT_EQ(date, (Date{2010, 10, 9}));
  }
}

TEST(YDate, RestoresTheLocaleWhenTheStreamThrows) {
  std::istringstream in("2001 02-08");
  // The blank after 2001 now makes the read throw, so locale and flags have to be restored on the
  // way out by exception too. The year already read is kept.
  in.exceptions(std::ios_base::failbit);
  in.unsetf(std::ios_base::skipws);
  const auto* before = ctypeOf(in);
  const auto flags = in.flags();
  Date date;
  EXPECT_THROW(in >> date, std::ios_base::failure);
  EXPECT_EQ(ctypeOf(in), before);
  EXPECT_EQ(in.flags(), flags);
  EXPECT_EQ(date.year, 2001);
}

TEST(YDate, SkipsLeadingSpaceByTheCLibrary) {
  // The stream's locale has no say in what counts as leading space: what it
  // takes for space and isspace does not is not skipped, and the other way
  // round.
  std::istringstream in("\n 2001-02-08");
  in.imbue(std::locale(in.getloc(), new YLANG::YWhiteSpacesFacet(in.getloc(), '#')));
  Date date;
  ASSERT_TRUE(in >> date);
  EXPECT_EQ(date, (Date{2001, 2, 8}));

  std::istringstream x("x2001-02-08");
  // Here the stream's locale counts 'x' as space but isspace does not, so the read stops at the
  // first character and leaves it in the stream.
  x.imbue(std::locale(x.getloc(), new YLANG::YWhiteSpacesFacet(x.getloc(), " x")));
  date = Date{7, 7, 7};
  x >> date;
  EXPECT_TRUE(x.fail());
  EXPECT_FALSE(x.eof());
  EXPECT_EQ(date, Date{});
  EXPECT_EQ(remainder(x), "x2001-02-08");
}

// A grouping numpunct on the stream must not turn the separator, or the blank
// after the day, into part of a number.
template <char SEP>
void expectReadUnderGrouping(const char* text, char thousands, const char* rest) {
  std::istringstream in(text);
  // An int read accepts the locale's thousands separator inside a number. With '.' in that role
  // "2001.02.08" could be taken as one number instead of three parts.
  in.imbue(std::locale(in.getloc(), new YEEP::test::YGroupingNumpunct(thousands)));
  YEEP::YDate<SEP> date;
  ASSERT_TRUE(in >> date) << text;
  EXPECT_EQ(date, (YEEP::YDate<SEP>{2001, 2, 8})) << text;
  EXPECT_EQ(remainder(in), rest) << text;
}

TEST(YDate, ReadsPlainDigitsWhateverTheStreamsGrouping) {
  expectReadUnderGrouping<'.'>("2001.02.08", '.', "");
  expectReadUnderGrouping<','>("2001,02,08", ',', "");
  expectReadUnderGrouping<'-'>("2001-02-08 next", ' ', " next");
  // If the comma were taken as grouping, the day would swallow ",5" and become 85.
  expectReadUnderGrouping<'-'>("2001-02-08,5", ',', ",5");
}

TEST(YDate, LeavesTheStreamBufferItsOwnLocale) {
  std::istringstream in("2001-02-08 rest");
  const std::locale own(in.getloc(), new YEEP::test::YGroupingNumpunct('\''));
  // Only the buffer gets this locale; the stream keeps its own. Imbuing a stream also imbues its
  // buffer, so a read that swapped and restored the stream's locale that way would overwrite this
  // one.
  in.rdbuf()->pubimbue(own);
  Date date;
  ASSERT_TRUE(in >> date);
  EXPECT_EQ(&std::use_facet<std::numpunct<char>>(in.rdbuf()->getloc()),
            &std::use_facet<std::numpunct<char>>(own));
  EXPECT_EQ(remainder(in), " rest");
}

// A file read through a conversion, the file buffer's own or the stream's:
// nothing after the dates is lost, and nothing aborts.
class YDateOverAConvertingFile : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::ofstream(path_) << "2001-02-08 2010-10-09 and the rest of the file\n";
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // The process id keeps test programs that run at the same time from sharing, or removing, each
  // other's file.
  const std::filesystem::path path_ =
      std::filesystem::temp_directory_path() /
      ("YDateConvertingFile-" + std::to_string(::getpid()) + ".txt");
};

TEST_P(YDateOverAConvertingFile, LosesNoInput) {
  const std::locale converting(std::locale::classic(), new YEEP::test::YCopyingCodecvt(GetParam()));
  for (const bool onTheStream : {false, true}) {
    SCOPED_TRACE(onTheStream ? "conversion on the stream" : "conversion on the buffer");
    std::ifstream in;
    if (onTheStream) {
      // Imbuing the stream passes the locale on to its buffer, so both hold the conversion here;
      // in the other branch the buffer alone does. Both happen before open(), because changing a
      // file buffer's conversion after reading has begun is restricted.
      in.imbue(converting);
    } else {
      in.rdbuf()->pubimbue(converting);
    }
    in.open(path_);
    ASSERT_TRUE(in.is_open());
    Date first;
    Date second;
    // Two dates in a row show that the first read leaves the buffer's position and conversion fit
    // for the second.
    ASSERT_TRUE(in >> first >> second);
    EXPECT_EQ(first, (Date{2001, 2, 8}));
    EXPECT_EQ(second, (Date{2010, 10, 9}));
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, " and the rest of the file");
    EXPECT_TRUE(std::has_facet<YEEP::test::YCopyingCodecvt>(in.rdbuf()->getloc()));
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, YDateOverAConvertingFile, testing::Values(1, -1));

// All six comparisons of `a` and `b` agree with the expected order.
void expectOrder(const Date& a, const Date& b, int order) {
  SCOPED_TRACE(testing::Message() << a << " vs " << b);
  EXPECT_EQ(a < b, order < 0);
  EXPECT_EQ(a > b, order > 0);
  EXPECT_EQ(a <= b, order <= 0);
  EXPECT_EQ(a >= b, order >= 0);
  EXPECT_EQ(a == b, order == 0);
  EXPECT_EQ(a != b, order != 0);
}

TEST(YDate, CountsDaysThroughTheChronoCalendar) {
  using std::chrono::sys_days;
  // 11 days to 31 December, 31 for January, 28 for February and 1 more make 71.
  const Date release{2026, 12, 20};
  EXPECT_EQ(
      (sys_days(YEEP::toYearMonthDay(Date{2027, 3, 1})) - sys_days(YEEP::toYearMonthDay(release)))
          .count(),
      71);
  for (const Date& date : {Date{2000, 2, 29}, Date{1970, 1, 1}, Date{-100, 12, 31}}) {
    EXPECT_TRUE(YEEP::toYearMonthDay(date).ok()) << date;
    EXPECT_EQ(YEEP::makeDate<'-'>(YEEP::toYearMonthDay(date)), date);
  }
  EXPECT_FALSE(YEEP::toYearMonthDay(Date{2001, 2, 29}).ok());  // kept as read, not a real day
  // What std::chrono cannot hold is never another valid date.
  for (const Date& date : {Date{67537, 2, 8}, Date{INT_MAX, 1, 1}, Date{INT_MIN, 1, 1},
                           Date{32768, 1, 1}, Date{-32768, 1, 1}, Date{2001, 258, 8},
                           Date{2001, -255, 8}, Date{2001, 2, 264}, Date{2001, 2, -248}}) {
    // Plain narrowing would turn several of these into valid dates: 67537 - 65536 is the year
    // 2001, 258 - 256 is February and 264 - 256 is the 8th. The result must be not ok() instead.
    EXPECT_FALSE(YEEP::toYearMonthDay(date).ok()) << date;
  }
  // The largest month and day std::chrono holds stay as they are.
  EXPECT_EQ(static_cast<unsigned>(YEEP::toYearMonthDay(Date{2001, 255, 1}).month()), 255U);
  EXPECT_EQ(static_cast<unsigned>(YEEP::toYearMonthDay(Date{2001, 1, 255}).day()), 255U);
  EXPECT_TRUE(YEEP::toYearMonthDay(Date{32767, 12, 31}).ok());
  EXPECT_TRUE(YEEP::toYearMonthDay(Date{-32767, 1, 1}).ok());
  // 20 December plus 12 days crosses the year's end, and the sys_days result converts back to a
  // calendar date by itself.
  EXPECT_EQ(YEEP::makeDate<'-'>(sys_days(YEEP::toYearMonthDay(release)) + std::chrono::days(12)),
            (Date{2027, 1, 1}));
}

TEST(YDate, OrdersChronologically) {
  // The expected order is taken from the positions in this array, so its entries must stay
  // strictly rising and free of duplicates.
  const Date rising[] = {{-1, 12, 31}, {0, 0, 0},    {2000, 1, 2},      {2000, 1, 3},
                         {2000, 2, 1}, {2001, 1, 1}, {2001, 1, INT_MAX}};
  for (const Date& a : rising) {
    for (const Date& b : rising) {
      expectOrder(a, b, &a < &b ? -1 : &a == &b ? 0 : 1);
    }
  }
  expectOrder(Date{2000, -1, 5}, Date{2000, 0, 1}, -1);  // signed comparison
  expectOrder(Date{2001, 2, 8}, Date{2001, 2, 8}, 0);
}

TEST(YDate, WritesTheTextItReads) {
  const struct {
    Date date;
    const char* text;
  } cases[] = {
      {{2001, 2, 8}, "2001-02-08"},     {{0, 0, 0}, "0000-00-00"},
      {{12345, 10, 31}, "12345-10-31"}, {{7, 123, 4}, "0007-123-04"},
      {{-5, 1, 2}, "-0005-01-02"},      {{INT_MIN, INT_MIN, 0}, "-2147483648--2147483648-00"}};
  // Year, month and day are padded with zeros to at least 4, 2 and 2 digits, and longer values are
  // written whole. The sign stands before the padding and is not counted in it: -5 gives "-0005".
  for (const auto& c : cases) {
    std::ostringstream out;
    out << c.date;
    EXPECT_EQ(out.str(), c.text);
  }
  std::ostringstream out;
  // The width applies to the date as a whole: ten characters and two blanks. Applied to the year
  // alone, the padding would land inside the date.
  out << std::setw(12) << std::left << Date{2001, 2, 8} << '|';
  EXPECT_EQ(out.str(), "2001-02-08  |");
  std::ostringstream slash;
  slash << YEEP::YDate<'/'>{2001, 2, 8};
  EXPECT_EQ(slash.str(), "2001/02/08");
}

TEST(YDate, WritingThenReadingGivesTheSameDate) {
  // Negative parts are left out because they do not survive the trip: year -5 is written
  // "-0005-01-02", and the leading '-' is then skipped as a separator, giving year 5.
  for (const std::int32_t year : {0, 1, 999, 2001, 10000, INT_MAX}) {
    for (const std::int32_t month : {0, 1, 9, 12, 99, INT_MAX}) {
      for (const std::int32_t day : {0, 8, 31, 100, INT_MAX}) {
        const Date date{year, month, day};
        std::stringstream text;
        text << date;
        Date read;
        ASSERT_TRUE(text >> read) << text.str();
        EXPECT_EQ(read, date) << text.str();
      }
    }
  }
}

}  // namespace

namespace {

TEST(YDate, ThreadsReadFromTheirOwnStreamsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kDates = 500;
  // Sized before the threads start, so the vector never reallocates and each thread writes only
  // its own element, without a lock.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &good] {
      std::ostringstream text;
      for (int i = 0; i < kDates; ++i) text << Date{2000 + t, 1 + i % 12, 1 + i % 28} << ' ';
      std::istringstream in(text.str());
      Date date;
      // The loop ends at the first failed read, so a failure or a wrong date leaves the count
      // below kDates.
      for (int i = 0; i < kDates && in >> date; ++i) {
        good[static_cast<std::size_t>(t)] += date == Date{2000 + t, 1 + i % 12, 1 + i % 28};
      }
    });
  }
  // The counts may be read only after the joins, which make each thread's writes visible here.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[static_cast<std::size_t>(t)], kDates);
}

}  // namespace
