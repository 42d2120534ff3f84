// SPDX-License-Identifier: MIT
// The library as a program links it: the table of the shipped tag list.
#include <YEEP/YVersion.h>
#include <YEEP/tags/YGITTags.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "YCommand.h"
#include "YExpectedTags.h"

namespace {

static_assert(std::is_same_v<YEEP::YTagTable, std::multimap<YEEP::YDate<'-'>, std::string>>);
static_assert(std::is_same_v<decltype(YEEP::getGITTags()), const YEEP::YTagTable&>);

// The tags the library was built from, as the generator lists them now.
std::vector<YEEP::test::YEntry> builtFrom() {
  const std::string list = testing::TempDir() + "YGITTagsTest.list";
  const auto run = YEEP::test::runCommand(YEEP_LIST_TAGS " '" + list + "' 2>&1");
  if (run.output.find("there is no tag to list") != std::string::npos) return {};
  EXPECT_EQ(run.status, 0) << run.output;
  return YEEP::test::readTagList(list);
}

TEST(getGITTags, HoldsTheTagsItWasBuiltFrom) {
  EXPECT_EQ(YEEP::test::entriesOf(YEEP::getGITTags()), builtFrom());
}

TEST(YVersion, IsTheProjectsVersion) {
  EXPECT_STREQ(YEEP_VERSION_STRING, YEEP_PROJECT_VERSION);
  EXPECT_EQ(std::to_string(YEEP_VERSION_MAJOR) + "." + std::to_string(YEEP_VERSION_MINOR) + "." +
                std::to_string(YEEP_VERSION_PATCH),
            YEEP_PROJECT_VERSION);
  EXPECT_EQ(YEEP_VERSION,
            YEEP_VERSION_MAJOR * 10000 + YEEP_VERSION_MINOR * 100 + YEEP_VERSION_PATCH);
}

TEST(getGITTags, EveryCallReturnsTheSameObject) {
  EXPECT_EQ(&YEEP::getGITTags(), &YEEP::getGITTags());
}

}  // namespace
