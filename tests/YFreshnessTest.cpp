// SPDX-License-Identifier: MIT
// Whether a build asks git again and whether it vouches for what it wrote,
// for each thing a user does between two builds: the decision alone, over a
// file system and refs played in memory.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "YFreshness.h"

namespace {

namespace tools = YEEP::tools;

const std::string kOutput = "/build/YGITTagsText.inc";
const std::string kStamp = kOutput + ".stamp";
const std::string kList = "/app/YGITTags.list";
const std::string kArchive = "/app/tags/YGITTags.archive";

// The files, the refs and git, as a build sees them.
struct YWorld {
  tools::YTagSourceInputs inputs;
  std::string generator = "one";
  std::map<std::string, std::string> files;
  bool refsReadable = true;  // false: kept where only git can read them (reftable)
  tools::YRefsFingerprint refs;
  tools::YTagSource answer;             // what reading the tags gives
  std::function<void(YWorld&)> during;  // what happens while git runs
  int reads = 0;

  YWorld() {
    inputs.mode = "auto";
    inputs.git = "/usr/bin/git";
    inputs.repository = "/app";
    inputs.list = kList;
    inputs.archive = kArchive;
    files[kList] = "listed 2001-02-08\n";
    files[kArchive] = "$Format:%cs%n%D$\n";
    addTag("v1", "1111");
  }

  // A tag made in the repository, which git lists from then on.
  void addTag(const std::string& name, const std::string& object) {
    refs.text += "refs/tags/" + name + " " + object + "\n";
    refs.tags["refs/tags/" + name] = object;
    answer.gitTakesIt = true;
    answer.from = tools::YTagSource::From::git;
    answer.listed["refs/tags/" + name] = object;
    answer.tags.push_back({name, "2020-01-01", 0});
  }

  tools::YTextSteps steps() {
    tools::YTextSteps steps;
    steps.files.read = [this](const std::string& path) -> std::optional<std::string> {
      const auto found = files.find(path);
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
    steps.files.exists = [this](const std::string& path) { return files.count(path) != 0; };
    steps.files.write = [this](const std::string& path, const std::string& content) {
      const auto found = files.find(path);
      if (found != files.end() && found->second == content) return false;
      files[path] = content;
      return true;
    };
    steps.files.remove = [this](const std::string& path) { files.erase(path); };
    steps.refs = [this](bool listTags) -> std::optional<tools::YRefsFingerprint> {
      if (!refsReadable) return std::nullopt;
      tools::YRefsFingerprint seen = refs;
      if (!listTags) seen.tags.clear();
      return seen;
    };
    steps.read = [this](const tools::YTagSourceInputs& read) {
      ++reads;
      // The tags are read for the inputs the record holds.
      EXPECT_EQ(read.repository, inputs.repository);
      EXPECT_EQ(read.list, inputs.list);
      if (during) during(*this);
      return answer;
    };
    return steps;
  }

  // One build; whether it read the tags.
  tools::YTextOutcome build() { return tools::updateText(inputs, generator, kOutput, steps()); }
};

TEST(YFreshness, AsksAgainExactlyWhenTheTextMayNoLongerBeGitsAnswer) {
  const struct {
    const char* what;
    std::function<void(YWorld&)> change;
    bool read;     // the build after the change reads the tags
    bool vouched;  // and its stamp vouches for them
  } cases[] = {
      {"nothing changed", [](YWorld&) {}, false, true},
      {"the list edited", [](YWorld& w) { w.files[kList] += "more 2002-03-04\n"; }, true, true},
      {"the list removed", [](YWorld& w) { w.files.erase(kList); }, true, true},
      {"the archive filled by git archive",
       [](YWorld& w) { w.files[kArchive] = "2020-01-01\ntag: v9\n"; }, true, true},
      {"the git program changed", [](YWorld& w) { w.inputs.git = "/opt/git/bin/git"; }, true, true},
      {"git no longer found", [](YWorld& w) { w.inputs.git.clear(); }, true, true},
      {"another time limit", [](YWorld& w) { w.inputs.gitTimeLimit = 0; }, true, true},
      {"another repository", [](YWorld& w) { w.inputs.repository = "/other"; }, true, true},
      {"another mode", [](YWorld& w) { w.inputs.mode = "git"; }, true, true},
      {"another list named", [](YWorld& w) { w.inputs.list = "/app/other.list"; }, true, true},
      {"the list only once it is there", [](YWorld& w) { w.inputs.listIfPresent = true; }, true,
       true},
      {"YEEP's own repository", [](YWorld& w) { w.inputs.ownRepository = true; }, true, true},
      {"no archive file", [](YWorld& w) { w.inputs.archive.clear(); }, true, true},
      {"another generator", [](YWorld& w) { w.generator = "two"; }, true, true},
      {"a tag added", [](YWorld& w) { w.addTag("v2", "2222"); }, true, true},
      {"a tag moved", [](YWorld& w) { w.refs.text += "refs/tags/v1 3333\n"; }, true, true},
      {"the text removed", [](YWorld& w) { w.files.erase(kOutput); }, true, true},
      {"the stamp corrupt", [](YWorld& w) { w.files[kStamp] = "0123456789abcdef\n"; }, true, true},
      {"the stamp emptied", [](YWorld& w) { w.files[kStamp].clear(); }, true, true},
      {"the stamp removed", [](YWorld& w) { w.files.erase(kStamp); }, true, true},
      {"git could not answer (missing, refusing the repository)",
       [](YWorld& w) {
         w.refs.text += "x\n";
         w.answer.unanswered = true;
       },
       true, false},
      {"an object git could not find (an object store offline)",
       [](YWorld& w) {
         w.refs.text += "x\n";
         w.answer.transient = true;
       },
       true, false},
      {"git lists a tag the refs do not show",
       [](YWorld& w) {
         w.refs.text += "x\n";
         w.answer.listed["refs/tags/v0"] = "0000";
       },
       true, false},
      {"the refs show a tag git does not list",
       [](YWorld& w) {
         w.refs.text += "x\n";
         w.refs.tags["refs/tags/v0"] = "0000";
       },
       true, false},
      {"a tag made while git ran",
       [](YWorld& w) {
         w.refs.text += "x\n";
         w.during = [](YWorld& now) { now.refs.text += "refs/tags/late 4444\n"; };
       },
       true, false},
      {"the list edited while git ran",
       [](YWorld& w) {
         w.refs.text += "x\n";
         w.during = [](YWorld& now) { now.files[kList] += "late 2003-04-05\n"; };
       },
       true, false},
      {"refs only git can read", [](YWorld& w) { w.refsReadable = false; }, true, false},
      {"refs only git can read, no tag yet",
       [](YWorld& w) {
         w.refsReadable = false;
         w.refs = {};
         w.answer.listed.clear();
         w.answer.tags.clear();
       },
       true, false},
      {"refs only git can read, in mode file",
       [](YWorld& w) {
         w.refsReadable = false;
         w.inputs.mode = "file";
         w.answer = {};
         w.answer.from = tools::YTagSource::From::list;
       },
       true, true},
  };
  for (const auto& c : cases) {
    YWorld world;
    const tools::YTextOutcome first = world.build();
    ASSERT_TRUE(first.read && first.written && first.first && first.vouched) << c.what;
    c.change(world);
    const int before = world.reads;
    const tools::YTextOutcome next = world.build();
    EXPECT_EQ(world.reads - before, c.read ? 1 : 0) << c.what;
    EXPECT_EQ(next.read, c.read) << c.what;
    EXPECT_EQ(next.vouched, c.vouched) << c.what;
    EXPECT_EQ(world.files.count(kStamp), c.vouched ? 1U : 0U) << c.what << ": stamp";
    EXPECT_EQ(world.files.count(kOutput), 1U) << c.what << ": no text";
    // A build that could not vouch leaves the next one to read again; one
    // that vouched, not.
    world.during = nullptr;
    const int after = world.reads;
    world.build();
    EXPECT_EQ(world.reads - after, c.vouched ? 0 : 1) << c.what << ": the build after";
  }
}

// A build that stops while reading leaves the text it had and no stamp: the
// next build reads again.
TEST(YFreshness, KeepsNoStampThroughAFailure) {
  YWorld world;
  ASSERT_TRUE(world.build().vouched);
  const std::string text = world.files.at(kOutput);
  world.addTag("v2", "2222");
  world.during = [](YWorld&) { throw std::runtime_error("git failed"); };
  EXPECT_THROW(world.build(), std::runtime_error);
  EXPECT_EQ(world.files.count(kStamp), 0U);
  EXPECT_EQ(world.files.at(kOutput), text);
  world.during = nullptr;
  const int before = world.reads;
  const tools::YTextOutcome next = world.build();
  EXPECT_EQ(world.reads - before, 1);
  EXPECT_TRUE(next.written && next.vouched && !next.first);
  EXPECT_EQ(next.tags, 2U);
}

// What a build says it did: a first text, a changed one, an unchanged one.
TEST(YFreshness, TellsAFirstTextFromAChange) {
  YWorld world;
  world.answer.tags.clear();
  tools::YTextOutcome outcome = world.build();
  EXPECT_TRUE(outcome.first && outcome.written);
  EXPECT_EQ(outcome.tags, 0U);
  world.addTag("v2", "2222");
  outcome = world.build();
  EXPECT_TRUE(!outcome.first && outcome.written);
  EXPECT_EQ(outcome.tags, 1U);
  world.refs.text += "refs/heads/other 5555\n";  // read again, the same tags
  outcome = world.build();
  EXPECT_TRUE(outcome.read && !outcome.written);
}

}  // namespace
