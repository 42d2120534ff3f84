// SPDX-License-Identifier: MIT
#include "YAllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Replaces the program's global operator new and delete with forms that go through allocate() and
// release(), which wrap malloc and free and keep totals in these atomics. The functions in
// YEEP::test read, reset or arm the same atomics, so a test resets, runs its code, then reads.
// Resets leave the live block and byte totals alone, since blocks made before a reset may be
// released after it.
std::atomic<long> gLive{0};
std::atomic<long> gCount{0};
std::atomic<long> gFailAt{0};
std::atomic<long> gBytes{0};
std::atomic<long> gPeakBytes{0};
std::atomic<long> gBytesAtReset{0};

// Each block carries the size asked for in front of it, so that the bytes held
// are those the program asked for; the header keeps the block's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  // fetch_add returns the old value, so the first allocation after a reset is number 1. Failed
  // attempts are counted too.
  const long count = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
  const long failAt = gFailAt.load(std::memory_order_relaxed);
  // Equality fails one allocation only; the next has a higher number and goes through.
  if (failAt != 0 && count == failAt) throw std::bad_alloc();
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  gLive.fetch_add(1, std::memory_order_relaxed);
  const long bytes = gBytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed) +
                     static_cast<long>(size);
  long peak = gPeakBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (bytes > peak && !gPeakBytes.compare_exchange_weak(peak, bytes)) {
  }
  return block + kHeader;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  gBytes.fetch_sub(static_cast<long>(*reinterpret_cast<std::size_t*>(block)),
                   std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

namespace YEEP::test {

long liveAllocations() noexcept { return gLive.load(); }
long allocationsSinceReset() noexcept { return gCount.load(); }
void resetAllocationCount() noexcept { gCount.store(0); }
long peakBytesSinceReset() noexcept { return gPeakBytes.load() - gBytesAtReset.load(); }
void resetPeakBytes() noexcept {
  // With 100 bytes held here and a later high of 150, peakBytesSinceReset() gives 50.
  gBytesAtReset.store(gBytes.load());
  gPeakBytes.store(gBytes.load());
}
// The target is an absolute number: at count 5, n = 2 fails allocation 7. Reset the count before
// arming, not after, or the target moves further away.
void failAllocation(long n) noexcept { gFailAt.store(n == 0 ? 0 : gCount.load() + n); }

}  // namespace YEEP::test

// Every form, so that no block crosses between this allocator and another.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
// The size passed in is ignored because the block's header already holds it.
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
