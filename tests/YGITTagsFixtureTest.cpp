// SPDX-License-Identifier: MIT
// The tag table of a library built from a fixture list of a few hundred tags:
// names with '-', quotes and backslashes, dates shared by several tags, dates
// that do not rise with the names.
#include <gtest/gtest.h>

#include <clocale>
#include <iterator>
#include <latch>
#include <locale>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "YAllocationCounter.h"
#include "YExpectedTags.h"
#include "YHostileStreams.h"
#include "YLoadedLibrary.h"

namespace {

using YEEP::test::YLoadedLibrary;

const std::vector<YEEP::test::YEntry>& expected() {
  static const auto entries = YEEP::test::readTagList(YEEP_FIXTURE_LIST);
  return entries;
}

TEST(YGITTagsFixture, HoldsEveryTagOfTheListByDate) {
  ASSERT_GT(expected().size(), 200U);
  const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
  const auto& table = library.getGITTags();
  EXPECT_EQ(YEEP::test::entriesOf(table), expected());

  // Spot checks that the comparison above cannot hide.
  EXPECT_EQ(table.begin()->second, "aaa-early-1");  // earliest date, not first name
  EXPECT_EQ(table.rbegin()->second, "000-latest");
  const auto [first, last] = table.equal_range(YEEP::YDate<'-'>{2001, 2, 8});
  std::vector<std::string> sameDay;
  for (auto it = first; it != last; ++it) sameDay.push_back(it->second);
  EXPECT_EQ(sameDay, (std::vector<std::string>{"aaa-early-1", "aaa-early-2", "zzz-early"}));
  std::set<std::string> names;
  for (const auto& entry : table) names.insert(entry.second);
  for (const char* name : {"~last-by-name", "v1.2.0-rc2", "quote\"inside", "back\\slash", "trail\\",
                           "\?\?=trigraph", "\"", "c/*d*/e"}) {
    EXPECT_EQ(names.count(name), 1U) << name;
  }
}

// The tag text is a fixed format: what the program did to the global C++
// locale or to the C locale before the first call changes nothing.
// Dates no calendar has, on either side of each limit of the parse's packed
// order (months 15 and 16, days 31 and 32, years 16,383 and 16,384), equal
// dates on both sides, and names shorter and longer than the longest whose
// length the packed order holds, the text starting with one that has no
// space in its first few hundred characters: ordered by date, equal dates in
// the text's order.
TEST(YGITTagsFixture, OrdersDatesNoCalendarHasAsAnyOther) {
  const YLoadedLibrary library(YEEP_ODD_DATES_LIBRARY);
  using Date = YEEP::YDate<'-'>;
  const std::vector<YEEP::test::YEntry> ordered = {
      {Date{0, 0, 0}, "h"},
      {Date{1999, 15, 31}, "b"},
      {Date{1999, 15, 31}, "l"},
      {Date{2001, 2, 8}, std::string(600, 'm')},
      {Date{2001, 2, 8}, "a"},
      {Date{2001, 2, 8}, "g"},
      {Date{2001, 2, 8}, std::string(510, 'n')},
      {Date{2001, 2, 9}, "j"},
      {Date{2001, 2, 32}, "d"},
      {Date{2001, 16, 1}, "c"},
      {Date{2001, 16, 1}, "i"},
      {Date{16383, 12, 31}, "e"},
      {Date{16384, 1, 1}, "f"},
      {Date{2147483647, 2147483647, 2147483647}, "k"},
  };
  EXPECT_EQ(YEEP::test::entriesOf(library.getGITTags()), ordered);
}

// Tags of one date keep the order of their names, whatever lies between them
// in the text: a 2001-01-01, b 2000-01-01, c 2001-01-01 list b, a, c. Alone,
// and among enough others that the parse builds the table in several pieces.
TEST(YGITTagsFixture, KeepsTheOrderOfNamesAmongEqualDatesAtEverySize) {
  const char* const lists[] = YEEP_EQUAL_DATES_LISTS;
  const char* const libraries[] = YEEP_EQUAL_DATES_LIBRARIES;
  for (std::size_t i = 0; i < std::size(lists); ++i) {
    SCOPED_TRACE(lists[i]);
    const auto entries = YEEP::test::readTagList(lists[i]);
    const YLoadedLibrary library(libraries[i]);
    const auto& table = library.getGITTags();
    ASSERT_EQ(table.size(), entries.size());
    std::vector<std::string> earliest;
    for (auto it = table.begin(); earliest.size() < 3; ++it) earliest.push_back(it->second);
    EXPECT_EQ(earliest, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(YEEP::test::entriesOf(table), entries);
  }
}

TEST(YGITTagsFixture, HoldsEveryTagWhateverTheGlobalLocales) {
  (void)expected();  // read under the classic locale
  const std::locale classic = std::locale::classic();
  const struct {
    const char* what;
    std::locale global;
    const char* cLocale;
  } cases[] = {
      {"',' as the only whitespace",
       std::locale(classic, new YLANG::YWhiteSpacesFacet(classic, ',')), "C"},
      {"blank and '.' as whitespace",
       std::locale(classic, new YLANG::YWhiteSpacesFacet(classic, " .")), "C"},
      {"digits grouped by blanks", std::locale(classic, new YEEP::test::YGroupingNumpunct(' ')),
       "C"},
      {"digits grouped by '-'", std::locale(classic, new YEEP::test::YGroupingNumpunct('-')), "C"},
      {"a UTF-8 C locale", classic, "C.UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::locale previous = std::locale::global(c.global);
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, c.cLocale), nullptr);
    std::size_t size = 0;
    bool same = false;
    {
      const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
      const auto& table = library.getGITTags();
      size = table.size();
      same = YEEP::test::entriesOf(table) == expected();
    }
    std::setlocale(LC_ALL, previousC.c_str());
    std::locale::global(previous);
    EXPECT_EQ(size, expected().size());
    EXPECT_TRUE(same);
  }
}

TEST(YGITTagsFixture, EveryCallReturnsTheSameTable) {
  const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
  const auto* first = &library.getGITTags();
  YEEP::test::resetAllocationCount();
  const auto* second = &library.getGITTags();
  EXPECT_EQ(YEEP::test::allocationsSinceReset(), 0);  // nothing parsed again
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->size(), expected().size());
}

TEST(YGITTagsFixture, ConcurrentFirstCallsBuildOneTable) {
  constexpr int kThreads = 16;
  for (int round = 0; round < 20; ++round) {
    const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
    std::latch start(kThreads);
    std::vector<const YEEP::YTagTable*> seen(kThreads);
    std::vector<std::size_t> sizes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        seen[static_cast<std::size_t>(i)] = &library.getGITTags();
        sizes[static_cast<std::size_t>(i)] = seen[static_cast<std::size_t>(i)]->size();
      });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(seen[static_cast<std::size_t>(i)], seen[0]) << "round " << round;
      EXPECT_EQ(sizes[static_cast<std::size_t>(i)], expected().size()) << "round " << round;
    }
    EXPECT_EQ(YEEP::test::entriesOf(*seen[0]), expected()) << "round " << round;
  }
}

// One load, first call and unload, so that the one-time caches of the
// standard library and of the test exist before anything is counted.
void warmUp() {
  (void)expected();
  const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
  (void)library.getGITTags();
}

TEST(YGITTagsFixture, UnloadingTheLibraryDestroysTheTable) {
  warmUp();
  YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
  const long before = YEEP::test::liveAllocations();
  ASSERT_EQ(library.getGITTags().size(), expected().size());
  EXPECT_GT(YEEP::test::liveAllocations(), before + static_cast<long>(expected().size()));
  library.unload();
  EXPECT_FALSE(YLoadedLibrary::isLoaded(YEEP_FIXTURE_LIBRARY));
  EXPECT_EQ(YEEP::test::liveAllocations(), before);
}

TEST(YGITTagsFixture, LoadFirstCallUnloadCyclesLeaveNothingBehind) {
  warmUp();
  const long before = YEEP::test::liveAllocations();
  constexpr int kCycles = 200;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    {
      const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
      ASSERT_EQ(library.getGITTags().size(), expected().size()) << "cycle " << cycle;
    }
    ASSERT_FALSE(YLoadedLibrary::isLoaded(YEEP_FIXTURE_LIBRARY)) << "cycle " << cycle;
    ASSERT_EQ(YEEP::test::liveAllocations(), before) << "cycle " << cycle;
  }
  RecordProperty("cycles", kCycles);
}

TEST(YGITTagsFixture, LoadingRunsNoCodeOfTheLibrary) {
  warmUp();
  YEEP::test::resetAllocationCount();
  YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
  EXPECT_EQ(YEEP::test::allocationsSinceReset(), 0);  // the table waits for the first call
}

TEST(YGITTags, UnloadsCompletely) {
  {
    const YLoadedLibrary library(YEEP_LIBRARY);
    EXPECT_TRUE(YLoadedLibrary::isLoaded(YEEP_LIBRARY));
    EXPECT_FALSE(library.getGITTags().empty());
  }
  EXPECT_FALSE(YLoadedLibrary::isLoaded(YEEP_LIBRARY));
}

// Every allocation of the first call, made to fail in turn: the call either
// gives the complete table or throws std::bad_alloc, the next call gives the
// complete table, and nothing leaks.
TEST(YGITTagsFixture, AllocationFailureNeverLeavesAShorterTable) {
  warmUp();
  long total = 0;
  {
    const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
    YEEP::test::resetAllocationCount();
    (void)library.getGITTags();
    total = YEEP::test::allocationsSinceReset();
  }
  ASSERT_GT(total, static_cast<long>(expected().size()));

  long thrown = 0;
  for (long n = 1; n <= total; ++n) {
    const long before = YEEP::test::liveAllocations();
    {
      const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
      bool threw = false;
      const YEEP::YTagTable* table = nullptr;
      {
        const YEEP::test::YAllocationFailure failure(n);
        try {
          table = &library.getGITTags();
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      thrown += threw ? 1 : 0;
      if (!threw) {
        ASSERT_EQ(table->size(), expected().size()) << "allocation " << n << " of " << total;
      }
      const auto& again = library.getGITTags();
      ASSERT_EQ(again.size(), expected().size()) << "allocation " << n;
      if (n == 1 || n == total) {
        EXPECT_EQ(YEEP::test::entriesOf(again), expected()) << "allocation " << n;
      }
    }
    ASSERT_EQ(YEEP::test::liveAllocations(), before) << "leak at allocation " << n;
  }
  // Each of the first call's allocations is one it cannot do without (only the
  // parse of a far larger text gives memory back as it goes, which may fail).
  EXPECT_EQ(thrown, total);
  RecordProperty("allocation_failure_points", static_cast<int>(total));
}

}  // namespace
