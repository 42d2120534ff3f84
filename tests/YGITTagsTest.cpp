// SPDX-License-Identifier: MIT
// The library as a program links it: the table of the shipped tag list.
#include <YEEP/tags/YGITTags.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "YCommand.h"
#include "YTagList.h"

namespace {

static_assert(std::is_same_v<YEEP::YTagTable, std::multimap<YEEP::YDate<'-'>, std::string>>);
static_assert(std::is_same_v<decltype(YEEP::getGITTags()), const YEEP::YTagTable&>);

// The tags the library was built from, as git or the tag list has them now.
std::vector<YEEP::test::YEntry> builtFrom() {
  if (std::string_view(YEEP_TAGS_FROM) == "file") return YEEP::test::readTagList(YEEP_TAGS_FILE);
  const std::string command = std::string("env -u GIT_DIR -u GIT_WORK_TREE '") + YEEP_GIT +
                              "' -C '" + YEEP_SOURCE_DIR +
                              "' for-each-ref '--format=%(refname:strip=2) %(creatordate:short)'"
                              " refs/tags";
  const auto run = YEEP::test::runCommand(command);
  EXPECT_EQ(run.status, 0) << command;
  std::istringstream in(run.output);
  return YEEP::test::readTagList(in);
}

TEST(getGITTags, HoldsTheTagsItWasBuiltFrom) {
  const auto expected = builtFrom();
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
