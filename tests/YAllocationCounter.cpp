// SPDX-License-Identifier: MIT
#include "YAllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gLive{0};
std::atomic<long> gCount{0};
std::atomic<long> gFailAt{0};

void* allocate(std::size_t size) {
  const long count = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
  const long failAt = gFailAt.load(std::memory_order_relaxed);
  if (failAt != 0 && count == failAt) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  gLive.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

namespace YEEP::test {

long liveAllocations() noexcept { return gLive.load(); }
long allocationsSinceReset() noexcept { return gCount.load(); }
void resetAllocationCount() noexcept { gCount.store(0); }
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
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
