// The library as a program links it: the table of the shipped tag list.
#include "tags/YGITTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

#include "YTagList.h"

namespace {

static_assert(std::is_same_v<YEEP::YTagTable, std::multimap<YEEP::YDate<'-'>, std::string>>);
static_assert(std::is_same_v<decltype(YEEP::getGITTags()), const YEEP::YTagTable&>);

TEST(getGITTags, HoldsTheTagList) {
  const auto expected = YEEP::test::readTagList(YEEP_TAGS_FILE);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(YEEP::test::entriesOf(YEEP::getGITTags()), expected);
}

TEST(getGITTags, HoldsTheFirstRelease) {
  const auto& table = YEEP::getGITTags();
  const auto release = std::find_if(table.begin(), table.end(),
                                    [](const auto& entry) { return entry.second == "v0.1.0"; });
  ASSERT_NE(release, table.end());
  EXPECT_EQ(release->first, (YEEP::YDate<'-'>{2026, 12, 20}));
}

TEST(getGITTags, EveryCallReturnsTheSameObject) {
  EXPECT_EQ(&YEEP::getGITTags(), &YEEP::getGITTags());
}

}  // namespace
