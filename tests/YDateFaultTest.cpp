// SPDX-License-Identifier: MIT
// A date extraction allocates nothing, the first read of a stream included, so
// that no allocation failure can reach it.
#include <YEEP/tags/YDate.h>
#include <gtest/gtest.h>

#include <locale>
#include <sstream>

#include "YAllocationCounter.h"

namespace {

using Date = YEEP::YDate<'-'>;

// Reads a fresh stream's dates with every allocation made to fail: good, failed
// and blank reads, under each exception mask that leaves them unthrown, on a
// stream whose locale is not the classic one. (A mask that makes a failed read
// throw allocates the exception, as it does for an int read.)
TEST(YDateAllocation, NoReadAllocatesSoNoAllocationFailureReachesIt) {
  for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::badbit}) {
    std::istringstream in(" 2001-02-08\n1999--12---31 2000-1 x");
    in.imbue(std::locale(in.getloc(), new YLANG::YWhiteSpacesFacet(in.getloc(), ',')));
    in.exceptions(mask);
    Date dates[4];
    long allocations = 0;
    {
      const YEEP::test::YAllocationFailure failure(1);
      for (Date& date : dates) in >> date;
      allocations = YEEP::test::allocationsSinceReset();
    }
    EXPECT_EQ(allocations, 0) << "mask " << mask;
    EXPECT_EQ(dates[0], (Date{2001, 2, 8}));
    EXPECT_EQ(dates[1], (Date{1999, 12, 31}));
    EXPECT_EQ(dates[2], (Date{2000, 1, 0}));  // the day fails at the blank
    EXPECT_EQ(dates[3], (Date{}));            // a failed stream reads nothing
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.bad());
  }
}

}  // namespace
