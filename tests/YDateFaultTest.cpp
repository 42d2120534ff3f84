// SPDX-License-Identifier: MIT
// A date extraction with each of its allocations made to fail in turn.
#include <YEEP/tags/YDate.h>
#include <gtest/gtest.h>

#include <locale>
#include <new>
#include <sstream>

#include "YAllocationCounter.h"

namespace {

using Date = YEEP::YDate<'-'>;

struct YOutcome {
  bool threw = false;
  bool failed = false;
  bool bad = false;
};

// Reads "2001-02-08" with the n-th allocation failing (none for n == 0) and
// checks what every outcome must leave: the stream's own locale and flags.
YOutcome readWithFailure(long n, std::ios_base::iostate exceptions) {
  std::istringstream in("2001-02-08");
  in.exceptions(exceptions);
  const auto* ctype = &std::use_facet<std::ctype<char>>(in.getloc());
  const auto flags = in.flags();
  Date date;
  YOutcome outcome;
  {
    const YEEP::test::YAllocationFailure failure(n);
    try {
      in >> date;
    } catch (const std::bad_alloc&) {
      outcome.threw = true;
    } catch (const std::ios_base::failure&) {
      outcome.threw = true;
    }
  }
  EXPECT_EQ(&std::use_facet<std::ctype<char>>(in.getloc()), ctype) << "allocation " << n;
  EXPECT_EQ(&std::use_facet<std::ctype<char>>(in.rdbuf()->getloc()), ctype) << "allocation " << n;
  EXPECT_EQ(in.flags(), flags) << "allocation " << n;
  outcome.failed = in.fail();
  outcome.bad = in.bad();
  if (!outcome.threw && !outcome.failed) {
    EXPECT_EQ(date, (Date{2001, 2, 8})) << "allocation " << n;
  }
  return outcome;
}

class YDateUnderAllocationFailure : public testing::TestWithParam<std::ios_base::iostate> {};

TEST_P(YDateUnderAllocationFailure, EveryFailurePointGivesTheStreamBackAndLeaksNothing) {
  (void)readWithFailure(0, GetParam());  // the standard library's one-time caches
  YEEP::test::resetAllocationCount();
  {
    std::istringstream in("2001-02-08");
    Date date;
    YEEP::test::resetAllocationCount();
    in >> date;
  }
  const long total = YEEP::test::allocationsSinceReset();
  ASSERT_GT(total, 0);
  long reported = 0;
  for (long n = 1; n <= total; ++n) {
    const long before = YEEP::test::liveAllocations();
    const YOutcome outcome = readWithFailure(n, GetParam());
    ASSERT_EQ(YEEP::test::liveAllocations(), before) << "leak at allocation " << n;
    // The failure is seen: thrown, or in the stream's state.
    EXPECT_TRUE(outcome.threw || outcome.bad) << "allocation " << n << " of " << total;
    reported += outcome.threw || outcome.bad ? 1 : 0;
  }
  EXPECT_EQ(reported, total);
  RecordProperty("allocation_failure_points", static_cast<int>(total));
  const YOutcome clean = readWithFailure(0, GetParam());
  EXPECT_FALSE(clean.threw || clean.failed);
}

INSTANTIATE_TEST_SUITE_P(ExceptionMasks, YDateUnderAllocationFailure,
                         testing::Values(std::ios_base::goodbit, std::ios_base::badbit,
                                         std::ios_base::failbit | std::ios_base::badbit));

}  // namespace
