// SPDX-License-Identifier: MIT
// Counts the program's allocations through operator new and can make one of
// them fail, to check what a failure at each point leaves behind.
#pragma once

#include <cstddef>

namespace YEEP::test {

// Blocks of operator new not yet given back.
long liveAllocations() noexcept;

// Allocations made since the counter was last reset.
long allocationsSinceReset() noexcept;
void resetAllocationCount() noexcept;

// The most bytes of operator new held at once since the peak was last reset,
// as the program asked for them, less those held at the reset.
long peakBytesSinceReset() noexcept;
void resetPeakBytes() noexcept;

// Makes the n-th allocation from now throw std::bad_alloc (n >= 1), or none
// (n == 0). Meant for one thread at a time.
void failAllocation(long n) noexcept;

// Fails the n-th allocation while it lives; counts allocations meanwhile.
class YAllocationFailure {
 public:
  explicit YAllocationFailure(long n) noexcept {
    resetAllocationCount();
    failAllocation(n);
  }
  YAllocationFailure(const YAllocationFailure&) = delete;
  YAllocationFailure& operator=(const YAllocationFailure&) = delete;
  ~YAllocationFailure() { failAllocation(0); }
};

}  // namespace YEEP::test
